#pragma once
// Decoder of the BMP run-length schemes (compression 1: 8 bits per pixel, compression 2: 4 bits
// per pixel), one row at a time, reading through the buffered reader.
#include <cstdint>

#include "host/file.h"

namespace kivo {

// Starts decoding the pixel data of file (positioned at its first byte) at 8 or 4 bits per
// pixel; starts the buffered reader as well.
void BmpRleStart(host::File *file, int bits);
// Decodes the next row (from the bottom of the picture) into row as packed pixels of width
// pixels; pixels the data skips (delta and end escapes) are 0. Returns 1, or IMG_ERR_READ when
// the data ends before the row is complete.
[[nodiscard]] int BmpRleRow(uint8_t *row, int32_t width);
// Ends decoding and the buffered reader.
void BmpRleEnd();

} // namespace kivo
