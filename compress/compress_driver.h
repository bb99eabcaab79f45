#pragma once
// The compress driver: writes one compressed file (any of the five types) from a TGA file of
// more than 8 bits per pixel, read directly, or from the shared source image, band by band
// through the codec, watching for Escape between bands.
#include <cstdint>

namespace kivo {

// Bytes of the staging buffer that holds pairs of source rows while halving.
inline constexpr uint32_t HALVING_STAGING_BYTES = 0xB000;
// Size of the coded-byte buffer of a compression.
inline constexpr uint32_t COMPRESS_IO_BYTES = 65535;
// Room kept free at the end of the coded-byte buffer (the codec fills at most the rest).
inline constexpr uint32_t COMPRESS_IO_RESERVE = 80;
// Bytes of source rows behind one halving chunk (the chunk is this over the row size, even).
inline constexpr uint32_t HALVING_CHUNK_BYTES = 20000;

// Clears the job for a compression of `type` (0..4, else -9) with the user's QFactor and
// palette choice (a palette only for KIVO with choice 1), then resolves the QFactor: 1, -9 or
// -21.
[[nodiscard]] int CompressSetup(int type, int qFactor, int paletteChoice);

// Writes the compressed file. palette: 768 bytes (R, G, B per entry) stored in a KIVO file
// unless the job says noPalette; width, height, grey: what the source adaptor reported (used for
// a source in the shared image); fromMemory 1: the caller keeps the shared source image, which
// is otherwise released here. Returns 1 or a negative code; the output file stays on disk
// (partial) on failure after it was created.
[[nodiscard]] int CompressFile(const char *sourceName, const char *outputName,
                               const uint8_t *palette, int32_t width, int32_t height, int grey,
                               int fromMemory);

// Reads n rows of the shared source image from its row cursor onward into rows[0..n-1] as
// 24-bit pixels (blue, green, red), stepping the cursor by +1 when rowOrigin is 0 or 1 and -1
// otherwise. Returns the number of rows delivered.
int ReadSourceRows(uint8_t *const *rows, int n);

// The codec's write callback: offsets the coded bytes of a KIVO file, writes them and hands the
// coded-byte buffer back. 0, -4 (positioning failed) or -5 (short write).
int EncoderFlush(uint8_t **buffer, int64_t position, uint16_t *length, uint16_t reserved);

// Bands whose rows were read on a lane while the codec coded the band before them, counted over
// every job of the process (tests look at it to see that the pipelined loop ran).
uint64_t BandsReadAhead();

// Makes the shared source image deliver its rows in the opposite order (the cursor moves to the
// other end and steps the other way).
void ReverseSourceOrder();

} // namespace kivo
