#pragma once
// GIF's variable-length LZW coding (GIF89a appendix F): a decoder that hands out one pixel per
// call from a pixel stack, and a hashed encoder that writes a whole image as data sub-blocks.
// Each has one state per thread: one GIF file is coded at a time.
#include <cstdint>

#include "host/buffered_writer.h"
#include "host/file.h"
#include "image/image_desc.h"

namespace kivo {

// Decoder string table: 4096 entries of (prefix code, suffix value), two 16-bit words each.
inline constexpr uint32_t LZW_TABLE_BYTES = 16384;
// Decoder pixel stack: 16384 16-bit values.
inline constexpr uint32_t LZW_STACK_BYTES = 32768;
// Encoder hash table slots (a prime a little above the 4096 codes).
inline constexpr int LZW_HASH_SIZE = 5003;
// Encoder hash keys: 5003 32-bit keys, -1 when a slot is empty.
inline constexpr uint32_t LZW_HASH_BYTES = 20012;
// Encoder code table: 5003 16-bit codes.
inline constexpr uint32_t LZW_CODE_BYTES = 10006;
// LZW expands further than the run-length schemes the shared size check of the readers allows
// for (a string grows by one value per code: about 1400 values per coded byte at most), so the
// readers count LZW data this many times over when they check a header against the file.
inline constexpr int64_t LZW_DATA_WEIGHT = 4;
// LzwDecodeNext's result at the end code.
inline constexpr int LZW_END_OF_DATA = -2;

// Starts decoding the data sub-blocks that follow in `file` (read through the buffered reader,
// so the caller must have started it and read everything before through it) with the given
// minimum code size (1..8). `table` must hold LZW_TABLE_BYTES, `stack` LZW_STACK_BYTES; both
// stay the caller's. Returns 1, or -9 for a minimum code size outside 1..8.
[[nodiscard]] int LzwDecodeStart(host::File *file, int minCodeSize, uint16_t *table,
                                 uint16_t *stack);
// The next pixel value (0..255); LZW_END_OF_DATA at the end code; -7 when a sub-block is cut
// short; -9 when the data runs out before the end code or holds a code no encoder writes.
[[nodiscard]] int LzwDecodeNext();

// Writes the whole image as LZW data sub-blocks (without the block terminator) with codes that
// start `initialWidth` bits wide (9 for 8-bit pixels). Rows go in picture order, top row first;
// rows of fewer than 8 bits are widened to one byte per pixel first. `hashTable` must hold
// LZW_HASH_SIZE keys and `codeTable` LZW_HASH_SIZE codes. Returns 1, -1 (no row buffer), -5 (a
// short write) or the code of a failed row read.
[[nodiscard]] int LzwEncodeImage(int initialWidth, host::BufferedWriter *output, ImageDesc *desc,
                                 int32_t *hashTable, uint16_t *codeTable);

} // namespace kivo
