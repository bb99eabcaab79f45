#pragma once
// The headers the BMP writers put at the start of a file.
#include <cstddef>
#include <cstdint>

namespace kivo {

// Room for the file header and the larger information header.
inline constexpr size_t BMP_MAX_HEADERS = 14 + 40;

// Padded size of one BMP row of width pixels at bits per pixel.
int64_t BmpRowBytes(int32_t width, int bits);

// Writes the file header and the information header of the layout (1 = Windows, 40 bytes,
// else OS/2, 12 bytes) for an uncompressed image followed by `colors` palette entries into out;
// returns the number of bytes written (54 or 26).
size_t MakeBmpHeaders(uint8_t *out, int layout, int32_t width, int32_t height, int bits,
                      int colors);

} // namespace kivo
