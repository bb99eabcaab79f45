#pragma once
// Screen capture: a rectangle of what the display shows, copied row by row into a new image
// together with the display's current system palette.
#include <cstdint>

#include "image/image_desc.h"

namespace kivo {

// Captures the rectangle of `width` x `height` pixels whose top-left corner is (x, y) in the
// capture window's coordinates into `desc` (new storage, row 0 the top row, red-green-blue
// order), reading the installed screen source. `bits` is the display's bits per pixel: up to 8
// gives an image of that depth holding palette numbers, more gives 24-bit rows. Returns 1, 0
// (no screen source, no system palette for a palette display, or a strip that cannot be read), -1
// (no row buffer), -13 (a display depth no image can hold) or the code of ImageAllocate or of a
// failed row operation.
[[nodiscard]] int CaptureScreen(ImageDesc *desc, int32_t x, int32_t y, int32_t width,
                                int32_t height, int bits);

} // namespace kivo
