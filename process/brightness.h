#pragma once
// Brightness: a quarter of the user's amount is added to the luminance of every pixel of a deep
// image, or of every palette entry of a palette image (whose display palette is then animated
// so that the window changes at once).
#include <cstdint>

#include "image/image_desc.h"

namespace kivo {

// Adjusts the brightness of `desc` by amount / 4 (truncating) in luminance. Images of more than
// 8 bits change their pixels; palette images change only their palette and hand the 256 new
// colours to the palette-animation hook for their paletteHandle. Returns 1, -1 (memory) or the
// code of a failed row operation.
[[nodiscard]] int ChangeBrightness(ImageDesc *desc, int amount);

// Adds `add` to the luminance of the `width` pixels of one 16-, 24- or 32-bit row in place, the
// channels taken in the order colorOrder gives.
void BrightenRow(uint8_t *row, int32_t width, int bits, int colorOrder, int add);

} // namespace kivo
