#include "codec/simd_dct.h"

#include "codec/avx2_dct.h"
#include "codec/cpu_features.h"
#include "codec/forward.h"
#include "codec/inverse.h"
#include "codec/params_tables.h"

#include <bit>
#include <cstring>

#include "codec/simd_sse2.h"

namespace kivo::codec {

#if KV_CODEC_SSE2

namespace {

using namespace sse2;

// floor((a + b) / 2) and floor((a - b) / 2) per 16-bit lane, equal to HalfAdd and HalfSub of
// the plain transform, in four operations each without a wider sum: with h = (a ^ b) >> 1
// (arithmetic), a + b = 2 (a & b) + (a ^ b) gives (a & b) + h, and a - b = (a ^ b) - 2 (~a & b)
// gives h - (~a & b).
inline V HalfAdd(V a, V b) {
    return _mm_add_epi16(_mm_and_si128(a, b), _mm_srai_epi16(_mm_xor_si128(a, b), 1));
}
inline V HalfSub(V a, V b) {
    return _mm_sub_epi16(_mm_srai_epi16(_mm_xor_si128(a, b), 1), _mm_andnot_si128(a, b));
}

// (x * c + 16384) >> 15 kept to 16 bits, per lane. With the product p = hi * 65536 + lo (lo
// unsigned), (p + 16384) >> 15 = 2 * hi + ((lo >> 14) + 1) >> 1 exactly; SSE2 has the high
// and low halves of the product but no rounding high multiply.
inline V Mul(V x, V c) {
    const V hi = _mm_mulhi_epi16(x, c);
    const V lo = _mm_mullo_epi16(x, c);
    const V round = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(lo, 14), _mm_set1_epi16(1)), 1);
    return _mm_add_epi16(_mm_slli_epi16(hi, 1), round);
}

// One pass of the forward transform on eight lanes: x[i] holds input i of every lane, y[k]
// receives output k, shifted left by POST. The steps are those of the plain pass.
template <int POST> inline void ForwardPass(const V *x, V *y) {
    const V c4 = _mm_set1_epi16(23170), c6 = _mm_set1_epi16(12540), c2 = _mm_set1_epi16(30274);
    const V t0 = HalfAdd(x[0], x[7]), t7 = HalfSub(x[0], x[7]);
    const V t1 = HalfAdd(x[1], x[6]), t6 = HalfSub(x[1], x[6]);
    const V t2 = HalfAdd(x[2], x[5]), t5 = HalfSub(x[2], x[5]);
    const V t3 = HalfAdd(x[3], x[4]), t4 = HalfSub(x[3], x[4]);
    const V a0 = HalfAdd(t0, t3), a3 = HalfSub(t0, t3);
    const V a1 = HalfAdd(t1, t2), a2 = HalfSub(t1, t2);
    const V p = HalfSub(t6, t5), q = HalfSub(t7, t4);
    const V m5 = Mul(t5, c4), m4 = Mul(t4, c4);
    const V b1 = HalfSub(q, m5), b3 = HalfAdd(q, m5);
    const V b0 = HalfSub(p, m4), b2 = HalfAdd(p, m4);
    const V e = HalfSub(a3, a2), me = Mul(a2, c4);
    const V f = HalfSub(b1, b0), mf = Mul(b0, c6);
    const V g = HalfSub(b3, b2), mg = Mul(b2, c2);
    y[0] = _mm_slli_epi16(HalfAdd(a0, a1), POST);
    y[4] = _mm_slli_epi16(HalfSub(a0, a1), POST);
    y[2] = _mm_slli_epi16(HalfAdd(e, me), POST);
    y[6] = _mm_slli_epi16(HalfSub(e, me), POST);
    y[3] = _mm_slli_epi16(HalfAdd(f, mf), POST);
    y[5] = _mm_slli_epi16(HalfSub(f, mf), POST);
    y[1] = _mm_slli_epi16(HalfAdd(g, mg), POST);
    y[7] = _mm_slli_epi16(HalfSub(g, mg), POST);
}

// One pass of the inverse transform on eight lanes, in place; the steps are those of Idct8.
inline void InversePass(V *x) {
    const V c4 = _mm_set1_epi16(23170), c6 = _mm_set1_epi16(12540), c2 = _mm_set1_epi16(30274);
    auto twice = [](V v) { return _mm_add_epi16(v, v); };
    const V a0 = _mm_add_epi16(x[0], x[4]), a4 = _mm_sub_epi16(x[0], x[4]);
    const V a1 = _mm_add_epi16(x[1], x[7]), a7 = Mul(twice(_mm_sub_epi16(x[1], x[7])), c2);
    const V a2 = _mm_add_epi16(x[2], x[6]), a6 = Mul(twice(_mm_sub_epi16(x[2], x[6])), c4);
    const V a3 = _mm_add_epi16(x[3], x[5]), a5 = Mul(twice(_mm_sub_epi16(x[3], x[5])), c6);
    const V b0 = _mm_add_epi16(a0, a2), b2 = _mm_sub_epi16(a0, a2);
    const V c = _mm_sub_epi16(a6, a2);
    const V b6 = _mm_add_epi16(a4, c), b4 = _mm_sub_epi16(a4, c);
    const V d71 = _mm_sub_epi16(a7, a1), d53 = _mm_sub_epi16(a5, a3);
    const V b7 = _mm_add_epi16(d71, d53);
    const V b5 = Mul(twice(_mm_sub_epi16(d71, d53)), c4);
    const V b1 = _mm_add_epi16(a1, a3);
    const V b3 = Mul(twice(_mm_sub_epi16(a1, a3)), c4);
    const V e = _mm_sub_epi16(b5, b1), f = _mm_sub_epi16(b3, b7);
    x[0] = _mm_add_epi16(b0, b1);
    x[7] = _mm_sub_epi16(b0, b1);
    x[3] = _mm_add_epi16(b2, e);
    x[4] = _mm_sub_epi16(b2, e);
    x[1] = _mm_add_epi16(b6, b7);
    x[6] = _mm_sub_epi16(b6, b7);
    x[2] = _mm_add_epi16(b4, f);
    x[5] = _mm_sub_epi16(b4, f);
}

// Stores the transformed rows with the output scaling r * 8, saturated outside -4096..4095:
// three saturating doublings (once one saturates, so does the true product).
inline void StoreScaled(int16_t *block, const V *r) {
    for (int i = 0; i < 8; ++i) {
        V v = _mm_adds_epi16(r[i], r[i]);
        v = _mm_adds_epi16(v, v);
        Store(block + 8 * i, _mm_adds_epi16(v, v));
    }
}

} // namespace

uint64_t NonzeroMask(const int16_t *block) {
    // Zero tests of 16 coefficients packed to bytes give 16 mask bits at a time.
    const V zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int i = 0; i < 4; ++i) {
        const V a = _mm_cmpeq_epi16(Load(block + 16 * i), zero);
        const V b = _mm_cmpeq_epi16(Load(block + 16 * i + 8), zero);
        zeros |= uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << (16 * i);
    }
    return ~zeros;
}

void Fdct8x8Vector(const int16_t *samples, int16_t *coef) {
    // Rows are loaded one per register and transposed, so that each lane holds one row for the
    // row pass; transposing its result makes each lane one column for the column pass, whose
    // output registers are the coefficient rows.
    V r[8], u[8];
    for (int i = 0; i < 8; ++i)
        r[i] = Load(samples + 8 * i);
    Transpose(r);
    ForwardPass<0>(r, u);
    Transpose(u);
    ForwardPass<1>(u, r);
    for (int i = 0; i < 8; ++i)
        Store(coef + 8 * i, r[i]);
}

void QuantiseNaturalVector(const int16_t *coef, const int16_t *pairs, int16_t *natural) {
    const V zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const V x = Load(coef + i);
        const V r = Load(pairs + i);
        const V m = Load(pairs + 64 + i);
        // |x| as an unsigned lane (|-32768| = 32768), compared unsigned: |x| >= R exactly when
        // the saturating R - |x| is 0.
        const V sign = _mm_srai_epi16(x, 15);
        const V ax = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
        const V keep = _mm_cmpeq_epi16(_mm_subs_epu16(r, ax), zero);
        Store(natural + i, _mm_and_si128(Mul(x, m), keep));
    }
}

void Idct8x8Baseline(int16_t *block) {
    // Column pass with one row per register (lanes are columns), then transposed for the row
    // pass and back, and the output scaling.
    V r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = Load(block + 8 * i);
    InversePass(r);
    Transpose(r);
    InversePass(r);
    Transpose(r);
    StoreScaled(block, r);
}

void IdctDequantBaseline(int16_t *block, const int16_t *decQuant, bool lowRows) {
    // Dequantised while loaded: v * 2^n kept to 16 bits is the 16-bit shift, then MUL by D.
    // With lowRows rows 4..7 are zero, and so (after the column pass, whose lanes 4..7 then
    // see only zeros) are the columns 4..7 that become registers 4..7 of the row pass.
    const V zero = _mm_setzero_si128();
    V r[8];
    const int rows = lowRows ? 4 : 8;
    for (int i = 0; i < rows; ++i)
        r[i] = Mul(_mm_mullo_epi16(Load(block + 8 * i), Load(decQuant + 128 + 8 * i)),
                   Load(decQuant + 8 * i));
    for (int i = rows; i < 8; ++i)
        r[i] = zero;
    InversePass(r);
    Transpose(r);
    for (int i = rows; i < 8; ++i)
        r[i] = zero;
    InversePass(r);
    Transpose(r);
    StoreScaled(block, r);
}

#else // plain fallbacks

void IdctDequantBaseline(int16_t *block, const int16_t *decQuant, bool) {
    InverseDctNaturalPlain(block, decQuant);
}

uint64_t NonzeroMask(const int16_t *block) {
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= uint64_t(block[k] != 0) << k;
    return mask;
}

void Fdct8x8Vector(const int16_t *samples, int16_t *coef) {
    Fdct8x8(samples, coef);
}

void QuantiseNaturalVector(const int16_t *coef, const int16_t *pairs, int16_t *natural) {
    int16_t zigzag[64];
    Quantise(coef, pairs, zigzag);
    for (int k = 0; k < 64; ++k)
        natural[kZigZag[k]] = zigzag[k];
}

void Idct8x8Baseline(int16_t *block) {
    Idct8x8(block);
}

#endif

void Idct8x8Vector(int16_t *block) {
#if KV_CODEC_AVX2
    // The same steps with AVX2's rounding high multiply for MUL.
    if (CpuHasAvx2())
        return Idct8x8Avx2(block);
#endif
    Idct8x8Baseline(block);
}

void IdctDequantVector(int16_t *block, const int16_t *decQuant, bool lowRows) {
#if KV_CODEC_AVX2
    if (CpuHasAvx2())
        return IdctDequantAvx2(block, decQuant, lowRows);
#endif
    IdctDequantBaseline(block, decQuant, lowRows);
}

void QuantiseVector(const int16_t *coef, const int16_t *pairs, int16_t *zigzag) {
    alignas(16) int16_t q[64];
    QuantiseNaturalVector(coef, pairs, q);
    for (int k = 0; k < 64; ++k)
        zigzag[k] = q[kZigZag[k]];
}

namespace {

// ZigZagMask by nibbles: entry [j][v] holds the zig-zag bits of the set bits of v at natural
// indices 4j..4j+3 (2 KiB, built once).
struct ZigZagNibbles {
    uint64_t bits[16][16];
    ZigZagNibbles() {
        for (int j = 0; j < 16; ++j)
            for (int v = 0; v < 16; ++v) {
                uint64_t m = 0;
                for (int i = 0; i < 4; ++i)
                    if (v & (1 << i))
                        m |= uint64_t(1) << kZigZagInverse[4 * j + i];
                bits[j][v] = m;
            }
    }
};

} // namespace

uint64_t ZigZagMask(uint64_t naturalMask) {
    static const ZigZagNibbles table;
    // Only the nibbles that hold a set bit are looked up: quantised blocks are mostly zero.
    uint64_t m = 0;
    while (naturalMask) {
        const int j = std::countr_zero(naturalMask) >> 2;
        m |= table.bits[j][(naturalMask >> (4 * j)) & 15];
        naturalMask &= ~(uint64_t(15) << (4 * j));
    }
    return m;
}

void DequantiseSparse(const int16_t *zigzag, uint64_t nonzero, const int16_t *decQuant,
                      int16_t *natural) {
    std::memset(natural, 0, 64 * sizeof(int16_t));
    while (nonzero) {
        const int k = std::countr_zero(nonzero);
        nonzero &= nonzero - 1;
        const int n = kZigZag[k];
        natural[n] = DequantiseOne(zigzag[k], decQuant[n], decQuant[64 + n]);
    }
}

} // namespace kivo::codec
