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
// result is each entry exactly. s * A is one multiply-add of 16-bit pairs, s * A1 + (64 s) * A2
// with A = A1 + 64 A2 (64 s still fits 16 bits).
struct Form {
    int16_t a1, a2; // A = a1 + 64 * a2
    int b, bBelow;  // B for entries at or above zero, and below
    int shift;      // k
};
// Cb, blue part (f = 1.77): below zero from s = -2 on.
constexpr Form kBlue{59, 7249, 524288, 532211, 13};
// Cb, green part (f = -0.3437): below zero from s = 6 on.
constexpr Form kCbGreen{1, -88, 32768, 33274, 9};
// Cr, green part (f = -0.7143): below zero from s = 1 on.
constexpr Form kCrGreen{9, -183, 28, 483, 9};
// Cr, red part (f = 1.402): below zero from s = -2 on; the entries at s = +-125, +-250, +-375
// and +-500 are then moved one nearer to zero.
constexpr Form kRed{19, 2871, 262144, 266234, 12};
// Divisibility of s by 125: n = s + 625 is in 113..1136, and for odd d a number n below 2^16
// is a multiple of d exactly when (n * d^-1) mod 2^16 <= (2^16 - 1) / d.
constexpr int16_t kInverse125 = 30933; // 125^-1 mod 2^16
constexpr int16_t kMultiples125 = 524; // (2^16 - 1) / 125
constexpr int16_t kBias125 = 625;      // a multiple of 125 that makes n positive

// The chroma values of sixteen samples as (s, 64 s) pairs, samples 0-3 and 8-11 in lo and
// 4-7 and 12-15 in hi (the order that packing the 32-bit results back undoes).
struct Pairs {
    __m256i s;      // s = c >> 6, one 16-bit lane a sample
    __m256i lo, hi; // the pairs
};
KV_AVX2_TARGET inline Pairs PairsOf(const int16_t *c) {
    const __m256i s =
        _mm256_srai_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(c)), 6);
    const __m256i t = _mm256_slli_epi16(s, 6);
    return {s, _mm256_unpacklo_epi16(s, t), _mm256_unpackhi_epi16(s, t)};
}

// floor((s * A + B) / 2^k) of the eight (s, 64 s) pairs, a the (A1, A2) pair of the form and
// below the 32-bit mask of the samples whose entries lie below zero.
KV_AVX2_TARGET inline __m256i Half(const Form &f, __m256i a, __m256i pairs, __m256i below) {
    const __m256i offset = _mm256_add_epi32(
        _mm256_set1_epi32(f.b), _mm256_and_si256(below, _mm256_set1_epi32(f.bBelow - f.b)));
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, a), offset), f.shift);
}

// One form over sixteen samples; below is the 16-bit mask of the samples whose entries lie
// below zero. Results in 16 bits, in sample order (every entry fits).
KV_AVX2_TARGET inline __m256i Apply(const Form &f, const Pairs &p, __m256i below) {
    const __m256i a =
        _mm256_set1_epi32(int(uint32_t(uint16_t(f.a1)) | uint32_t(uint16_t(f.a2)) << 16));
    return _mm256_packs_epi32(Half(f, a, p.lo, _mm256_unpacklo_epi16(below, below)),
                              Half(f, a, p.hi, _mm256_unpackhi_epi16(below, below)));
}

} // namespace

KV_AVX2_TARGET void ChromaContributionsAvx2(const int16_t *cb, const int16_t *cr, int n,
                                            int16_t *blue, int16_t *green, int16_t *red) {
    const __m256i minusOne = _mm256_set1_epi16(-1), zero = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 16) {
        const Pairs b = PairsOf(cb + i), r = PairsOf(cr + i);
        const __m256i rPositive = _mm256_cmpgt_epi16(r.s, zero);
        const __m256i vBlue = Apply(kBlue, b, _mm256_cmpgt_epi16(minusOne, b.s));
        const __m256i vCbGreen = Apply(kCbGreen, b, _mm256_cmpgt_epi16(b.s, _mm256_set1_epi16(5)));
        const __m256i vCrGreen = Apply(kCrGreen, r, rPositive);
        __m256i vRed = Apply(kRed, r, _mm256_cmpgt_epi16(minusOne, r.s));
        // The held entries: s a nonzero multiple of 125 moves one nearer to zero (-1 above,
        // +1 below).
        const __m256i u = _mm256_mullo_epi16(_mm256_add_epi16(r.s, _mm256_set1_epi16(kBias125)),
                                             _mm256_set1_epi16(kInverse125));
        const __m256i multiple = _mm256_andnot_si256(
            _mm256_cmpeq_epi16(r.s, zero),
            _mm256_cmpeq_epi16(_mm256_min_epu16(u, _mm256_set1_epi16(kMultiples125)), u));
        const __m256i step = _mm256_or_si256(rPositive, _mm256_set1_epi16(1)); // -1 or +1
        vRed = _mm256_add_epi16(vRed, _mm256_and_si256(multiple, step));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(blue + i), vBlue);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(green + i),
                            _mm256_add_epi16(vCbGreen, vCrGreen));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(red + i), vRed);
    }
}

} // namespace kivo::codec

#endif
