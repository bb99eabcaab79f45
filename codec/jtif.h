#pragma once
// JTIF: a little-endian TIFF file (TIFF 6.0 section 22, JPEG compression 6, with tiles) whose
// tiles hold JPEG entropy-coded data, with the quantisation and Huffman tables and the sampling
// in TIFF fields. The writer lays out the whole header before the first tile and rewrites the
// tile arrays at the end, in the layout TIFF readers take (tiles of their real size rounded up
// to 16 pixels, a single tile's offset and byte count in their entries, RATIONAL resolutions,
// JPEGProc 1); the reader accepts that layout and the earlier one of this system's files
// (JPEGProc 0: TileWidth 65535, one-element arrays, resolutions as doubles) and reads the
// referenced blocks in ascending file order.
#include "codec/codec.h"

#include <cstdint>

namespace kivo::codec {

// Offsets of the fixed part of the layout for samples per pixel n and e IFD entries.
struct JtifLayout {
    uint32_t A;   // BitsPerSample values
    uint32_t R;   // XResolution, then YResolution
    uint32_t Q;   // JPEGQTables offsets, then the quantisation tables
    uint32_t DCB; // JPEGDCTables offsets, then the DC tables
    uint32_t ACB; // JPEGACTables offsets, then the AC tables
    uint32_t T;   // TileOffsets array, then TileByteCounts, then the tile data
};

// Computes the layout for the job's tables (components 0..n-1 of the copied record).
JtifLayout ComputeJtifLayout(const CodecParams &params, int n, int entries);

// Writes everything up to the first tile's data (tile arrays with their current contents).
[[nodiscard]] int WriteJtifHeader(const CodecParams &params);
// Rewrites both tile arrays in place (a single tile's values in their entries).
[[nodiscard]] int WriteJtifTrailer(const CodecParams &params);
// Reads and checks the header up to the tile data: fills the record, the codec-owned tables and
// the tile arrays. 0, -9 for any format violation, -1 no memory, or an input error.
[[nodiscard]] int ReadJtifHeader(CodecParams *params);

} // namespace kivo::codec
