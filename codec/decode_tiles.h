#pragma once
// Decoding the tiles of a JTIF band side by side. Each tile is its own entropy-coded run with
// its own place in the file, so with two threads or more (CodecThreads()) and a positioned read
// (CodecParams::readAtCallback) the tiles of a band are decoded at once on the job's thread and
// helper threads: each helper has a job state of its own (the job's tables, shared read-only),
// its own bit reader and its own input that reads the tile's bytes by positioned reads. The
// job's thread then walks the band's windows as one thread would and applies each tile's
// outcome in stream order (an error, a cut stream that leaves the rest black), so the rows and
// the results are those of one thread.
#include "codec/huffman_decode.h"
#include "codec/input.h"
#include "codec/job_state.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kivo::codec {

class DecodePipeline;

// A rectangle of the image in image coordinates (inclusive).
struct Window {
    uint32_t left, top, right, bottom;
};

// Decodes the strips of the job's current window (job.geo x0..x1, y0..y1) with bit reader br,
// storing what lies inside the decode window win into the caller's rows (out: the band's part
// inside win, whose top row rows[0] is). pipeline null stores each MCU at once. 0 or an error.
[[nodiscard]] int DecodeWindow(CodecJobState &job, BitReader &br, DecodePipeline *pipeline,
                               uint8_t *const *rows, const Window &win, const Window &out);

// True when the job's bands hold two tiles or more that may be decoded side by side: threads,
// a positioned read and a band of whole tiles (band shapes 2 and 3).
bool TilesSideBySide(const CodecJobState &job);

// The tiles of the current band, decoded side by side.
class TileBand {
public:
    TileBand();
    ~TileBand();
    TileBand(const TileBand &) = delete;
    TileBand &operator=(const TileBand &) = delete;

    // Decodes every tile of the job's current band into rows (as DecodeWindow stores them).
    // False when the band cannot be decoded so (its tiles do not start at the job's tile, or
    // no memory for the helpers' state): nothing was stored, one thread decodes the band.
    bool Decode(const CodecJobState &job, uint8_t *const *rows, const Window &win,
                const Window &out);
    // In place of DecodeWindow for each window of the band: at the first window of a tile,
    // that tile's outcome as one thread would have met it there. When the stream was cut in
    // an earlier tile, the tile's pixels become black; otherwise its decoding error is
    // returned and job.truncated tells whether the stream ended inside it.
    [[nodiscard]] int Apply(CodecJobState &job);
    // The result of starting tile index (a tile of the band after its first), as one thread
    // would have met it on reaching that tile.
    [[nodiscard]] int Started(uint32_t index) const;

private:
    struct Slot;
    struct Outcome {
        int startRc = 0;        // starting the tile's entropy decoder
        int rc = 0;             // decoding its MCUs
        bool truncated = false; // the stream ended inside the tile
    };

    // Decodes tile k of the band on the calling thread with the slot's state; its outcome goes
    // to outcomes_[k], which no other thread touches meanwhile.
    void DecodeTile(Slot &slot, uint32_t k);
    // Walks the windows of tile k of the band with the slot's state (black when it is cut).
    int WalkTile(Slot &slot, uint32_t k) const;

    const CodecJobState *job_ = nullptr; // the job whose band this is
    uint8_t *const *rows_ = nullptr;     // the caller's rows
    Window win_{}, out_{};               // decode window and the band's part inside it
    uint32_t first_ = 0;                 // index of the band's first tile
    uint32_t across_ = 0;                // tiles across the image
    std::vector<Outcome> outcomes_;      // per tile of the band, in stream order
    std::unique_ptr<Slot[]> slots_;      // one helper state per thread
    host::Block pieces_;                 // the input buffers of the slots
    int64_t applied_ = -1;               // the last tile whose outcome was applied
};

// Tiles this thread's jobs have decoded side by side so far (so that a test can tell that the
// threads were used).
uint64_t TilesDecodedSideBySide();

} // namespace kivo::codec
