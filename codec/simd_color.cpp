#include "codec/simd_color.h"

#include "codec/forward.h"

#include "codec/simd_sse2.h"

#if KV_CODEC_SSE2

namespace kivo::codec {

namespace {

using namespace sse2;

// The Y, Cb and Cr parts of one pixel summed over its three components: one 8-byte entry per
// component, added as four 16-bit lanes (y, cb, cr, 0). The 16-bit lane sums wrap exactly as
// the plain kernel's conversions to int16_t do.
template <int BPP, int ADD = 5>
inline V Parts(const ForwardColorTables &t, const uint8_t *row, int i) {
    const Bgr p = LoadPixel<BPP>(row, i, ADD);
    return _mm_add_epi16(_mm_add_epi16(Load64(&t.blue[p.b]), Load64(&t.green[p.g])),
                         Load64(&t.red[p.r]));
}

// Parts of pixels i and i + 1 in one register: lanes 0..3 the first, 4..7 the second.
template <int BPP, int ADD = 5>
inline V PairParts(const ForwardColorTables &t, const uint8_t *row, int i) {
    return _mm_unpacklo_epi64(Parts<BPP, ADD>(t, row, i), Parts<BPP, ADD>(t, row, i + 1));
}

// One row of 16 pixels for 2 x 1 sampling: the Y of pixels 0..7 and 8..15 go to left and
// right; cb and cr receive the eight chroma samples, each the sum of a pixel pair's parts.
// The eight pair registers are transposed so that each part of the even and of the odd pixels
// fills one register.
template <int BPP>
inline void Row2x1(const ForwardColorTables &t, const uint8_t *row, int16_t *left, int16_t *right,
                   V *cb, V *cr) {
    V r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = PairParts<BPP>(t, row, 2 * i);
    Transpose(r);
    // r[0], r[1], r[2]: y, cb, cr of the even pixels; r[4], r[5], r[6]: of the odd ones.
    Store(left, _mm_unpacklo_epi16(r[0], r[4]));
    Store(right, _mm_unpackhi_epi16(r[0], r[4]));
    *cb = _mm_add_epi16(r[1], r[5]);
    *cr = _mm_add_epi16(r[2], r[6]);
}

template <int BPP> void Convert1x1(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    const ForwardColorTables &t = ForwardColors();
    for (int y = 0; y < 8; ++y) {
        const uint8_t *row = rows[y];
        const V p01 = PairParts<BPP>(t, row, 0), p23 = PairParts<BPP>(t, row, 2);
        const V p45 = PairParts<BPP>(t, row, 4), p67 = PairParts<BPP>(t, row, 6);
        // Two interleaving rounds gather each part of the eight pixels in order.
        const V a = _mm_unpacklo_epi16(p01, p23), b = _mm_unpackhi_epi16(p01, p23);
        const V c = _mm_unpacklo_epi16(p45, p67), d = _mm_unpackhi_epi16(p45, p67);
        const V ycb03 = _mm_unpacklo_epi16(a, b), cr03 = _mm_unpackhi_epi16(a, b);
        const V ycb47 = _mm_unpacklo_epi16(c, d), cr47 = _mm_unpackhi_epi16(c, d);
        const V cb = _mm_unpackhi_epi64(ycb03, ycb47), cr = _mm_unpacklo_epi64(cr03, cr47);
        Store(blocks[0] + 8 * y, _mm_unpacklo_epi64(ycb03, ycb47));
        // One pixel counted twice gives the full-scale chroma sample.
        Store(blocks[1] + 8 * y, _mm_add_epi16(cb, cb));
        Store(blocks[2] + 8 * y, _mm_add_epi16(cr, cr));
    }
}

// Grey: the luminance parts alone, 5-bit fields widened without the added 5 (as ConvertGrey).
template <int BPP> void ConvertGrey(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    const ForwardColorTables &t = ForwardColors();
    for (int y = 0; y < 8; ++y) {
        const uint8_t *row = rows[y];
        const V p01 = PairParts<BPP, 0>(t, row, 0), p23 = PairParts<BPP, 0>(t, row, 2);
        const V p45 = PairParts<BPP, 0>(t, row, 4), p67 = PairParts<BPP, 0>(t, row, 6);
        const V a = _mm_unpacklo_epi16(p01, p23), b = _mm_unpackhi_epi16(p01, p23);
        const V c = _mm_unpacklo_epi16(p45, p67), d = _mm_unpackhi_epi16(p45, p67);
        Store(blocks[0] + 8 * y,
              _mm_unpacklo_epi64(_mm_unpacklo_epi16(a, b), _mm_unpacklo_epi16(c, d)));
    }
}

template <int BPP> void Convert2x1(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    const ForwardColorTables &t = ForwardColors();
    for (int y = 0; y < 8; ++y) {
        V cb, cr;
        Row2x1<BPP>(t, rows[y], blocks[0] + 8 * y, blocks[1] + 8 * y, &cb, &cr);
        Store(blocks[2] + 8 * y, cb);
        Store(blocks[3] + 8 * y, cr);
    }
}

template <int BPP> void Convert2x2(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    const ForwardColorTables &t = ForwardColors();
    const V one = _mm_set1_epi16(1);
    for (int y = 0; y < 16; y += 2) {
        const int b = y < 8 ? 0 : 2;
        V cb0, cr0, cb1, cr1;
        Row2x1<BPP>(t, rows[y], blocks[b] + 8 * (y & 7), blocks[b + 1] + 8 * (y & 7), &cb0, &cr0);
        Row2x1<BPP>(t, rows[y + 1], blocks[b] + 8 * ((y + 1) & 7),
                    blocks[b + 1] + 8 * ((y + 1) & 7), &cb1, &cr1);
        // The average of two rows' samples, rounded up at one half: the sums stay well inside
        // 16 bits (each sample is at most 2 * 8164 in magnitude), so no lane overflows.
        Store(blocks[4] + 4 * y, _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(cb0, cb1), one), 1));
        Store(blocks[5] + 4 * y, _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(cr0, cr1), one), 1));
    }
}

} // namespace

void ConvertMcu1x1Vector(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<Convert1x1<2>, Convert1x1<3>, Convert1x1<4>>(rows, bpp, blocks);
}
void ConvertMcuGreyVector(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchGreyMcu<ConvertGrey<1>, ConvertGrey<2>, ConvertGrey<3>, ConvertGrey<4>>(rows, bpp,
                                                                                    blocks);
}
void ConvertMcu2x1Vector(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<Convert2x1<2>, Convert2x1<3>, Convert2x1<4>>(rows, bpp, blocks);
}
void ConvertMcu2x2Vector(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<Convert2x2<2>, Convert2x2<3>, Convert2x2<4>>(rows, bpp, blocks);
}

} // namespace kivo::codec

#else // plain fallbacks

namespace kivo::codec {

void ConvertMcu1x1Vector(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    ConvertMcu1x1(rows, bpp, blocks);
}
void ConvertMcuGreyVector(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    ConvertMcuGrey(rows, bpp, blocks);
}
void ConvertMcu2x1Vector(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    ConvertMcu2x1(rows, bpp, blocks);
}
void ConvertMcu2x2Vector(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    ConvertMcu2x2(rows, bpp, blocks);
}

} // namespace kivo::codec

#endif
