#include "codec/inverse.h"

#include "codec/avx2_dct.h"
#include "codec/cpu_features.h"
#include "codec/decode_color_avx2.h"
#include "codec/forward.h"
#include "codec/params_tables.h"
#include "codec/simd_color_back.h"
#include "codec/simd_dct.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kivo::codec {

namespace {

// Fixed-point constants of the transform, Q15: cos(pi/4), sin(pi/8) and cos(pi/8) as used by
// the flow graph below.
constexpr int kC4 = 23170; // c4
constexpr int kC6 = 12540; // c6
constexpr int kC2 = 30274; // c2

// Wraps a value to 16 bits as the 16-bit arithmetic of the transform does.
inline int16_t W16(int v) {
    return static_cast<int16_t>(v);
}

// MUL(x, c) = (x * c + 16384) >> 15 in 32 bits, kept to 16 bits.
inline int16_t Mul(int16_t x, int c) {
    return W16((int32_t(x) * c + 16384) >> 15);
}

// The output scaling of the transform: r * 8, saturated outside -4096..4095.
inline int16_t OutputScale(int16_t r) {
    return r > 4095 ? int16_t(32767) : r < -4096 ? int16_t(-32768) : W16(r * 8);
}

// One 8-point pass over x[0], x[step], ..., x[7 * step], results written back in place.
// Every intermediate is wrapped to 16 bits exactly where the reference arithmetic wraps.
inline void Idct8(int16_t *x, int step) {
    const int16_t x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
    const int16_t x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
    // Stage 1: sums and scaled differences of mirrored inputs.
    const int16_t a0 = W16(x0 + x4), a4 = W16(x0 - x4);
    const int16_t a1 = W16(x1 + x7), a7 = Mul(W16(2 * W16(x1 - x7)), kC2);
    const int16_t a2 = W16(x2 + x6), a6 = Mul(W16(2 * W16(x2 - x6)), kC4);
    const int16_t a3 = W16(x3 + x5), a5 = Mul(W16(2 * W16(x3 - x5)), kC6);
    // Stage 2: even and odd parts.
    const int16_t b0 = W16(a0 + a2), b2 = W16(a0 - a2);
    const int16_t c = W16(a6 - a2);
    const int16_t b6 = W16(a4 + c), b4 = W16(a4 - c);
    const int16_t d71 = W16(a7 - a1), d53 = W16(a5 - a3);
    const int16_t b7 = W16(d71 + d53);
    const int16_t b5 = Mul(W16(2 * W16(d71 - d53)), kC4);
    const int16_t b1 = W16(a1 + a3);
    const int16_t b3 = Mul(W16(2 * W16(a1 - a3)), kC4);
    // Stage 3: outputs.
    const int16_t e = W16(b5 - b1), f = W16(b3 - b7);
    x[0] = W16(b0 + b1);
    x[7 * step] = W16(b0 - b1);
    x[3 * step] = W16(b2 + e);
    x[4 * step] = W16(b2 - e);
    x[step] = W16(b6 + b7);
    x[6 * step] = W16(b6 - b7);
    x[2 * step] = W16(b4 + f);
    x[5 * step] = W16(b4 - f);
}

// Turns a colour sum (the luminance base plus chroma contributions, at 128 per level) into a
// byte: below 0 is 0, above 32767 is 255, otherwise sum >> 7. The sum is taken in full width:
// a base of 0..32767 and contributions of -29000..29007 span more than 16 bits, so a 16-bit
// sum would wrap a dark pixel with a strong negative contribution to 255 (and a bright one
// with a strong positive contribution to 0). The compiler turns the conditions into selects.
inline uint8_t ClampChannel(int sum) {
    const int level = sum >> 7;
    return static_cast<uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
}

// Luminance sample scaled by 256 -> Y / 2 + 16384 in 15 bits.
inline uint16_t LumaBase(int16_t y) {
    return static_cast<uint16_t>((static_cast<uint16_t>(y) >> 1) ^ 0x4000);
}

// Stores one pixel in the packing of BPP bytes.
template <int BPP> inline void PutPixel(uint8_t *p, uint8_t red, uint8_t green, uint8_t blue) {
    if constexpr (BPP == 2) {
        const unsigned w = (unsigned(red >> 3) << 10) | (unsigned(green >> 3) << 5) | (blue >> 3);
        p[0] = static_cast<uint8_t>(w);
        p[1] = static_cast<uint8_t>(w >> 8);
    } else if constexpr (BPP == 1) {
        // Luminance alone; blue, green and red only matter when equal.
        p[0] = green;
    } else {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }
}

// The three chroma contributions of one chroma sample pair (Cb, Cr), added to a pixel's
// luminance base.
struct ChromaAdd {
    int blue;  // Cb's blue part
    int green; // Cb's and Cr's green parts together
    int red;   // Cr's red part
};
inline ChromaAdd ChromaOf(const ColorBackTables &t, int16_t cb, int16_t cr) {
    const ChromaPair &b = t.cb[(cb >> 6) & 1023];
    const ChromaPair &r = t.cr[(cr >> 6) & 1023];
    return {b.first, b.second + r.first, r.second};
}

// One colour pixel from its luminance sample and its chroma contributions.
template <int BPP> inline void ColorPixel(uint8_t *p, int16_t y, const ChromaAdd &c) {
    const int base = LumaBase(y);
    PutPixel<BPP>(p, ClampChannel(base + c.red), ClampChannel(base + c.green),
                  ClampChannel(base + c.blue));
}

template <int BPP> void GreyRows(const int16_t *luma, uint8_t *const *rows) {
    for (int r = 0; r < 8; ++r) {
        uint8_t *p = rows[r];
        const int16_t *y = luma + 8 * r;
        for (int c = 0; c < 8; ++c, p += BPP) {
            const uint8_t v = ClampChannel(LumaBase(y[c]));
            PutPixel<BPP>(p, v, v, v);
        }
    }
}

template <int BPP>
void Rows1x1(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows) {
    const ColorBackTables &t = ColorBack();
    for (int r = 0; r < 8; ++r) {
        uint8_t *p = rows[r];
        for (int c = 0; c < 8; ++c, p += BPP)
            ColorPixel<BPP>(p, luma[8 * r + c], ChromaOf(t, cb[8 * r + c], cr[8 * r + c]));
    }
}

// Eight pixel rows of 16 pixels: luminance from two blocks side by side, each chroma sample
// of chroma row cRow serving two neighbouring pixels.
template <int BPP>
inline void Rows2Wide(const ColorBackTables &t, const int16_t *left, const int16_t *right,
                      const int16_t *cb, const int16_t *cr, uint8_t *const *rows, int rowStep) {
    for (int r = 0; r < 8; ++r) {
        uint8_t *p = rows[r];
        const int16_t *cbRow = cb + 8 * (r / rowStep);
        const int16_t *crRow = cr + 8 * (r / rowStep);
        const int16_t *y0 = left + 8 * r;
        const int16_t *y1 = right + 8 * r;
        // Each chroma sample is looked up once for the two pixels it serves.
        for (int c = 0; c < 4; ++c, p += 2 * BPP) {
            const ChromaAdd add = ChromaOf(t, cbRow[c], crRow[c]);
            ColorPixel<BPP>(p, y0[2 * c], add);
            ColorPixel<BPP>(p + BPP, y0[2 * c + 1], add);
        }
        for (int c = 0; c < 4; ++c, p += 2 * BPP) {
            const ChromaAdd add = ChromaOf(t, cbRow[4 + c], crRow[4 + c]);
            ColorPixel<BPP>(p, y1[2 * c], add);
            ColorPixel<BPP>(p + BPP, y1[2 * c + 1], add);
        }
    }
}

template <int BPP>
void Rows2x1(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows) {
    Rows2Wide<BPP>(ColorBack(), luma, luma + 64, cb, cr, rows, 1);
}

// 16 rows: the upper two luminance blocks with chroma rows 0..3 each used twice, then the
// lower two with chroma rows 4..7 (chroma repeated vertically as well as horizontally).
template <int BPP>
void Rows2x2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows) {
    const ColorBackTables &t = ColorBack();
    Rows2Wide<BPP>(t, luma, luma + 64, cb, cr, rows, 2);
    Rows2Wide<BPP>(t, luma + 128, luma + 192, cb + 32, cr + 32, rows + 8, 2);
}

ColorBackTables BuildColorBack() {
    ColorBackTables t{};
    for (int i = 0; i < 1024; ++i) {
        const int s = i < 512 ? i : i - 1024; // the signed 10-bit chroma value c / 64
        const double x = 32.0 * s;
        t.cb[i].first = static_cast<int16_t>(std::trunc(64 + 1.77 * x));
        t.cb[i].second = static_cast<int16_t>(std::trunc(64 - 0.3437 * x));
        t.cr[i].first = static_cast<int16_t>(std::trunc(-0.7143 * x));
        int red = static_cast<int>(std::trunc(64 + 1.402 * x));
        // The red parts at s = +-125, +-250, +-375, +-500 are held one nearer to zero.
        if (s != 0 && s % 125 == 0)
            red += red > 0 ? -1 : 1;
        t.cr[i].second = static_cast<int16_t>(red);
    }
    return t;
}

} // namespace

int DequantShift(unsigned q) {
    if (q == 0)
        return 7;
    int log2 = 0;
    while ((q >> (log2 + 1)) != 0)
        ++log2;
    return std::max(0, 7 - log2);
}

void BuildDecoderQuant(const uint8_t *zigzagTable, int16_t *decQuant) {
    // The scale factors are the encoder's, so that both sides' fixed-point scaling matches.
    for (int k = 0; k < 64; ++k) {
        const int n = kZigZag[k]; // natural index of zig-zag position k
        const unsigned q = zigzagTable[k];
        const int sh = DequantShift(q);
        const double d = std::min(
            32767.0, q * double(1 << sh) * kDctScale[n / 8] * kDctScale[n % 8] * 128 + 0.5);
        decQuant[n] = static_cast<int16_t>(d);
        decQuant[64 + n] = static_cast<int16_t>(11 - sh);
        decQuant[128 + n] = static_cast<int16_t>(1 << (11 - sh));
    }
}

void Dequantise(const int16_t *zigzag, const int16_t *decQuant, int16_t *natural) {
    for (int k = 0; k < 64; ++k) {
        const int n = kZigZag[k];
        const int16_t v = zigzag[k];
        // A zero coefficient gives (0 * D + 16384) >> 15 = 0, so it needs no test of its own.
        const int16_t shifted = W16(int(v) * (1 << decQuant[64 + n]));
        natural[n] = W16((int32_t(shifted) * decQuant[n] + 16384) >> 15);
    }
}

// True when x[step] .. x[7 * step] are all zero: the flow graph then gives x[0] at every
// output exactly (every product is MUL(0, c) = 0), so the pass can be skipped.
inline bool OnlyFirst(const int16_t *x, int step) {
    return (x[step] | x[2 * step] | x[3 * step] | x[4 * step] | x[5 * step] | x[6 * step] |
            x[7 * step]) == 0;
}

void Idct8x8(int16_t *block) {
    // Most columns of a decoded block hold only their first coefficient; those are filled
    // directly, which gives the same values as the full pass. (After the column pass the rows
    // seldom are that simple, so they always take the full pass.)
    for (int c = 0; c < 8; ++c) {
        int16_t *x = block + c;
        if (OnlyFirst(x, 8)) {
            for (int r = 1; r < 8; ++r)
                x[8 * r] = x[0];
        } else {
            Idct8(x, 8); // column pass
        }
    }
    for (int r = 0; r < 8; ++r)
        Idct8(block + 8 * r, 1); // row pass
    for (int i = 0; i < 64; ++i)
        block[i] = OutputScale(block[i]);
}

void InverseDct(int16_t *block, const int16_t *decQuant) {
    // Most decoded blocks hold a few nonzero coefficients, often the DC alone: only those are
    // dequantised, and a block with nothing past the DC is flat (every product of the flow
    // graph is MUL(0, c) = 0), so it is filled with its scaled DC without the transform.
    const uint64_t nonzero = NonzeroMask(block);
    if ((nonzero & ~uint64_t(1)) == 0) {
        const int16_t dc = DequantiseOne(block[0], decQuant[0], decQuant[64]);
        const int16_t v = OutputScale(dc);
        for (int i = 0; i < 64; ++i)
            block[i] = v;
        return;
    }
    alignas(16) int16_t natural[64];
    DequantiseSparse(block, nonzero, decQuant, natural);
    Idct8x8Vector(natural);
    std::memcpy(block, natural, sizeof natural);
}

void InverseDctNaturalPlain(int16_t *block, const int16_t *decQuant) {
    for (int n = 0; n < 64; ++n)
        block[n] = DequantiseOne(block[n], decQuant[n], decQuant[64 + n]);
    Idct8x8(block);
}

int16_t FlatSample(int16_t dc, const int16_t *decQuant) {
    // Nothing past the DC: every product of the flow graph is MUL(0, c) = 0, so the block is
    // flat at its scaled DC.
    return OutputScale(DequantiseOne(dc, decQuant[0], decQuant[64]));
}

void InverseDctNatural(int16_t *block, const int16_t *decQuant, int last) {
    if (last == 0) {
        const int16_t v = FlatSample(block[0], decQuant);
        for (int i = 0; i < 64; ++i)
            block[i] = v;
        return;
    }
    IdctDequantVector(block, decQuant, last <= kLowLast);
}

void InverseDctNaturalPair(int16_t *a, const int16_t *qa, int lastA, int16_t *b, const int16_t *qb,
                           int lastB) {
#if KV_CODEC_AVX2
    // A flat block takes its own shortcut; two blocks that both need the transform share
    // the 256-bit registers.
    if (lastA != 0 && lastB != 0 && CpuHasAvx2())
        return IdctDequantPairAvx2(a, qa, b, qb, lastA <= kLowLast && lastB <= kLowLast);
#endif
    InverseDctNatural(a, qa, lastA);
    InverseDctNatural(b, qb, lastB);
}

const ColorBackTables &ColorBack() {
    static const ColorBackTables tables = BuildColorBack();
    return tables;
}

// The variants dispatch once per MCU on the pixel size so that the per-pixel loops are
// specialised and free of branches on it.
#define KV_DISPATCH_BPP(fn, ...)                                                                   \
    switch (bytesPerPixel) {                                                                       \
    case 1:                                                                                        \
        fn<1>(__VA_ARGS__);                                                                        \
        break;                                                                                     \
    case 2:                                                                                        \
        fn<2>(__VA_ARGS__);                                                                        \
        break;                                                                                     \
    case 4:                                                                                        \
        fn<4>(__VA_ARGS__);                                                                        \
        break;                                                                                     \
    default:                                                                                       \
        fn<3>(__VA_ARGS__);                                                                        \
        break;                                                                                     \
    }

void ConvertBackGreyPlain(const int16_t *luma, uint8_t *const *rows, int bytesPerPixel) {
    KV_DISPATCH_BPP(GreyRows, luma, rows)
}

void ConvertBackGrey(const int16_t *luma, uint8_t *const *rows, int bytesPerPixel) {
    ConvertBackGreyVector(luma, rows, bytesPerPixel);
}

void ConvertBack1x1Plain(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                         uint8_t *const *rows, int bytesPerPixel) {
    KV_DISPATCH_BPP(Rows1x1, luma, cb, cr, rows)
}

void ConvertBack1x1(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows,
                    int bytesPerPixel) {
#if KV_CODEC_AVX2
    if (CpuHasAvx2())
        return ConvertBack1x1Avx2(luma, cb, cr, rows, bytesPerPixel);
#endif
    ConvertBack1x1Vector(luma, cb, cr, rows, bytesPerPixel);
}

void ConvertBack2x1Plain(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                         uint8_t *const *rows, int bytesPerPixel) {
    KV_DISPATCH_BPP(Rows2x1, luma, cb, cr, rows)
}

void ConvertBack2x1(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows,
                    int bytesPerPixel) {
#if KV_CODEC_AVX2
    if (CpuHasAvx2())
        return ConvertBack2x1Avx2(luma, cb, cr, rows, bytesPerPixel);
#endif
    ConvertBack2x1Vector(luma, cb, cr, rows, bytesPerPixel);
}

void ConvertBack2x2Plain(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                         uint8_t *const *rows, int bytesPerPixel) {
    KV_DISPATCH_BPP(Rows2x2, luma, cb, cr, rows)
}

void ConvertBack2x2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows,
                    int bytesPerPixel) {
#if KV_CODEC_AVX2
    if (CpuHasAvx2())
        return ConvertBack2x2Avx2(luma, cb, cr, rows, bytesPerPixel);
#endif
    ConvertBack2x2Vector(luma, cb, cr, rows, bytesPerPixel);
}

#undef KV_DISPATCH_BPP

namespace {

// A flat chroma variant by the variant on blocks filled with the samples cb and cr.
void ConvertFilled(void (*convert)(const int16_t *, const int16_t *, const int16_t *,
                                   uint8_t *const *, int),
                   const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                   int bytesPerPixel) {
    alignas(32) int16_t cbBlock[64];
    alignas(32) int16_t crBlock[64];
    std::fill(std::begin(cbBlock), std::end(cbBlock), cb);
    std::fill(std::begin(crBlock), std::end(crBlock), cr);
    convert(luma, cbBlock, crBlock, rows, bytesPerPixel);
}

} // namespace

void ConvertBack1x1Flat(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                        int bytesPerPixel) {
#if KV_CODEC_AVX2
    if (CpuHasAvx2())
        return ConvertBack1x1FlatAvx2(luma, cb, cr, rows, bytesPerPixel);
#endif
    ConvertFilled(ConvertBack1x1Vector, luma, cb, cr, rows, bytesPerPixel);
}

void ConvertBack2x1Flat(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                        int bytesPerPixel) {
#if KV_CODEC_AVX2
    if (CpuHasAvx2())
        return ConvertBack2x1FlatAvx2(luma, cb, cr, rows, bytesPerPixel);
#endif
    ConvertFilled(ConvertBack2x1Vector, luma, cb, cr, rows, bytesPerPixel);
}

void ConvertBack2x2Flat(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                        int bytesPerPixel) {
#if KV_CODEC_AVX2
    if (CpuHasAvx2())
        return ConvertBack2x2FlatAvx2(luma, cb, cr, rows, bytesPerPixel);
#endif
    ConvertFilled(ConvertBack2x2Vector, luma, cb, cr, rows, bytesPerPixel);
}

void CopyMcuPart(uint8_t *const *pad, uint8_t *const *dest, int left, int top, int right,
                 int bottom, int bytesPerPixel) {
    if (bytesPerPixel == 4) {
        // The fourth byte of the caller's pixels is left as it is, as for a whole MCU.
        for (int r = top; r <= bottom; ++r) {
            const uint8_t *from = pad[r] + size_t(left) * 4;
            uint8_t *to = dest[r - top];
            for (int x = left; x <= right; ++x, from += 4, to += 4) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
            }
        }
        return;
    }
    const size_t bytes = size_t(right - left + 1) * bytesPerPixel;
    for (int r = top; r <= bottom; ++r)
        std::memcpy(dest[r - top], pad[r] + size_t(left) * bytesPerPixel, bytes);
}

} // namespace kivo::codec
