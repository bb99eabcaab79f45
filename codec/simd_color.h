#pragma once
// Vector forms of the encoder's colour conversion (ConvertMcuGrey, ConvertMcu1x1,
// ConvertMcu2x1, ConvertMcu2x2 of forward.h), with the same arguments and exactly the same block
// contents for every input. The table entries are still looked up one pixel at a time (SSE2 has no
// gather); the sums and the moves of each part into its block are done eight lanes at once. Without
// SSE2 they are the plain kernels.
#include <cstdint>

namespace kivo::codec {

void ConvertMcuGreyVector(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu1x1Vector(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu2x1Vector(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu2x2Vector(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);

} // namespace kivo::codec
