#pragma once
// The JFIF marker parser: reads a JPEG stream's header through the input layer up to and
// including the first SOS (ITU-T T.81 Annex B), skipping stray bytes between segments as
// libjpeg does, fills the record (size, sampling, restart interval,
// densities) and the codec-owned table storage of the job state, and binds each component to
// its tables. The entropy-coded data starts at the input position it leaves.
#include "codec/codec.h"

namespace kivo::codec {

// The comment texts this system writes into its JFIF streams, by row order of the stream.
inline constexpr char kCommentBottomUp[] = "KIVO Image Compression V1.00";
inline constexpr char kCommentTopDown[] = "KIVO Image Compression V1.01";

// This system's comment found by the last ParseJfifHeader.
enum class JfifComment {
    None,     // no such comment: the stream is top-down, as for every other program
    BottomUp, // "KIVO Image Compression V1.00": rows stored from the bottom of the picture
    TopDown,  // "KIVO Image Compression V1.01"
};

// Parses the header up to the first scan. A stream the baseline path does not cover (see
// ext_frame.h) is left to the extended decoder: Ext().active is set. Sets width, height,
// hSampling/vSampling of the coded components, restartInterval, densityUnits, xDensity and yDensity
// in *params and the table pointers of every component; sets the component count, the full-chroma
// flag and the row-order flag (set only for a stream carrying the bottom-up comment). Comment and
// application data go to the marker callback when there is one. 0, -9 for a malformed or
// unsupported stream, -52 for a DRI, DNL or SOS segment cut short, or an input error.
[[nodiscard]] int ParseJfifHeader(CodecParams *params);

// Between the scans of a stream the extended decoder reads: handles the segments from the
// given marker on (tables, restart interval, application data) up to the next scan header
// (*scanFound set, the scan in Ext().scan) or EOI. 0, -9 or an input error.
[[nodiscard]] int ParseToNextScan(uint8_t marker, bool *scanFound);

// True when the stream has defined every Huffman table the scan in Ext().scan decodes with.
bool ScanTablesDefined();

// What the last ParseJfifHeader on this thread found of this system's comment.
JfifComment LastJfifComment();

} // namespace kivo::codec
