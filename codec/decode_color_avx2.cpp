#include "codec/decode_color_avx2.h"

#include "codec/cpu_features.h"

#if KV_CODEC_AVX2

#include <immintrin.h>

namespace kivo::codec {

namespace {

// The table entries are trunc(off + f * 32 * s) of the signed 10-bit chroma value s = c >> 6
// (inverse.cpp), which equal the exact rational values truncated, and are computed here from
// s exactly. Three parts have slopes 32 f = K + M / D with a small M s: 56.64 = 56 + 16 / 25,
// -10.9984 = -11 + 1 / 625 and 44.864 = 45 - 17 / 125. Such a part is
// C + K s + floor((M s + offset) / D), the offset chosen by where s lies (truncation rounds
// up below zero), all in 16 bits: M s + offset plus a multiple of D stays within 0..32767,
// and the division by D is a high multiply by R and a shift by E, exact for every n there.
// The green part of Cr (32 f = -22.8576 = -23 + 89 / 625, whose 89 s does not fit) is
// floor((s * A + B) / 2^k) in 32 bits, one B for the values at or above zero and another
// below, s * A as one multiply-add of 16-bit pairs s * A1 + (64 s) * A2 with A = A1 + 64 A2.
// Every constant was checked against every table entry.
struct Form {
    int16_t a1, a2; // A = a1 + 64 * a2
    int b, bBelow;  // B for entries at or above zero, and below
    int shift;      // k
};
// Cr, green part (f = -0.7143): below zero from s = 1 on.
constexpr Form kCrGreen{9, -183, 28, 483, 9};

// floor(n / D) for 0 <= n <= 32767: the high half of n * R (unsigned), shifted right by E.
template <uint16_t R, int E> KV_AVX2_TARGET inline __m256i Divide(__m256i n) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(n, _mm256_set1_epi16(int16_t(R))), E);
}

// Cb, blue part: 64 + 56 s + floor((16 s + offset) / 25), offset 24 below zero (s <= -2) and
// 0 from s = -1 on; 16 s + offset + 8200 (328 * 25) lies in 8..16376.
KV_AVX2_TARGET inline __m256i BluePart(__m256i s) {
    const __m256i below = _mm256_cmpgt_epi16(_mm256_set1_epi16(-1), s);
    const __m256i n =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(s, 4), _mm256_set1_epi16(8200)),
                         _mm256_and_si256(below, _mm256_set1_epi16(24)));
    return _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_set1_epi16(56)), Divide<41944, 4>(n)),
        _mm256_set1_epi16(64 - 328));
}

// Cb, green part: 64 - 11 s + floor((s + offset) / 625), offset 624 below zero (s >= 6), else
// 0; s + offset + 625 lies in 113..1760.
KV_AVX2_TARGET inline __m256i CbGreenPart(__m256i s) {
    const __m256i below = _mm256_cmpgt_epi16(s, _mm256_set1_epi16(5));
    const __m256i n = _mm256_add_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(625)),
                                       _mm256_and_si256(below, _mm256_set1_epi16(624)));
    return _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_set1_epi16(-11)), Divide<53688, 9>(n)),
        _mm256_set1_epi16(64 - 1));
}

// Cr, red part: 64 + 45 s + floor((-17 s + offset) / 125). The entries at s = +-125, +-250,
// +-375 and +-500, whose exact values are whole, are held one nearer to zero, so that from
// s = 1 on every entry is the ceiling less one (offset -1), below zero (s <= -2) the floor
// plus one (offset 125), and at s = 0 and -1 the floor (offset 0); -17 s + offset + 8750
// (70 * 125) lies in 62..17579.
KV_AVX2_TARGET inline __m256i RedPart(__m256i s) {
    const __m256i above = _mm256_cmpgt_epi16(s, _mm256_setzero_si256()); // -1 where s >= 1
    const __m256i below = _mm256_cmpgt_epi16(_mm256_set1_epi16(-1), s);
    const __m256i offset = _mm256_add_epi16(above, _mm256_and_si256(below, _mm256_set1_epi16(125)));
    const __m256i n = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_set1_epi16(-17)), _mm256_set1_epi16(8750)),
        offset);
    return _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_set1_epi16(45)), Divide<33555, 6>(n)),
        _mm256_set1_epi16(64 - 70));
}

// The chroma values of sixteen samples as (s, 64 s) pairs, samples 0-3 and 8-11 in lo and
// 4-7 and 12-15 in hi (the order that packing the 32-bit results back undoes).
struct Pairs {
    __m256i s;      // s = c >> 6, one 16-bit lane a sample
    __m256i lo, hi; // the pairs
};
KV_AVX2_TARGET inline Pairs PairsOf(__m256i c) {
    const __m256i s = _mm256_srai_epi16(c, 6);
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

// The chroma contributions of sixteen sample pairs, one 16-bit lane each.
struct Chroma16 {
    __m256i blue;  // Cb's blue part
    __m256i green; // Cb's and Cr's green parts together
    __m256i red;   // Cr's red part
};

// The contributions of the sixteen sample pairs in the lanes of cb and cr.
KV_AVX2_TARGET inline Chroma16 Contributions16(__m256i cb, __m256i cr) {
    const __m256i b = _mm256_srai_epi16(cb, 6);
    const Pairs r = PairsOf(cr);
    const __m256i crGreen = Apply(kCrGreen, r, _mm256_cmpgt_epi16(r.s, _mm256_setzero_si256()));
    return {BluePart(b), _mm256_add_epi16(CbGreenPart(b), crGreen), RedPart(r.s)};
}
// The same of the samples cb[0..15], cr[0..15].
KV_AVX2_TARGET inline Chroma16 Contributions16(const int16_t *cb, const int16_t *cr) {
    return Contributions16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(cb)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cr)));
}

KV_AVX2_TARGET inline __m256i Load256(const int16_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
// Row a (eight samples) in the lower half, row b in the upper half.
KV_AVX2_TARGET inline __m256i Load2(const int16_t *a, const int16_t *b) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)), 1);
}

// Byte shuffles that interleave eight 3-byte pixels from the packed channels of one 128-bit
// half: bg holds blue levels 0..7 then green levels 0..7, rr the red levels 0..7 (twice).
// Pixel bytes 0..15 are shuffle(bg, front[0]) | shuffle(rr, front[1]), bytes 16..23 the low
// eight bytes of shuffle(bg, back[0]) | shuffle(rr, back[1]); 0x80 gives a zero byte.
struct Interleave3 {
    alignas(32) uint8_t front[2][32]; // both halves alike, for the 256-bit shuffle
    alignas(32) uint8_t back[2][32];
};
Interleave3 BuildInterleave3() {
    Interleave3 m{};
    for (int half = 0; half < 2; ++half) {
        for (int j = 0; j < 16; ++j) {
            for (int part = 0; part < 2; ++part) {
                const int out = part == 0 ? j : 16 + j; // byte of the 24-byte run
                const int pixel = out / 3, channel = out % 3;
                uint8_t fromBg = 0x80, fromRr = 0x80;
                if (out < 24) {
                    if (channel == 0)
                        fromBg = uint8_t(pixel);
                    else if (channel == 1)
                        fromBg = uint8_t(8 + pixel);
                    else
                        fromRr = uint8_t(pixel);
                }
                uint8_t(*to)[32] = part == 0 ? m.front : m.back;
                to[0][16 * half + j] = fromBg;
                to[1][16 * half + j] = fromRr;
            }
        }
    }
    return m;
}
const Interleave3 kInterleave3 = BuildInterleave3();

KV_AVX2_TARGET inline __m256i Mask(const uint8_t *m) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(m));
}

KV_AVX2_TARGET inline void Store16(uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
KV_AVX2_TARGET inline void Store8(uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}
// Eight 4-byte pixels v at p, the fourth byte of each kept from what p holds.
KV_AVX2_TARGET inline void StoreKeepingFourth(uint8_t *p, __m256i v) {
    auto *q = reinterpret_cast<__m256i *>(p);
    const __m256i keep = _mm256_set1_epi32(int(0xFF000000u));
    _mm256_storeu_si256(q, _mm256_or_si256(v, _mm256_and_si256(_mm256_loadu_si256(q), keep)));
}

// Stores the lower 128-bit half's pixels at p0 and the upper half's at p1, each half holding
// eight pixels of channel levels (blue, green, red: 16-bit lanes, 0..255 once clamped below;
// BPP 3 and 1 take them unclamped below zero, which packing with unsigned saturation clamps),
// in the packing of BPP bytes exactly as PutPixel stores them.
template <int BPP>
KV_AVX2_TARGET inline void StorePixels(uint8_t *p0, uint8_t *p1, __m256i blue, __m256i green,
                                       __m256i red) {
    if constexpr (BPP == 1) {
        const __m256i g = _mm256_packus_epi16(green, green);
        Store8(p0, _mm256_castsi256_si128(g));
        Store8(p1, _mm256_extracti128_si256(g, 1));
    } else if constexpr (BPP == 2) {
        const __m256i w =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(red, 3), 10),
                                            _mm256_slli_epi16(_mm256_srli_epi16(green, 3), 5)),
                            _mm256_srli_epi16(blue, 3));
        Store16(p0, _mm256_castsi256_si128(w));
        Store16(p1, _mm256_extracti128_si256(w, 1));
    } else if constexpr (BPP == 3) {
        // Packed to bytes, then interleaved by shuffles within each half: 24 bytes a half,
        // written as exactly 16 + 8, never past the eighth pixel.
        const __m256i bg = _mm256_packus_epi16(blue, green);
        const __m256i rr = _mm256_packus_epi16(red, red);
        const __m256i front = _mm256_or_si256(_mm256_shuffle_epi8(bg, Mask(kInterleave3.front[0])),
                                              _mm256_shuffle_epi8(rr, Mask(kInterleave3.front[1])));
        const __m256i back = _mm256_or_si256(_mm256_shuffle_epi8(bg, Mask(kInterleave3.back[0])),
                                             _mm256_shuffle_epi8(rr, Mask(kInterleave3.back[1])));
        Store16(p0, _mm256_castsi256_si128(front));
        Store8(p0 + 16, _mm256_castsi256_si128(back));
        Store16(p1, _mm256_extracti128_si256(front, 1));
        Store8(p1 + 16, _mm256_extracti128_si256(back, 1));
    } else {
        // Blue, green, red, 0 as one 32-bit lane per pixel; the fourth byte of each pixel is
        // the caller's and stays.
        const __m256i bg = _mm256_or_si256(blue, _mm256_slli_epi16(green, 8));
        const __m256i lo = _mm256_unpacklo_epi16(bg, red), hi = _mm256_unpackhi_epi16(bg, red);
        StoreKeepingFourth(p0, _mm256_permute2x128_si256(lo, hi, 0x20));
        StoreKeepingFourth(p1, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}

// One channel's levels from the luminance base and the channel's contributions: sum >> 7 of
// the saturating sum, below zero kept negative for BPP 1 and 3 (their packing with unsigned
// saturation makes it 0), else clamped to 0 here.
template <int BPP> KV_AVX2_TARGET inline __m256i Level(__m256i base, __m256i contribution) {
    const __m256i sum = _mm256_adds_epi16(base, contribution);
    if constexpr (BPP == 1 || BPP == 3)
        return _mm256_srai_epi16(sum, 7);
    else
        return _mm256_srai_epi16(_mm256_max_epi16(sum, _mm256_setzero_si256()), 7);
}

// Sixteen pixels from their luminance samples and chroma contributions: the lower half's
// eight go to p0, the upper half's to p1. Luminance base Y / 2 + 16384 (LumaBase), then one
// saturating sum per channel, exact for every sum below 32768 and 32767 (level 255) above;
// a negative sum is level 0, the rest sum >> 7 (ClampChannel).
template <int BPP>
KV_AVX2_TARGET inline void Pixels16(uint8_t *p0, uint8_t *p1, __m256i luma, const Chroma16 &c) {
    const __m256i base = _mm256_xor_si256(_mm256_srli_epi16(luma, 1), _mm256_set1_epi16(0x4000));
    StorePixels<BPP>(p0, p1, Level<BPP>(base, c.blue), Level<BPP>(base, c.green),
                     Level<BPP>(base, c.red));
}

// Each chroma lane of two chroma rows (row 2k in the lower half, 2k + 1 in the upper) repeated
// for the two pixels it serves, as sixteen lanes per row: *first for row 2k, *second for 2k + 1.
KV_AVX2_TARGET inline void Spread(__m256i v, __m256i *first, __m256i *second) {
    const __m256i lo = _mm256_unpacklo_epi16(v, v), hi = _mm256_unpackhi_epi16(v, v);
    *first = _mm256_permute2x128_si256(lo, hi, 0x20);
    *second = _mm256_permute2x128_si256(lo, hi, 0x31);
}

// True when both chroma blocks are flat (all 64 samples of each equal, as the inverse
// transform leaves a block with its DC alone, which most chroma blocks of a photograph are):
// the contributions are then the same for every pixel and are computed once.
KV_AVX2_TARGET inline bool FlatChroma(const int16_t *cb, const int16_t *cr) {
    const __m256i b0 = _mm256_set1_epi16(cb[0]), r0 = _mm256_set1_epi16(cr[0]);
    __m256i differ = _mm256_setzero_si256();
    for (int i = 0; i < 64; i += 16)
        differ = _mm256_or_si256(differ, _mm256_or_si256(_mm256_xor_si256(Load256(cb + i), b0),
                                                         _mm256_xor_si256(Load256(cr + i), r0)));
    return _mm256_testz_si256(differ, differ);
}

// An MCU of one luminance block whose chroma contributions are c at every pixel.
template <int BPP>
KV_AVX2_TARGET void Rows1x1Flat(const int16_t *luma, const Chroma16 &c, uint8_t *const *rows) {
    for (int k = 0; k < 4; ++k)
        Pixels16<BPP>(rows[2 * k], rows[2 * k + 1], Load256(luma + 16 * k), c);
}

template <int BPP>
KV_AVX2_TARGET void Rows1x1(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                            uint8_t *const *rows) {
    if (FlatChroma(cb, cr))
        return Rows1x1Flat<BPP>(luma, Contributions16(cb, cr), rows);
    // Sixteen samples of a block are two of its rows.
    for (int k = 0; k < 4; ++k)
        Pixels16<BPP>(rows[2 * k], rows[2 * k + 1], Load256(luma + 16 * k),
                      Contributions16(cb + 16 * k, cr + 16 * k));
}

// Eight pixel rows of 16 pixels from two luminance blocks side by side: row r takes chroma
// row r / rowStep of cb and cr, each sample serving two neighbouring pixels (Rows2Wide of
// inverse.cpp). The chroma rows are converted two at a time and each is spread over its
// pixel rows; with flat chroma every row takes *flat.
template <int BPP>
KV_AVX2_TARGET inline void Rows2Wide(const int16_t *left, const int16_t *right, const int16_t *cb,
                                     const int16_t *cr, uint8_t *const *rows, int rowStep,
                                     const Chroma16 *flat) {
    if (flat) {
        for (int r = 0; r < 8; ++r)
            Pixels16<BPP>(rows[r], rows[r] + 8 * BPP, Load2(left + 8 * r, right + 8 * r), *flat);
        return;
    }
    for (int k = 0; k < 4 / rowStep; ++k) {
        const Chroma16 c = Contributions16(cb + 16 * k, cr + 16 * k);
        Chroma16 wide[2];
        Spread(c.blue, &wide[0].blue, &wide[1].blue);
        Spread(c.green, &wide[0].green, &wide[1].green);
        Spread(c.red, &wide[0].red, &wide[1].red);
        for (int i = 0; i < 2 * rowStep; ++i) {
            const int r = 2 * rowStep * k + i;
            Pixels16<BPP>(rows[r], rows[r] + 8 * BPP, Load2(left + 8 * r, right + 8 * r),
                          wide[i / rowStep]);
        }
    }
}

// Two or four luminance blocks (2 x 1, 2 x 2) whose chroma contributions are c at every pixel.
template <int BPP>
KV_AVX2_TARGET void Rows2x1Flat(const int16_t *luma, const Chroma16 &c, uint8_t *const *rows) {
    Rows2Wide<BPP>(luma, luma + 64, nullptr, nullptr, rows, 1, &c);
}
template <int BPP>
KV_AVX2_TARGET void Rows2x2Flat(const int16_t *luma, const Chroma16 &c, uint8_t *const *rows) {
    Rows2Wide<BPP>(luma, luma + 64, nullptr, nullptr, rows, 2, &c);
    Rows2Wide<BPP>(luma + 128, luma + 192, nullptr, nullptr, rows + 8, 2, &c);
}

template <int BPP>
KV_AVX2_TARGET void Rows2x1(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                            uint8_t *const *rows) {
    if (FlatChroma(cb, cr))
        return Rows2x1Flat<BPP>(luma, Contributions16(cb, cr), rows);
    Rows2Wide<BPP>(luma, luma + 64, cb, cr, rows, 1, nullptr);
}

// 16 rows: the upper two luminance blocks with chroma rows 0..3, each serving two pixel rows,
// then the lower two with chroma rows 4..7.
template <int BPP>
KV_AVX2_TARGET void Rows2x2(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                            uint8_t *const *rows) {
    if (FlatChroma(cb, cr))
        return Rows2x2Flat<BPP>(luma, Contributions16(cb, cr), rows);
    Rows2Wide<BPP>(luma, luma + 64, cb, cr, rows, 2, nullptr);
    Rows2Wide<BPP>(luma + 128, luma + 192, cb + 32, cr + 32, rows + 8, 2, nullptr);
}

using RowsFn = void (*)(const int16_t *, const int16_t *, const int16_t *, uint8_t *const *);
using FlatFn = void (*)(const int16_t *, const Chroma16 &, uint8_t *const *);

// The variant for a pixel size: 1 (grey level alone), 2, 3 or 4 bytes; other sizes as 3.
template <class Fn> inline Fn Pick(int bpp, Fn one, Fn two, Fn three, Fn four) {
    return bpp == 1 ? one : bpp == 2 ? two : bpp == 4 ? four : three;
}

// The contributions of flat chroma blocks of samples cb and cr, in every lane.
KV_AVX2_TARGET inline Chroma16 FlatContributions(int16_t cb, int16_t cr) {
    return Contributions16(_mm256_set1_epi16(cb), _mm256_set1_epi16(cr));
}

} // namespace

KV_AVX2_TARGET void ChromaContributionsAvx2(const int16_t *cb, const int16_t *cr, int n,
                                            int16_t *blue, int16_t *green, int16_t *red) {
    for (int i = 0; i < n; i += 16) {
        const Chroma16 c = Contributions16(cb + i, cr + i);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(blue + i), c.blue);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(green + i), c.green);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(red + i), c.red);
    }
}

void ConvertBack1x1FlatAvx2(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                            int bytesPerPixel) {
    Pick<FlatFn>(bytesPerPixel, Rows1x1Flat<1>, Rows1x1Flat<2>, Rows1x1Flat<3>,
                 Rows1x1Flat<4>)(luma, FlatContributions(cb, cr), rows);
}
void ConvertBack2x1FlatAvx2(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                            int bytesPerPixel) {
    Pick<FlatFn>(bytesPerPixel, Rows2x1Flat<1>, Rows2x1Flat<2>, Rows2x1Flat<3>,
                 Rows2x1Flat<4>)(luma, FlatContributions(cb, cr), rows);
}
void ConvertBack2x2FlatAvx2(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                            int bytesPerPixel) {
    Pick<FlatFn>(bytesPerPixel, Rows2x2Flat<1>, Rows2x2Flat<2>, Rows2x2Flat<3>,
                 Rows2x2Flat<4>)(luma, FlatContributions(cb, cr), rows);
}

void ConvertBack1x1Avx2(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                        uint8_t *const *rows, int bytesPerPixel) {
    Pick<RowsFn>(bytesPerPixel, Rows1x1<1>, Rows1x1<2>, Rows1x1<3>, Rows1x1<4>)(luma, cb, cr, rows);
}
void ConvertBack2x1Avx2(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                        uint8_t *const *rows, int bytesPerPixel) {
    Pick<RowsFn>(bytesPerPixel, Rows2x1<1>, Rows2x1<2>, Rows2x1<3>, Rows2x1<4>)(luma, cb, cr, rows);
}
void ConvertBack2x2Avx2(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                        uint8_t *const *rows, int bytesPerPixel) {
    Pick<RowsFn>(bytesPerPixel, Rows2x2<1>, Rows2x2<2>, Rows2x2<3>, Rows2x2<4>)(luma, cb, cr, rows);
}

} // namespace kivo::codec

#endif
