#pragma once
// The TGA run-length decoder (image types 9 to 11): packets of up to 128 pixels, runs or raw
// stretches, which may continue from one row into the next.
#include <cstdint>

#include "host/file.h"

namespace kivo {

// First input buffer size tried; halved while refused, giving up below TGA_RLE_MIN_BUFFER.
inline constexpr uint32_t TGA_RLE_BUFFER = 8192;
inline constexpr uint32_t TGA_RLE_MIN_BUFFER = 128;

// Starts decoding file (positioned at the first packet) with pixels of bytesPerPixel (1 to 4)
// bytes. Returns 0, or -1 when no buffer of at least 128 bytes can be had.
[[nodiscard]] int TgaRleStart(host::File *file, int bytesPerPixel);
// Decodes the next `pixels` pixels into buffer. Pixels past the end of the file's data are 0;
// returns false when the data ended before all of them were decoded.
bool TgaRleRow(uint8_t *buffer, int32_t pixels);
// Frees the input buffer.
void TgaRleEnd();

} // namespace kivo
