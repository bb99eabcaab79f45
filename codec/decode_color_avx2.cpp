#include "codec/decode_color_avx2.h"

#include "codec/cpu_features.h"

#if KV_CODEC_AVX2

#include <immintrin.h>

namespace kivo::codec {

namespace {

// The table entries are trunc(off + f * 32 * s) of the signed 10-bit chroma value s = c >> 6
// (inverse.cpp), which equal the exact rational values truncated. Each is computed here as
// floor((s * A + B) / 2^k), one B for the values at or above zero and another below (where
// truncation rounds up): constants found by checking every s against the table, so that the
// result is each entry exactly.
// Cb, blue part (f = 1.77): below zero from s = -2 on.
constexpr int kBlueA = 463995, kBlueB = 524288, kBlueBNegative = 532211, kBlueShift = 13;
// Cb, green part (f = -0.3437): below zero from s = 6 on.
constexpr int kCbGreenA = -5631, kCbGreenB = 32768, kCbGreenBNegative = 33274, kCbGreenShift = 9;
// Cr, green part (f = -0.7143): below zero from s = 1 on.
constexpr int kCrGreenA = -11703, kCrGreenB = 28, kCrGreenBNegative = 483, kCrGreenShift = 9;
// Cr, red part (f = 1.402): below zero from s = -2 on; the entries at s = +-125, +-250, +-375
// and +-500 are then moved one nearer to zero.
constexpr int kRedA = 183763, kRedB = 262144, kRedBNegative = 266234, kRedShift = 12;
// Divisibility of s by 125: n = s + 625 is in 113..1136, and for odd d a number n below 2^16
// is a multiple of d exactly when (n * d^-1) mod 2^16 <= (2^16 - 1) / d.
constexpr int kInverse125 = 30933; // 125^-1 mod 2^16
constexpr int kMultiples125 = 524; // (2^16 - 1) / 125
constexpr int kBias125 = 625;      // a multiple of 125 that makes n positive

// floor((s * a + (negative ? bNegative : b)) >> shift) per 32-bit lane.
template <int A, int B, int BN, int SHIFT>
KV_AVX2_TARGET inline __m256i Affine(__m256i s, __m256i negative) {
    const __m256i offset = _mm256_add_epi32(_mm256_set1_epi32(B),
                                            _mm256_and_si256(negative, _mm256_set1_epi32(BN - B)));
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, _mm256_set1_epi32(A)), offset),
                             SHIFT);
}

// The chroma values s = c >> 6 of eight samples, one 32-bit lane each.
KV_AVX2_TARGET inline __m256i Chroma8(const int16_t *c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    return _mm256_srai_epi32(_mm256_cvtepi16_epi32(v), 6);
}

// The contributions of eight sample pairs, 32 bits a lane.
struct Lanes32 {
    __m256i blue, green, red;
};
KV_AVX2_TARGET inline Lanes32 Contributions8(const int16_t *cb, const int16_t *cr) {
    const __m256i b = Chroma8(cb), r = Chroma8(cr);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i bBelow = _mm256_cmpgt_epi32(minusOne, b); // b <= -2
    const __m256i rBelow = _mm256_cmpgt_epi32(minusOne, r);
    const __m256i blue = Affine<kBlueA, kBlueB, kBlueBNegative, kBlueShift>(b, bBelow);
    const __m256i cbGreen = Affine<kCbGreenA, kCbGreenB, kCbGreenBNegative, kCbGreenShift>(
        b, _mm256_cmpgt_epi32(b, _mm256_set1_epi32(5)));
    const __m256i rPositive = _mm256_cmpgt_epi32(r, _mm256_setzero_si256());
    const __m256i crGreen =
        Affine<kCrGreenA, kCrGreenB, kCrGreenBNegative, kCrGreenShift>(r, rPositive);
    __m256i red = Affine<kRedA, kRedB, kRedBNegative, kRedShift>(r, rBelow);
    // The held entries: s a nonzero multiple of 125 moves one nearer to zero (-1 above, +1
    // below).
    const __m256i n = _mm256_add_epi32(r, _mm256_set1_epi32(kBias125));
    const __m256i u = _mm256_and_si256(_mm256_mullo_epi32(n, _mm256_set1_epi32(kInverse125)),
                                       _mm256_set1_epi32(0xFFFF));
    const __m256i multiple =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(r, _mm256_setzero_si256()),
                            _mm256_cmpgt_epi32(_mm256_set1_epi32(kMultiples125 + 1), u));
    const __m256i step = _mm256_or_si256(rPositive, _mm256_set1_epi32(1)); // -1 or +1
    red = _mm256_add_epi32(red, _mm256_and_si256(multiple, step));
    return {blue, _mm256_add_epi32(cbGreen, crGreen), red};
}

// Sixteen 32-bit lanes (a then b) narrowed to 16 bits in order (every value fits).
KV_AVX2_TARGET inline void Store16(int16_t *p, __m256i a, __m256i b) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), packed);
}

} // namespace

KV_AVX2_TARGET void ChromaContributionsAvx2(const int16_t *cb, const int16_t *cr, int n,
                                            int16_t *blue, int16_t *green, int16_t *red) {
    for (int i = 0; i < n; i += 16) {
        const Lanes32 a = Contributions8(cb + i, cr + i);
        const Lanes32 b = Contributions8(cb + i + 8, cr + i + 8);
        Store16(blue + i, a.blue, b.blue);
        Store16(green + i, a.green, b.green);
        Store16(red + i, a.red, b.red);
    }
}

} // namespace kivo::codec

#endif
