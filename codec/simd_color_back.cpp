#include "codec/simd_color_back.h"

#include "codec/cpu_features.h"
#include "codec/decode_color_avx2.h"
#include "codec/inverse.h"

#include <cstring>

#include "codec/simd_sse2.h"

#if KV_CODEC_SSE2

namespace kivo::codec {

namespace {

using namespace sse2;

// The chroma contributions of eight chroma samples, one 16-bit lane each.
struct ChromaLanes {
    V blue;  // Cb's blue part
    V green; // Cb's and Cr's green parts together
    V red;   // Cr's red part
};

// The entries of one table for eight chroma samples, split into the first and second parts
// (one 16-bit lane per sample each). Each 4-byte entry is loaded into a register of its own
// and the eight are interleaved there: values gathered through a small array would be read
// back before the stores to it could be forwarded, which stalls.
inline void Entries(const ChromaPair *table, const int16_t *c, V *first, V *second) {
    auto entry = [&](int i) {
        int32_t word;
        std::memcpy(&word, &table[(c[i] >> 6) & 1023], sizeof word);
        return _mm_cvtsi32_si128(word);
    };
    const V e03 = _mm_unpacklo_epi64(_mm_unpacklo_epi32(entry(0), entry(1)),
                                     _mm_unpacklo_epi32(entry(2), entry(3)));
    const V e47 = _mm_unpacklo_epi64(_mm_unpacklo_epi32(entry(4), entry(5)),
                                     _mm_unpacklo_epi32(entry(6), entry(7)));
    // Sign-extended halves of each 32-bit entry, packed back to 16 bits without saturating
    // (every part is a 16-bit value).
    *first = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(e03, 16), 16),
                             _mm_srai_epi32(_mm_slli_epi32(e47, 16), 16));
    *second = _mm_packs_epi32(_mm_srai_epi32(e03, 16), _mm_srai_epi32(e47, 16));
}

// The chroma contributions of eight chroma sample pairs (ChromaOf for each).
inline ChromaLanes Chroma(const ColorBackTables &t, const int16_t *cb, const int16_t *cr) {
    V cbFirst, cbSecond, crFirst, crSecond;
    Entries(t.cb, cb, &cbFirst, &cbSecond);
    Entries(t.cr, cr, &crFirst, &crSecond);
    return {cbFirst, _mm_add_epi16(cbSecond, crFirst), crSecond};
}

// The chroma contributions of a whole chroma block, 64 sample pairs, one row of eight per
// register load.
struct ChromaBlock {
    alignas(16) int16_t blue[64];  // Cb's blue parts
    alignas(16) int16_t green[64]; // Cb's and Cr's green parts together
    alignas(16) int16_t red[64];   // Cr's red parts
};

// Fills *out for the chroma blocks cb and cr: by arithmetic with AVX2 (the same values as the
// tables), else from the tables eight samples at a time.
inline void ChromaOfBlock(const int16_t *cb, const int16_t *cr, ChromaBlock *out) {
#if KV_CODEC_AVX2
    if (CpuHasAvx2())
        return ChromaContributionsAvx2(cb, cr, 64, out->blue, out->green, out->red);
#endif
    const ColorBackTables &t = ColorBack();
    for (int r = 0; r < 8; ++r) {
        const ChromaLanes c = Chroma(t, cb + 8 * r, cr + 8 * r);
        Store(out->blue + 8 * r, c.blue);
        Store(out->green + 8 * r, c.green);
        Store(out->red + 8 * r, c.red);
    }
}

// Row r of a chroma block's contributions.
inline ChromaLanes RowOf(const ChromaBlock &b, int r) {
    return {Load(b.blue + 8 * r), Load(b.green + 8 * r), Load(b.red + 8 * r)};
}

// Each chroma lane repeated for the two pixels it serves: lanes 0..3 (first) or 4..7.
inline ChromaLanes Repeat(const ChromaLanes &c, bool second) {
    if (second)
        return {_mm_unpackhi_epi16(c.blue, c.blue), _mm_unpackhi_epi16(c.green, c.green),
                _mm_unpackhi_epi16(c.red, c.red)};
    return {_mm_unpacklo_epi16(c.blue, c.blue), _mm_unpacklo_epi16(c.green, c.green),
            _mm_unpacklo_epi16(c.red, c.red)};
}

// ClampChannel per lane of base + contribution: the base (0..32767) and the contribution
// (-29000..29007) are added with signed saturation, which is exact for every sum below 32768
// and gives 32767 (level 255) above; a negative sum gives 0, the rest sum >> 7.
inline V Clamp(V base, V contribution) {
    const V sum = _mm_adds_epi16(base, contribution);
    return _mm_srai_epi16(_mm_max_epi16(sum, _mm_setzero_si128()), 7);
}

// Four 32-bit pixels (blue, green, red, 0) closed up to twelve bytes at the bottom of the
// register: in each 64-bit half the second pixel moves down one byte next to the first, then
// the upper half's six bytes move down next to the lower half's.
inline V Twelve(V v) {
    const V low24 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    const V next24 = _mm_set_epi32(0xFFFF, int(0xFF000000u), 0xFFFF, int(0xFF000000u));
    const V six =
        _mm_or_si128(_mm_and_si128(v, low24), _mm_and_si128(_mm_srli_epi64(v, 8), next24));
    return _mm_or_si128(_mm_move_epi64(six),
                        _mm_slli_si128(_mm_unpackhi_epi64(six, _mm_setzero_si128()), 6));
}

// Eight pixels from their luminance samples and chroma contributions, stored in the packing
// of BPP bytes exactly as PutPixel stores them.
template <int BPP> inline void Pixels8(uint8_t *p, V luma, const ChromaLanes &c) {
    // Luminance base Y / 2 + 16384 (LumaBase), then one saturating sum per channel.
    const V base = _mm_xor_si128(_mm_srli_epi16(luma, 1), _mm_set1_epi16(0x4000));
    const V red = Clamp(base, c.red);
    const V green = Clamp(base, c.green);
    const V blue = Clamp(base, c.blue);
    if constexpr (BPP == 1) {
        _mm_storel_epi64(reinterpret_cast<V *>(p), _mm_packus_epi16(green, green));
    } else if constexpr (BPP == 2) {
        const V w = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(red, 3), 10),
                                              _mm_slli_epi16(_mm_srli_epi16(green, 3), 5)),
                                 _mm_srli_epi16(blue, 3));
        _mm_storeu_si128(reinterpret_cast<V *>(p), w);
    } else {
        // Blue, green, red, 0 as one 32-bit lane per pixel.
        const V bg = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
        const V lo = _mm_unpacklo_epi16(bg, red), hi = _mm_unpackhi_epi16(bg, red);
        if constexpr (BPP == 4) {
            // The fourth byte of each pixel is the caller's and stays.
            const V keep = _mm_set1_epi32(int(0xFF000000u));
            V *q = reinterpret_cast<V *>(p);
            _mm_storeu_si128(q, _mm_or_si128(lo, _mm_and_si128(_mm_loadu_si128(q), keep)));
            _mm_storeu_si128(q + 1, _mm_or_si128(hi, _mm_and_si128(_mm_loadu_si128(q + 1), keep)));
        } else {
            // Three bytes per pixel: each 64-bit half (two pixels) closes up to six bytes, the
            // upper half moves down next to the lower, and the two 12-byte runs are written
            // as exactly 24 bytes (16 + 8), never past the eighth pixel.
            const V first = Twelve(lo), second = Twelve(hi);
            _mm_storeu_si128(reinterpret_cast<V *>(p),
                             _mm_or_si128(first, _mm_slli_si128(second, 12)));
            _mm_storel_epi64(reinterpret_cast<V *>(p + 16), _mm_srli_si128(second, 4));
        }
    }
}

// Grey levels: the luminance with no chroma contribution gives ClampChannel(LumaBase(y)) in
// every channel, which is what GreyRows stores.
template <int BPP> void GreyRows(const int16_t *luma, uint8_t *const *rows) {
    const V zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r)
        Pixels8<BPP>(rows[r], Load(luma + 8 * r), ChromaLanes{zero, zero, zero});
}

template <int BPP>
void Rows1x1(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows) {
    ChromaBlock c;
    ChromaOfBlock(cb, cr, &c);
    for (int r = 0; r < 8; ++r)
        Pixels8<BPP>(rows[r], Load(luma + 8 * r), RowOf(c, r));
}

// Eight rows of 16 pixels from two luminance blocks side by side; row r takes chroma row
// first + r / rowStep, each sample serving two neighbouring pixels (the loop of Rows2Wide).
template <int BPP>
inline void Rows2Wide(const ChromaBlock &chroma, int first, const int16_t *left,
                      const int16_t *right, uint8_t *const *rows, int rowStep) {
    for (int r = 0; r < 8; ++r) {
        const ChromaLanes c = RowOf(chroma, first + r / rowStep);
        Pixels8<BPP>(rows[r], Load(left + 8 * r), Repeat(c, false));
        Pixels8<BPP>(rows[r] + 8 * BPP, Load(right + 8 * r), Repeat(c, true));
    }
}

template <int BPP>
void Rows2x1(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows) {
    ChromaBlock c;
    ChromaOfBlock(cb, cr, &c);
    Rows2Wide<BPP>(c, 0, luma, luma + 64, rows, 1);
}

template <int BPP>
void Rows2x2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows) {
    ChromaBlock c;
    ChromaOfBlock(cb, cr, &c);
    Rows2Wide<BPP>(c, 0, luma, luma + 64, rows, 2);
    Rows2Wide<BPP>(c, 4, luma + 128, luma + 192, rows + 8, 2);
}

using RowsFn = void (*)(const int16_t *, const int16_t *, const int16_t *, uint8_t *const *);

// The variant for a pixel size: 1 (grey level alone), 2, 3 or 4 bytes; other sizes as 3.
inline RowsFn Pick(int bpp, RowsFn one, RowsFn two, RowsFn three, RowsFn four) {
    return bpp == 1 ? one : bpp == 2 ? two : bpp == 4 ? four : three;
}

} // namespace

void ConvertBackGreyVector(const int16_t *luma, uint8_t *const *rows, int bytesPerPixel) {
    using GreyFn = void (*)(const int16_t *, uint8_t *const *);
    const GreyFn f = bytesPerPixel == 1   ? GreyRows<1>
                     : bytesPerPixel == 2 ? GreyRows<2>
                     : bytesPerPixel == 4 ? GreyRows<4>
                                          : GreyRows<3>;
    f(luma, rows);
}
void ConvertBack1x1Vector(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                          uint8_t *const *rows, int bytesPerPixel) {
    Pick(bytesPerPixel, Rows1x1<1>, Rows1x1<2>, Rows1x1<3>, Rows1x1<4>)(luma, cb, cr, rows);
}
void ConvertBack2x1Vector(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                          uint8_t *const *rows, int bytesPerPixel) {
    Pick(bytesPerPixel, Rows2x1<1>, Rows2x1<2>, Rows2x1<3>, Rows2x1<4>)(luma, cb, cr, rows);
}
void ConvertBack2x2Vector(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                          uint8_t *const *rows, int bytesPerPixel) {
    Pick(bytesPerPixel, Rows2x2<1>, Rows2x2<2>, Rows2x2<3>, Rows2x2<4>)(luma, cb, cr, rows);
}

} // namespace kivo::codec

#else // plain fallbacks

namespace kivo::codec {

void ConvertBackGreyVector(const int16_t *luma, uint8_t *const *rows, int bytesPerPixel) {
    ConvertBackGreyPlain(luma, rows, bytesPerPixel);
}
void ConvertBack1x1Vector(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                          uint8_t *const *rows, int bytesPerPixel) {
    ConvertBack1x1Plain(luma, cb, cr, rows, bytesPerPixel);
}
void ConvertBack2x1Vector(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                          uint8_t *const *rows, int bytesPerPixel) {
    ConvertBack2x1Plain(luma, cb, cr, rows, bytesPerPixel);
}
void ConvertBack2x2Vector(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                          uint8_t *const *rows, int bytesPerPixel) {
    ConvertBack2x2Plain(luma, cb, cr, rows, bytesPerPixel);
}

} // namespace kivo::codec

#endif
