#pragma once
// AVX2 forms of the encoder's colour conversion (ConvertMcuGrey, ConvertMcu1x1, ConvertMcu2x1,
// ConvertMcu2x2 of forward.h), with the same arguments and exactly the same block contents.
// Instead of three table lookups per component value, each Y, Cb and Cr part is computed from
// d = v - 128 by a multiplication that gives every entry of the colour tables exactly (the
// adjusted luminance entries at 3 and 253 included), sixteen pixels at a time. Call them only
// when CpuHasAvx2() (codec/cpu_features.h); they exist when KV_CODEC_AVX2 is 1.
#include "codec/forward.h"

#include <cstdint>

namespace kivo::codec {

void ConvertMcuGreyAvx2(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu1x1Avx2(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu2x1Avx2(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu2x2Avx2(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);

// The conversions of two MCUs side by side for 1 x 1 sampling, grey or colour: rows point at
// the first MCU's pixels and hold 16 pixels each; the blocks of the first MCU are followed by
// those of the second (grey: Y, Y; colour: Y, Cb, Cr, Y, Cb, Cr), as ConvertMcuGrey or
// ConvertMcu1x1 of each MCU would fill them.
void ConvertMcuPairGreyAvx2(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcuPair1x1Avx2(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);

// Every colour-table entry as the AVX2 arithmetic computes it, in the layout of
// ForwardColorTables (the zero words 0), so that a test can hold it against the tables.
void ColorPartsAvx2(ForwardColorTables *out);

} // namespace kivo::codec
