#pragma once
// Encoding one picture on several threads (CodecThreads() > 1 on the job's thread). The windows
// of a band are gathered into a group instead of being coded one by one. When the group is
// full or the band ends, it is cut into runs of MCUs, and helper threads convert, transform,
// quantise and code each run into a raw bit buffer, starting from the DC predictions and the
// restart position the one-thread coder has at its first MCU (a run transforms the MCU before
// it too, for its DC values). The job's thread then appends the runs to the stream in order,
// with the restart markers, tile ends and window ends between them, so the stream is byte for
// byte the one-thread stream. Runs never cross a tile end, so the tiles of a JTIF band are
// coded side by side.
#include "codec/codec.h"
#include "codec/job_state.h"

namespace kivo::codec {

// The job's handling of a window's end (next is NextWindow's result: a new tile, the end of
// the picture); called in stream order once the window's data is in the stream. 0 or an error.
using WindowEndHandler = int (*)(CodecJobState &job, int next, BandRect *rect);

class EncodeGroup;

// The calling thread's group for this EncodeBand call when the job may use helper threads and
// the group's buffers could be had; null otherwise (the band is coded on this thread).
// onWindowEnd and rect are kept for the coding of the group.
EncodeGroup *ThreadedEncodeGroup(CodecJobState &job, WindowEndHandler onWindowEnd, BandRect *rect);

// Adds the current window (its pixels in the caller's band rows, as EncodeWindow takes them);
// a full group is coded first. 0 or an error of the coding.
[[nodiscard]] int GroupWindow(EncodeGroup *group, CodecJobState &job, const uint8_t *const *rows);
// Records the end of the window just added, with NextWindow's result.
void GroupWindowEnd(EncodeGroup *group, int next);
// Codes what the group holds and hands every recorded window end to the handler. The band's
// rows are not read after it returns. 0 or the first error in stream order.
[[nodiscard]] int FlushGroup(EncodeGroup *group, CodecJobState &job);

// Frees the calling thread's group buffers (when a job ends or a new one starts).
void ReleaseEncodeGroup();

} // namespace kivo::codec
