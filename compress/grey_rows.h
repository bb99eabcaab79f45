#pragma once
// Grey levels widened to the three equal channels of 24-bit pixels, for grey sources fed to
// the encoder as blue, green, red rows.
#include <cstdint>

namespace kivo {

// out[3i], out[3i + 1], out[3i + 2] = in[i] for i < count (out holds 3 x count bytes). Uses the
// AVX2 form when the processor has it (the codec's choice), else the plain one.
void TripleGreyLevels(const uint8_t *in, int32_t count, uint8_t *out);
// The plain form, the reference of the fast one.
void TripleGreyLevelsPlain(const uint8_t *in, int32_t count, uint8_t *out);

} // namespace kivo
