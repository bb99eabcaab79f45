#pragma once
// Vector forms of the transform kernels. Each gives exactly the result of its plain
// counterpart in forward.h or inverse.h, for every input (the 16-bit arithmetic wraps and
// rounds the same way), and is checked against it bit for bit. On x86-64 they use SSE2, which
// every such processor has; elsewhere they are the plain kernels.
#include <cstdint>

namespace kivo::codec {

// Bit k set when coefficient k of the block is nonzero.
uint64_t NonzeroMask(const int16_t *block);

// Same result as Fdct8x8.
void Fdct8x8Vector(const int16_t *samples, int16_t *coef);
// Same result as Quantise.
void QuantiseVector(const int16_t *coef, const int16_t *pairs, int16_t *zigzag);
// The values of Quantise left in natural order: natural[kZigZag[k]] is Quantise's zigzag[k].
void QuantiseNaturalVector(const int16_t *coef, const int16_t *pairs, int16_t *natural);
// The mask of a block in zig-zag order from the mask of the same block in natural order: bit
// k of the result is bit kZigZag[k] of naturalMask.
uint64_t ZigZagMask(uint64_t naturalMask);
// Same result as Idct8x8 (in place, with the output scaling): the AVX2 form where the
// processor has it, else Idct8x8Baseline.
void Idct8x8Vector(int16_t *block);
// The SSE2 form of Idct8x8 (the plain kernel without SSE2).
void Idct8x8Baseline(int16_t *block);
// One coefficient v dequantised with multiplier d and shift n: ((v << n) * d + 16384) >> 15,
// the shift done in 16 bits.
inline int16_t DequantiseOne(int16_t v, int16_t d, int16_t n) {
    const int16_t shifted = int16_t(int(v) * (1 << n));
    return int16_t((int32_t(shifted) * d + 16384) >> 15);
}

// Dequantisation of a block in natural order (each coefficient v: ((v << n) * D + 16384) >>
// 15) folded into the transform of Idct8x8, in place: the same result as
// InverseDctNaturalPlain. lowRows says that every nonzero coefficient lies in rows 0..3 and
// columns 0..3, so that half the lanes of both passes are known to be zero. The AVX2 form where
// the processor has it, else the SSE2 one (the plain kernels without SSE2).
void IdctDequantVector(int16_t *block, const int16_t *decQuant, bool lowRows);
// The SSE2 form of IdctDequantVector.
void IdctDequantBaseline(int16_t *block, const int16_t *decQuant, bool lowRows);

// Same result as Dequantise, working only on the nonzero coefficients (a zero one always
// dequantises to 0). nonzero is NonzeroMask(zigzag).
void DequantiseSparse(const int16_t *zigzag, uint64_t nonzero, const int16_t *decQuant,
                      int16_t *natural);

} // namespace kivo::codec
