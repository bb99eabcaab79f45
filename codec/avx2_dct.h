#pragma once
// AVX2 forms of the transform kernels, each giving exactly the result of its plain counterpart
// in forward.h or inverse.h for every input. AVX2's rounding high multiply computes the
// transforms' MUL, (x * c + 16384) >> 15, in one operation (SSE2 needs six), and its 256-bit
// registers carry two blocks side by side through the forward transform. Call them only when
// CpuHasAvx2() (codec/cpu_features.h); they exist when KV_CODEC_AVX2 is 1.
#include <cstdint>

namespace kivo::codec {

// Fdct8x8 and Quantise of one block of Q7 samples in place, the quantised coefficients left in
// natural order (block[kZigZag[k]] is Quantise's zigzag[k]); returns the block's mask of
// nonzero coefficients in zig-zag order (bit k for zig-zag position k), as the block coder
// takes it.
uint64_t ForwardQuantiseAvx2(int16_t *block, const int16_t *pairs);
// The same for two blocks at once, a with its quantiser pairs pa and b with pb; the masks of
// a and b go to *maskA and *maskB.
void ForwardQuantisePairAvx2(int16_t *a, const int16_t *pa, int16_t *b, const int16_t *pb,
                             uint64_t *maskA, uint64_t *maskB);
// Same result as Idct8x8 (in place, with the output scaling).
void Idct8x8Avx2(int16_t *block);
// Same result as IdctDequantBaseline (dequantisation folded into the transform).
void IdctDequantAvx2(int16_t *block, const int16_t *decQuant, bool lowRows);
// IdctDequantAvx2 of two blocks at once, a with its dequantiser qa and b with qb, the pair in
// the two halves of 256-bit registers (lowRows: both blocks have their coefficients in the
// top-left 4 x 4 corner).
void IdctDequantPairAvx2(int16_t *a, const int16_t *qa, int16_t *b, const int16_t *qb,
                         bool lowRows);

} // namespace kivo::codec
