#pragma once
// The chroma contributions of the colour conversion back to pixels by arithmetic instead of
// the inverse colour tables (ColorBack() of inverse.h), with AVX2: for each chroma sample the
// same values as the table entries, the entries held one nearer to zero included (checked
// against every entry). Call only when CpuHasAvx2() (codec/cpu_features.h); it exists when
// KV_CODEC_AVX2 is 1.
#include <cstdint>

namespace kivo::codec {

// Contributions of n chroma sample pairs (n a multiple of 16): blue[i] is the blue part of
// Cb sample cb[i], green[i] the green parts of cb[i] and cr[i] together, red[i] the red part of
// cr[i], each exactly as the tables give them.
void ChromaContributionsAvx2(const int16_t *cb, const int16_t *cr, int n, int16_t *blue,
                             int16_t *green, int16_t *red);

} // namespace kivo::codec
