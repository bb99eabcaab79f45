#pragma once
// Rows of 3-byte pixels stored red, green, blue (TIFF, PCX) turned into the blue, green, red
// order the encoder takes.
#include <cstdint>

namespace kivo {

// Exchanges the first and third byte of each of `pixels` 3-byte pixels, in place. Uses the AVX2
// form when the processor has it (the codec's choice), else the plain one.
void SwapRedBlue(uint8_t *row, int32_t pixels);
// The plain form, the reference of the fast one.
void SwapRedBluePlain(uint8_t *row, int32_t pixels);

} // namespace kivo
