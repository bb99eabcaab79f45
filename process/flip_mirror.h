#pragma once
// Flipping an image top to bottom and mirroring it left to right, in place, row by row.
#include "image/image_desc.h"

namespace kivo {

// Exchanges rows j and height - 1 - j for every j below the middle. Returns 1, -1 (memory) or
// the code of a failed row operation.
[[nodiscard]] int FlipImage(ImageDesc *desc);

// Reverses the order of the pixels of every row; packed rows of 1, 2 and 4 bits are reversed
// within their packed width, so the padding bits stay at the end. Returns 1, -1 or a row code.
[[nodiscard]] int MirrorImage(ImageDesc *desc);

// Reverses the first `width` pixels of one row in place.
void MirrorRow(uint8_t *row, int32_t width, int bits);

} // namespace kivo
