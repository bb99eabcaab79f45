#include "codec/avx2_color.h"

#include "codec/cpu_features.h"

#if KV_CODEC_AVX2

#include <immintrin.h>

namespace kivo::codec {

namespace {

using Y = __m256i;

// One colour part as arithmetic: for a component value v with d = v - 128 and a = |d|
// (0..128), the table entry trunc(c * d) (c the coefficient times 128 or 64) is
// sign(d) * (i * a + ((a * m) >> 16)). The pair (i, m) of each part was chosen so that this
// equals the table entry for every a, the entries adjusted at v = 3 and 253 included (red and
// green Y, where m is slightly below the exact fraction). The test holds every entry of the
// tables against it.
struct PartCoef {
    int16_t i;  // whole part of |c|
    uint16_t m; // fraction of |c| in units of 1 / 65536, as tuned for the exact results
};
constexpr PartCoef kRedY{38, 17822};    // 0.299 * 128 = 38.272
constexpr PartCoef kGreenY{75, 8908};   // 0.587 * 128 = 75.136
constexpr PartCoef kBlueY{14, 38798};   // 0.114 * 128 = 14.592
constexpr PartCoef kRedCb{10, 53478};   // -0.169 * 64 = -10.816 (negated)
constexpr PartCoef kGreenCb{21, 14564}; // -0.3316 * 64 = -21.2224 (negated)
constexpr PartCoef kGreenCr{26, 51795}; // -0.4186 * 64 = -26.7904 (negated)
constexpr PartCoef kBlueCr{5, 13312};   // -0.0813 * 64 = -5.2032 (negated)
// Blue Cb and red Cr are 0.5 * 64 = 32 exactly: d << 5.

KV_AVX2_TARGET inline Y Part(Y a, Y d, PartCoef c) {
    const Y m = _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_set1_epi16(c.i)),
                                 _mm256_mulhi_epu16(a, _mm256_set1_epi16(int16_t(c.m))));
    return _mm256_sign_epi16(m, d); // negated for d < 0; a = 0 gives 0 either way
}

// Blue, green and red values of 16 pixels, one per 16-bit lane.
struct Planes {
    Y b, g, r;
};
// The summed parts of 16 pixels: Y, and Cb and Cr at half scale. The 16-bit lane sums wrap
// exactly as the plain kernel's conversions to int16_t do.
struct Parts {
    Y y, cb, cr;
};

// d = v - 128 and a = |d| of one component.
struct Centred {
    Y d, a;
};
KV_AVX2_TARGET inline Centred Centre(Y v) {
    const Y d = _mm256_sub_epi16(v, _mm256_set1_epi16(128));
    return {d, _mm256_abs_epi16(d)};
}

KV_AVX2_TARGET inline Y Luma(const Planes &p) {
    const Centred b = Centre(p.b), g = Centre(p.g), r = Centre(p.r);
    return _mm256_add_epi16(_mm256_add_epi16(Part(r.a, r.d, kRedY), Part(g.a, g.d, kGreenY)),
                            Part(b.a, b.d, kBlueY));
}

KV_AVX2_TARGET inline Parts AllParts(const Planes &p) {
    const Centred b = Centre(p.b), g = Centre(p.g), r = Centre(p.r);
    Parts o;
    o.y = Luma(p);
    o.cb = _mm256_sub_epi16(_mm256_sub_epi16(_mm256_slli_epi16(b.d, 5), Part(r.a, r.d, kRedCb)),
                            Part(g.a, g.d, kGreenCb));
    o.cr = _mm256_sub_epi16(_mm256_sub_epi16(_mm256_slli_epi16(r.d, 5), Part(g.a, g.d, kGreenCr)),
                            Part(b.a, b.d, kBlueCr));
    return o;
}

// Byte-shuffle controls that gather component c (0 blue, 1 green, 2 red) of pixels 0..15 of a
// row of 3- or 4-byte pixels from its 16-byte chunk k: [bpp - 3][c][k]; 0x80 clears the byte.
struct GatherMasks {
    alignas(16) uint8_t m[2][3][4][16];
};
constexpr GatherMasks MakeGatherMasks() {
    GatherMasks g{};
    for (int bpp = 3; bpp <= 4; ++bpp)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k)
                for (int pos = 0; pos < 16; ++pos) {
                    const int src = pos * bpp + c;
                    g.m[bpp - 3][c][k][pos] = uint8_t(src / 16 == k ? src % 16 : 0x80);
                }
    return g;
}
constexpr GatherMasks kGather = MakeGatherMasks();

// Component c of the pixels held in n chunks, one byte per pixel.
template <int BPP> KV_AVX2_TARGET inline __m128i Gather(const __m128i *chunks, int n, int c) {
    __m128i x = _mm_setzero_si128();
    for (int k = 0; k < n; ++k)
        x = _mm_or_si128(
            x, _mm_shuffle_epi8(chunks[k], _mm_load_si128(reinterpret_cast<const __m128i *>(
                                               kGather.m[BPP - 3][c][k]))));
    return x;
}

// 5-bit fields of 16 words widened as v * 8 + add.
KV_AVX2_TARGET inline Y Field(Y v, Y add) {
    return _mm256_add_epi16(_mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(31)), 3), add);
}
template <int ADD> KV_AVX2_TARGET inline Planes Fields(Y w) {
    const Y add = _mm256_set1_epi16(ADD);
    return {Field(w, add), Field(_mm256_srli_epi16(w, 5), add),
            Field(_mm256_srli_epi16(w, 10), add)};
}

// Byte-shuffle controls for 16 pixels of 3 bytes held as two 128-bit halves, each starting at
// its first pixel (pixels 0..7 and 8..15): the low register half bytes 0..15 of the eight
// pixels, the high one bytes 8..23. [0] and [1] gather from the low and the high register
// blue into bytes 0..7 and green into 8..15, [2] and [3] red into bytes 0..7; 0x80 clears.
struct Gather24Masks {
    alignas(16) uint8_t m[4][16];
};
constexpr Gather24Masks MakeGather24Masks() {
    Gather24Masks g{};
    for (int q = 0; q < 16; ++q) {
        const int pixel = q % 8;
        const int bg = 3 * pixel + q / 8, r = 3 * pixel + 2;
        g.m[0][q] = uint8_t(bg < 16 ? bg : 0x80);
        g.m[1][q] = uint8_t(bg >= 16 ? bg - 8 : 0x80);
        g.m[2][q] = uint8_t(q < 8 && r < 16 ? r : 0x80);
        g.m[3][q] = uint8_t(q < 8 && r >= 16 ? r - 8 : 0x80);
    }
    return g;
}
constexpr Gather24Masks kGather24 = MakeGather24Masks();

KV_AVX2_TARGET inline Y Control24(int i) {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i *>(kGather24.m[i])));
}
KV_AVX2_TARGET inline Y Load2x128(const uint8_t *low, const uint8_t *high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
}

// Pixels 0..15 of one row.
template <int BPP, int ADD> KV_AVX2_TARGET inline Planes Load16(const uint8_t *row) {
    if constexpr (BPP == 1) {
        // Grey levels: each is all three components of its pixel.
        const Y v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row)));
        return {v, v, v};
    } else if constexpr (BPP == 2) {
        return Fields<ADD>(_mm256_loadu_si256(reinterpret_cast<const Y *>(row)));
    } else if constexpr (BPP == 3) {
        // Two overlapping loads per half cover each half's 24 bytes; within each half the
        // shuffles put blue and green, or red, of its eight pixels side by side, and widening
        // against zero gives the pixels in order across the 16 lanes.
        const Y a = Load2x128(row, row + 24), b = Load2x128(row + 8, row + 32);
        const Y bg = _mm256_or_si256(_mm256_shuffle_epi8(a, Control24(0)),
                                     _mm256_shuffle_epi8(b, Control24(1)));
        const Y r = _mm256_or_si256(_mm256_shuffle_epi8(a, Control24(2)),
                                    _mm256_shuffle_epi8(b, Control24(3)));
        const Y zero = _mm256_setzero_si256();
        return {_mm256_unpacklo_epi8(bg, zero), _mm256_unpackhi_epi8(bg, zero),
                _mm256_unpacklo_epi8(r, zero)};
    } else {
        __m128i chunks[BPP];
        for (int k = 0; k < BPP; ++k)
            chunks[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 16 * k));
        return {_mm256_cvtepu8_epi16(Gather<BPP>(chunks, BPP, 0)),
                _mm256_cvtepu8_epi16(Gather<BPP>(chunks, BPP, 1)),
                _mm256_cvtepu8_epi16(Gather<BPP>(chunks, BPP, 2))};
    }
}

// The two chunks that hold pixels 0..7 of a row of 3- or 4-byte pixels, read exactly.
template <int BPP> KV_AVX2_TARGET inline void Chunks8(const uint8_t *row, __m128i *c) {
    c[0] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
    c[1] = BPP == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 16))
                    : _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 16));
}
// Component c of pixels 0..7 of two rows' chunks as 16 lanes.
template <int BPP> KV_AVX2_TARGET inline Y Plane8x2(const __m128i *c0, const __m128i *c1, int c) {
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Gather<BPP>(c0, 2, c), Gather<BPP>(c1, 2, c)));
}

// Pixels 0..7 of two rows: lanes 0..7 from the first, 8..15 from the second. Reads exactly the
// eight pixels of each row.
template <int BPP, int ADD>
KV_AVX2_TARGET inline Planes Load8x2(const uint8_t *row0, const uint8_t *row1) {
    if constexpr (BPP == 1) {
        const Y v = _mm256_cvtepu8_epi16(
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row0)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row1))));
        return {v, v, v};
    } else if constexpr (BPP == 2) {
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row0));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row1));
        return Fields<ADD>(_mm256_inserti128_si256(_mm256_castsi128_si256(w0), w1, 1));
    } else {
        __m128i c0[2], c1[2];
        Chunks8<BPP>(row0, c0);
        Chunks8<BPP>(row1, c1);
        return {Plane8x2<BPP>(c0, c1, 0), Plane8x2<BPP>(c0, c1, 1), Plane8x2<BPP>(c0, c1, 2)};
    }
}

KV_AVX2_TARGET inline void StoreHalves(int16_t *low, int16_t *high, Y v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(low), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(high), _mm256_extracti128_si256(v, 1));
}
KV_AVX2_TARGET inline void Store(int16_t *p, Y v) {
    _mm256_storeu_si256(reinterpret_cast<Y *>(p), v);
}

// The eight chroma samples of a 16-pixel row for 2 x 1 sampling, each the sum of a pixel
// pair's parts: lanes 0..7 Cb, 8..15 Cr. The horizontal add works within each 128-bit half
// (Cb pairs 0..3, Cr pairs 0..3 | Cb pairs 4..7, Cr pairs 4..7); the 64-bit quarters are then
// put in order.
KV_AVX2_TARGET inline Y PairChroma(const Parts &p) {
    return _mm256_permute4x64_epi64(_mm256_hadd_epi16(p.cb, p.cr), 0xD8);
}

// Grey: two rows of eight luminance samples per step; rows y and y + 1 of a block are
// adjacent, so one store fills both.
template <int BPP> KV_AVX2_TARGET void Grey(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    for (int y = 0; y < 8; y += 2)
        Store(blocks[0] + 8 * y, Luma(Load8x2<BPP, 0>(rows[y], rows[y + 1])));
}

template <int BPP> KV_AVX2_TARGET void Full(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    for (int y = 0; y < 8; y += 2) {
        const Parts p = AllParts(Load8x2<BPP, 5>(rows[y], rows[y + 1]));
        Store(blocks[0] + 8 * y, p.y);
        // One pixel counted twice gives the full-scale chroma sample.
        Store(blocks[1] + 8 * y, _mm256_add_epi16(p.cb, p.cb));
        Store(blocks[2] + 8 * y, _mm256_add_epi16(p.cr, p.cr));
    }
}

template <int BPP> KV_AVX2_TARGET void Half(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    for (int y = 0; y < 8; ++y) {
        const Parts p = AllParts(Load16<BPP, 5>(rows[y]));
        StoreHalves(blocks[0] + 8 * y, blocks[1] + 8 * y, p.y);
        StoreHalves(blocks[2] + 8 * y, blocks[3] + 8 * y, PairChroma(p));
    }
}

template <int BPP> KV_AVX2_TARGET void Quarter(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    const Y one = _mm256_set1_epi16(1);
    for (int y = 0; y < 16; y += 2) {
        const int b = y < 8 ? 0 : 2, r = y & 7;
        const Parts p0 = AllParts(Load16<BPP, 5>(rows[y]));
        const Parts p1 = AllParts(Load16<BPP, 5>(rows[y + 1]));
        StoreHalves(blocks[b] + 8 * r, blocks[b + 1] + 8 * r, p0.y);
        StoreHalves(blocks[b] + 8 * (r + 1), blocks[b + 1] + 8 * (r + 1), p1.y);
        // The average of two rows' samples, rounded up at one half; the sums stay inside 16
        // bits (each sample is at most 2 * 8164 in magnitude).
        const Y sum = _mm256_add_epi16(_mm256_add_epi16(PairChroma(p0), PairChroma(p1)), one);
        StoreHalves(blocks[4] + 4 * y, blocks[5] + 4 * y, _mm256_srai_epi16(sum, 1));
    }
}

// Two grey MCUs side by side: one 16-pixel row gives a row of each.
template <int BPP> KV_AVX2_TARGET void GreyPair(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    for (int y = 0; y < 8; ++y)
        StoreHalves(blocks[0] + 8 * y, blocks[1] + 8 * y, Luma(Load16<BPP, 0>(rows[y])));
}

// Two 1 x 1 colour MCUs side by side.
template <int BPP> KV_AVX2_TARGET void FullPair(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    for (int y = 0; y < 8; ++y) {
        const Parts p = AllParts(Load16<BPP, 5>(rows[y]));
        StoreHalves(blocks[0] + 8 * y, blocks[3] + 8 * y, p.y);
        StoreHalves(blocks[1] + 8 * y, blocks[4] + 8 * y, _mm256_add_epi16(p.cb, p.cb));
        StoreHalves(blocks[2] + 8 * y, blocks[5] + 8 * y, _mm256_add_epi16(p.cr, p.cr));
    }
}

} // namespace

void ConvertMcuPairGreyAvx2(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchGreyMcu<GreyPair<1>, GreyPair<2>, GreyPair<3>, GreyPair<4>>(rows, bpp, blocks);
}
void ConvertMcuPair1x1Avx2(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<FullPair<2>, FullPair<3>, FullPair<4>>(rows, bpp, blocks);
}

void ConvertMcuGreyAvx2(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchGreyMcu<Grey<1>, Grey<2>, Grey<3>, Grey<4>>(rows, bpp, blocks);
}
void ConvertMcu1x1Avx2(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<Full<2>, Full<3>, Full<4>>(rows, bpp, blocks);
}
void ConvertMcu2x1Avx2(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<Half<2>, Half<3>, Half<4>>(rows, bpp, blocks);
}
void ConvertMcu2x2Avx2(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<Quarter<2>, Quarter<3>, Quarter<4>>(rows, bpp, blocks);
}

KV_AVX2_TARGET void ColorPartsAvx2(ForwardColorTables *out) {
    // One component at a time through the full conversion's sums: with the other two
    // components at 128 their parts are 0, so each sum is the one component's part.
    alignas(32) int16_t y[16], cb[16], cr[16];
    ColorPart *tables[3] = {out->blue, out->green, out->red};
    for (int comp = 0; comp < 3; ++comp) {
        for (int v0 = 0; v0 < 256; v0 += 16) {
            const Y v = _mm256_add_epi16(
                _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                _mm256_set1_epi16(int16_t(v0)));
            const Y mid = _mm256_set1_epi16(128);
            const Planes p{comp == 0 ? v : mid, comp == 1 ? v : mid, comp == 2 ? v : mid};
            const Parts s = AllParts(p);
            Store(y, s.y);
            Store(cb, s.cb);
            Store(cr, s.cr);
            for (int i = 0; i < 16; ++i)
                tables[comp][v0 + i] = ColorPart{y[i], cb[i], cr[i], 0};
        }
    }
}

} // namespace kivo::codec

#endif
