#pragma once
// Vector forms of the decoder's colour conversion back to packed pixels (the ConvertBack
// variants of inverse.h), with the same arguments and exactly the same bytes written for every
// input; the fourth byte of 4-byte pixels is kept as the plain kernels keep it. The chroma
// table entries are still looked up one sample at a time (SSE2 has no gather); the sums, the
// clamping and the packing into pixels are done eight pixels at once. Without SSE2 they are
// the plain kernels.
#include <cstdint>

namespace kivo::codec {

void ConvertBackGreyVector(const int16_t *luma, uint8_t *const *rows, int bytesPerPixel);
void ConvertBack1x1Vector(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                          uint8_t *const *rows, int bytesPerPixel);
void ConvertBack2x1Vector(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                          uint8_t *const *rows, int bytesPerPixel);
void ConvertBack2x2Vector(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                          uint8_t *const *rows, int bytesPerPixel);

} // namespace kivo::codec
