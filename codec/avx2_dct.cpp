#include "codec/avx2_dct.h"

#include "codec/cpu_features.h"
#include "codec/params_tables.h"

#if KV_CODEC_AVX2

#include <immintrin.h>

namespace kivo::codec {

namespace {

// The 16-bit lane operations of the transforms, for 128-bit registers (one block, eight
// lanes) and 256-bit ones (two blocks, the second in the upper 128 bits). Every 256-bit
// operation used here works within each 128-bit half, so the halves never mix.
struct W128 {
    using V = __m128i;
    KV_AVX2_TARGET static V Set(int16_t c) { return _mm_set1_epi16(c); }
    KV_AVX2_TARGET static V Add(V a, V b) { return _mm_add_epi16(a, b); }
    KV_AVX2_TARGET static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
    KV_AVX2_TARGET static V And(V a, V b) { return _mm_and_si128(a, b); }
    KV_AVX2_TARGET static V Or(V a, V b) { return _mm_or_si128(a, b); }
    KV_AVX2_TARGET static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    KV_AVX2_TARGET static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
    KV_AVX2_TARGET static V Half(V a) { return _mm_srai_epi16(a, 1); }
    KV_AVX2_TARGET static V Twice(V a) { return _mm_add_epi16(a, a); }
    KV_AVX2_TARGET static V AddSat(V a, V b) { return _mm_adds_epi16(a, b); }
    // (x * c + 16384) >> 15 in 16 bits.
    KV_AVX2_TARGET static V Mul(V x, V c) { return _mm_mulhrs_epi16(x, c); }
    // The low 16 bits of each product.
    KV_AVX2_TARGET static V MulLow(V a, V b) { return _mm_mullo_epi16(a, b); }
    KV_AVX2_TARGET static V Abs(V a) { return _mm_abs_epi16(a); }
    KV_AVX2_TARGET static V SubSatU(V a, V b) { return _mm_subs_epu16(a, b); }
    KV_AVX2_TARGET static V IsZero(V a) { return _mm_cmpeq_epi16(a, _mm_setzero_si128()); }
    KV_AVX2_TARGET static V Lo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    KV_AVX2_TARGET static V Hi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    KV_AVX2_TARGET static V Lo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    KV_AVX2_TARGET static V Hi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    KV_AVX2_TARGET static V Lo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    KV_AVX2_TARGET static V Hi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
};
struct W256 {
    using V = __m256i;
    KV_AVX2_TARGET static V Set(int16_t c) { return _mm256_set1_epi16(c); }
    KV_AVX2_TARGET static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
    KV_AVX2_TARGET static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    KV_AVX2_TARGET static V And(V a, V b) { return _mm256_and_si256(a, b); }
    KV_AVX2_TARGET static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    KV_AVX2_TARGET static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    KV_AVX2_TARGET static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    KV_AVX2_TARGET static V Half(V a) { return _mm256_srai_epi16(a, 1); }
    KV_AVX2_TARGET static V Twice(V a) { return _mm256_add_epi16(a, a); }
    KV_AVX2_TARGET static V AddSat(V a, V b) { return _mm256_adds_epi16(a, b); }
    KV_AVX2_TARGET static V MulLow(V a, V b) { return _mm256_mullo_epi16(a, b); }
    KV_AVX2_TARGET static V Mul(V x, V c) { return _mm256_mulhrs_epi16(x, c); }
    KV_AVX2_TARGET static V Abs(V a) { return _mm256_abs_epi16(a); }
    KV_AVX2_TARGET static V SubSatU(V a, V b) { return _mm256_subs_epu16(a, b); }
    KV_AVX2_TARGET static V IsZero(V a) { return _mm256_cmpeq_epi16(a, _mm256_setzero_si256()); }
    KV_AVX2_TARGET static V Lo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    KV_AVX2_TARGET static V Hi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    KV_AVX2_TARGET static V Lo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    KV_AVX2_TARGET static V Hi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    KV_AVX2_TARGET static V Lo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    KV_AVX2_TARGET static V Hi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
};

// Transposes the 8 x 8 matrix of 16-bit values held one row per register (in each 128-bit
// half separately for W256).
template <class W> KV_AVX2_TARGET inline void Transpose(typename W::V *r) {
    using V = typename W::V;
    const V a0 = W::Lo16(r[0], r[1]), a1 = W::Hi16(r[0], r[1]);
    const V a2 = W::Lo16(r[2], r[3]), a3 = W::Hi16(r[2], r[3]);
    const V a4 = W::Lo16(r[4], r[5]), a5 = W::Hi16(r[4], r[5]);
    const V a6 = W::Lo16(r[6], r[7]), a7 = W::Hi16(r[6], r[7]);
    const V b0 = W::Lo32(a0, a2), b1 = W::Hi32(a0, a2);
    const V b2 = W::Lo32(a1, a3), b3 = W::Hi32(a1, a3);
    const V b4 = W::Lo32(a4, a6), b5 = W::Hi32(a4, a6);
    const V b6 = W::Lo32(a5, a7), b7 = W::Hi32(a5, a7);
    r[0] = W::Lo64(b0, b4);
    r[1] = W::Hi64(b0, b4);
    r[2] = W::Lo64(b1, b5);
    r[3] = W::Hi64(b1, b5);
    r[4] = W::Lo64(b2, b6);
    r[5] = W::Hi64(b2, b6);
    r[6] = W::Lo64(b3, b7);
    r[7] = W::Hi64(b3, b7);
}

// floor((a + b) / 2) and floor((a - b) / 2) per lane without a wider sum (as the SSE2
// transform: a + b = 2 (a & b) + (a ^ b), a - b = (a ^ b) - 2 (~a & b)).
template <class W> KV_AVX2_TARGET inline typename W::V HalfAdd(typename W::V a, typename W::V b) {
    return W::Add(W::And(a, b), W::Half(W::Xor(a, b)));
}
template <class W> KV_AVX2_TARGET inline typename W::V HalfSub(typename W::V a, typename W::V b) {
    return W::Sub(W::Half(W::Xor(a, b)), W::AndNot(a, b));
}

// One pass of the forward transform on every lane: x[i] holds input i, y[k] receives output
// k, doubled when DOUBLE. The steps are those of the plain pass.
template <class W, bool DOUBLE>
KV_AVX2_TARGET inline void ForwardPass(const typename W::V *x, typename W::V *y) {
    using V = typename W::V;
    const V c4 = W::Set(23170), c6 = W::Set(12540), c2 = W::Set(30274);
    const V t0 = HalfAdd<W>(x[0], x[7]), t7 = HalfSub<W>(x[0], x[7]);
    const V t1 = HalfAdd<W>(x[1], x[6]), t6 = HalfSub<W>(x[1], x[6]);
    const V t2 = HalfAdd<W>(x[2], x[5]), t5 = HalfSub<W>(x[2], x[5]);
    const V t3 = HalfAdd<W>(x[3], x[4]), t4 = HalfSub<W>(x[3], x[4]);
    const V a0 = HalfAdd<W>(t0, t3), a3 = HalfSub<W>(t0, t3);
    const V a1 = HalfAdd<W>(t1, t2), a2 = HalfSub<W>(t1, t2);
    const V p = HalfSub<W>(t6, t5), q = HalfSub<W>(t7, t4);
    const V m5 = W::Mul(t5, c4), m4 = W::Mul(t4, c4);
    const V b1 = HalfSub<W>(q, m5), b3 = HalfAdd<W>(q, m5);
    const V b0 = HalfSub<W>(p, m4), b2 = HalfAdd<W>(p, m4);
    const V e = HalfSub<W>(a3, a2), me = W::Mul(a2, c4);
    const V f = HalfSub<W>(b1, b0), mf = W::Mul(b0, c6);
    const V g = HalfSub<W>(b3, b2), mg = W::Mul(b2, c2);
    const V o[8] = {HalfAdd<W>(a0, a1), HalfAdd<W>(g, mg), HalfAdd<W>(e, me), HalfAdd<W>(f, mf),
                    HalfSub<W>(a0, a1), HalfSub<W>(f, mf), HalfSub<W>(e, me), HalfSub<W>(g, mg)};
    for (int k = 0; k < 8; ++k)
        y[k] = DOUBLE ? W::Twice(o[k]) : o[k];
}

// The whole forward transform of the rows r (one block, or two side by side), in place:
// transposed so that each lane is one row for the row pass, transposed back so that each lane
// is one column for the column pass, whose output registers are the coefficient rows.
template <class W> KV_AVX2_TARGET inline void Forward(typename W::V *r) {
    typename W::V u[8];
    Transpose<W>(r);
    ForwardPass<W, false>(r, u);
    Transpose<W>(u);
    ForwardPass<W, true>(u, r);
}

// Quantises coefficient row x with the row's R and M values: the dead zone |x| < R gives 0
// (|x| compared unsigned, so |-32768| = 32768), else (x * M + 16384) >> 15.
template <class W>
KV_AVX2_TARGET inline typename W::V QuantiseRow(typename W::V x, typename W::V r, typename W::V m) {
    const typename W::V keep = W::IsZero(W::SubSatU(r, W::Abs(x)));
    return W::And(W::Mul(x, m), keep);
}

// Byte shuffles that put the 64 zero flags of a block (one byte per coefficient, in four
// 16-byte chunks of natural order) into zig-zag order: output chunk o (positions 16 o ..
// 16 o + 15) is the OR of the shuffles of input chunk j by control [o][j], which takes the
// bytes that come from chunk j and clears the rest (0x80).
struct ZigZagShuffles {
    alignas(16) uint8_t control[4][4][16];
};
ZigZagShuffles BuildZigZagShuffles() {
    ZigZagShuffles z{};
    for (int o = 0; o < 4; ++o)
        for (int j = 0; j < 4; ++j)
            for (int p = 0; p < 16; ++p) {
                const int n = kZigZag[16 * o + p];
                z.control[o][j][p] = uint8_t(n / 16 == j ? n % 16 : 0x80);
            }
    return z;
}
const ZigZagShuffles kZigZagShuffles = BuildZigZagShuffles();

KV_AVX2_TARGET inline __m128i Control(int o, int j) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(kZigZagShuffles.control[o][j]));
}
KV_AVX2_TARGET inline __m128i Shuffle(__m128i v, int o, int j) {
    return _mm_shuffle_epi8(v, Control(o, j));
}
KV_AVX2_TARGET inline __m256i Shuffle(__m256i v, int o, int j) {
    return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(Control(o, j)));
}
KV_AVX2_TARGET inline uint32_t ByteMask(__m128i v) {
    return uint32_t(_mm_movemask_epi8(v));
}
KV_AVX2_TARGET inline uint32_t ByteMask(__m256i v) {
    return uint32_t(_mm256_movemask_epi8(v));
}

// The zero flags of quantised rows r[0..7] in zig-zag order: the rows' zero tests packed to
// bytes two rows at a time (chunk j holds natural indices 16 j .. 16 j + 15), shuffled, and
// their byte masks: bit k of chunk o's mask (16 bits per block) is position 16 o + k. With
// W256 each 128-bit half is one block: bits 0..15 of each mask are the first block's, 16..31
// the second's.
template <class W> KV_AVX2_TARGET inline void ZigZagZeros(const typename W::V *r, uint32_t *masks) {
    typename W::V z[4];
    for (int j = 0; j < 4; ++j) {
        if constexpr (sizeof(typename W::V) == 16)
            z[j] = _mm_packs_epi16(W::IsZero(r[2 * j]), W::IsZero(r[2 * j + 1]));
        else
            z[j] = _mm256_packs_epi16(W::IsZero(r[2 * j]), W::IsZero(r[2 * j + 1]));
    }
    for (int o = 0; o < 4; ++o) {
        typename W::V v = Shuffle(z[0], o, 0);
        for (int j = 1; j < 4; ++j)
            v = W::Or(v, Shuffle(z[j], o, j));
        masks[o] = ByteMask(v);
    }
}

KV_AVX2_TARGET inline __m128i Load(const int16_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
KV_AVX2_TARGET inline void Store(int16_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
// Row i of a in the lower half, of b in the upper half.
KV_AVX2_TARGET inline __m256i Load2(const int16_t *a, const int16_t *b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load(a)), Load(b), 1);
}

// One pass of the inverse transform on every lane, in place; the steps are those of Idct8,
// each MUL of a doubled difference as one rounding high multiply.
template <class W> KV_AVX2_TARGET inline void InversePass(typename W::V *x) {
    using V = typename W::V;
    const V c4 = W::Set(23170), c6 = W::Set(12540), c2 = W::Set(30274);
    const V a0 = W::Add(x[0], x[4]), a4 = W::Sub(x[0], x[4]);
    const V a1 = W::Add(x[1], x[7]), a7 = W::Mul(W::Twice(W::Sub(x[1], x[7])), c2);
    const V a2 = W::Add(x[2], x[6]), a6 = W::Mul(W::Twice(W::Sub(x[2], x[6])), c4);
    const V a3 = W::Add(x[3], x[5]), a5 = W::Mul(W::Twice(W::Sub(x[3], x[5])), c6);
    const V b0 = W::Add(a0, a2), b2 = W::Sub(a0, a2);
    const V c = W::Sub(a6, a2);
    const V b6 = W::Add(a4, c), b4 = W::Sub(a4, c);
    const V d71 = W::Sub(a7, a1), d53 = W::Sub(a5, a3);
    const V b7 = W::Add(d71, d53);
    const V b5 = W::Mul(W::Twice(W::Sub(d71, d53)), c4);
    const V b1 = W::Add(a1, a3);
    const V b3 = W::Mul(W::Twice(W::Sub(a1, a3)), c4);
    const V e = W::Sub(b5, b1), f = W::Sub(b3, b7);
    x[0] = W::Add(b0, b1);
    x[7] = W::Sub(b0, b1);
    x[3] = W::Add(b2, e);
    x[4] = W::Sub(b2, e);
    x[1] = W::Add(b6, b7);
    x[6] = W::Sub(b6, b7);
    x[2] = W::Add(b4, f);
    x[5] = W::Sub(b4, f);
}

// Dequantised row i of the coefficients: v * 2^n kept to 16 bits (the 16-bit shift), then
// MUL by D, which is one rounding high multiply.
template <class W>
KV_AVX2_TARGET inline typename W::V DequantRow(typename W::V v, typename W::V pow2,
                                               typename W::V d) {
    return W::Mul(W::MulLow(v, pow2), d);
}

// Both passes of the inverse transform on dequantised rows r, with the output scaling r * 8
// (saturated outside -4096..4095, as three saturating doublings: once one saturates, so does
// the true product). When ROWS is 4, rows 4..7 are zero, and so (the column pass's lanes 4..7
// then see only zeros) are the columns 4..7 that become registers 4..7 of the row pass.
template <class W, int ROWS> KV_AVX2_TARGET inline void InverseRows(typename W::V *r) {
    using V = typename W::V;
    const V zero = W::Sub(W::Set(0), W::Set(0));
    for (int i = ROWS; i < 8; ++i)
        r[i] = zero;
    InversePass<W>(r);
    Transpose<W>(r);
    for (int i = ROWS; i < 8; ++i)
        r[i] = zero;
    InversePass<W>(r);
    Transpose<W>(r);
    for (int i = 0; i < 8; ++i) {
        const V v = W::AddSat(r[i], r[i]);
        const V w = W::AddSat(v, v);
        r[i] = W::AddSat(w, w);
    }
}

template <int ROWS> KV_AVX2_TARGET inline void IdctDequantRows(int16_t *block, const int16_t *q) {
    __m128i r[8];
    for (int i = 0; i < ROWS; ++i)
        r[i] = DequantRow<W128>(Load(block + 8 * i), Load(q + 128 + 8 * i), Load(q + 8 * i));
    InverseRows<W128, ROWS>(r);
    for (int i = 0; i < 8; ++i)
        Store(block + 8 * i, r[i]);
}

} // namespace

KV_AVX2_TARGET void IdctDequantAvx2(int16_t *block, const int16_t *decQuant, bool lowRows) {
    if (lowRows)
        IdctDequantRows<4>(block, decQuant);
    else
        IdctDequantRows<8>(block, decQuant);
}

template <int ROWS>
KV_AVX2_TARGET inline void IdctDequantPairRows(int16_t *a, const int16_t *qa, int16_t *b,
                                               const int16_t *qb) {
    __m256i r[8];
    for (int i = 0; i < ROWS; ++i)
        r[i] =
            DequantRow<W256>(Load2(a + 8 * i, b + 8 * i), Load2(qa + 128 + 8 * i, qb + 128 + 8 * i),
                             Load2(qa + 8 * i, qb + 8 * i));
    InverseRows<W256, ROWS>(r);
    for (int i = 0; i < 8; ++i) {
        Store(a + 8 * i, _mm256_castsi256_si128(r[i]));
        Store(b + 8 * i, _mm256_extracti128_si256(r[i], 1));
    }
}

KV_AVX2_TARGET void IdctDequantPairAvx2(int16_t *a, const int16_t *qa, int16_t *b,
                                        const int16_t *qb, bool lowRows) {
    if (lowRows)
        IdctDequantPairRows<4>(a, qa, b, qb);
    else
        IdctDequantPairRows<8>(a, qa, b, qb);
}

KV_AVX2_TARGET uint64_t ForwardQuantiseAvx2(int16_t *block, const int16_t *pairs) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = Load(block + 8 * i);
    Forward<W128>(r);
    for (int i = 0; i < 8; ++i)
        r[i] = QuantiseRow<W128>(r[i], Load(pairs + 8 * i), Load(pairs + 64 + 8 * i));
    uint32_t masks[4];
    ZigZagZeros<W128>(r, masks);
    uint64_t zeros = 0;
    for (int o = 0; o < 4; ++o)
        zeros |= uint64_t(masks[o]) << (16 * o);
    for (int i = 0; i < 8; ++i)
        Store(block + 8 * i, r[i]);
    return ~zeros;
}

KV_AVX2_TARGET void ForwardQuantisePairAvx2(int16_t *a, const int16_t *pa, int16_t *b,
                                            const int16_t *pb, uint64_t *maskA, uint64_t *maskB) {
    __m256i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = Load2(a + 8 * i, b + 8 * i);
    Forward<W256>(r);
    for (int i = 0; i < 8; ++i)
        r[i] = QuantiseRow<W256>(r[i], Load2(pa + 8 * i, pb + 8 * i),
                                 Load2(pa + 64 + 8 * i, pb + 64 + 8 * i));
    uint32_t masks[4];
    ZigZagZeros<W256>(r, masks);
    uint64_t zerosA = 0, zerosB = 0;
    for (int o = 0; o < 4; ++o) {
        zerosA |= uint64_t(masks[o] & 0xFFFF) << (16 * o);
        zerosB |= uint64_t(masks[o] >> 16) << (16 * o);
    }
    for (int i = 0; i < 8; ++i) {
        Store(a + 8 * i, _mm256_castsi256_si128(r[i]));
        Store(b + 8 * i, _mm256_extracti128_si256(r[i], 1));
    }
    *maskA = ~zerosA;
    *maskB = ~zerosB;
}

KV_AVX2_TARGET void Idct8x8Avx2(int16_t *block) {
    // As the SSE2 form: column pass with one row per register, transposed for the row pass
    // and back; the output scaling r * 8, saturated outside -4096..4095, is three saturating
    // doublings.
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = Load(block + 8 * i);
    InversePass<W128>(r);
    Transpose<W128>(r);
    InversePass<W128>(r);
    Transpose<W128>(r);
    for (int i = 0; i < 8; ++i) {
        __m128i v = W128::AddSat(r[i], r[i]);
        v = W128::AddSat(v, v);
        Store(block + 8 * i, W128::AddSat(v, v));
    }
}

} // namespace kivo::codec

#endif
