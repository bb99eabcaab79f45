#include "codec/forward.h"

#include "codec/avx2_color.h"
#include "codec/avx2_dct.h"
#include "codec/cpu_features.h"
#include "codec/huffman_encode.h"
#include "codec/job_state.h"
#include "codec/params_tables.h"
#include "codec/simd_color.h"
#include "codec/simd_dct.h"

#include <cmath>
#include <cstring>

namespace kivo::codec {

const double kDctScale[8] = {0.70710679065997, 0.98078528105666, 0.92387953507478,
                             0.83146961788496, 0.70710679065997, 0.55557024694407,
                             0.38268345093153, 0.19509034501116};
const int kDctExponent[8] = {0, 2, 1, 2, 0, 2, 1, 2};

namespace {

// Colour coefficients as exact fractions num / den, so that every table entry is the truncated
// exact product (the two Y exceptions are applied afterwards).
struct Coef {
    int num; // numerator
    int den; // denominator
};

ForwardColorTables BuildForwardColors() {
    ForwardColorTables t{};
    // Rows: red, green, blue; columns cY, cCb, cCr.
    const Coef c[3][3] = {
        {{299, 1000}, {-169, 1000}, {1, 2}},
        {{587, 1000}, {-3316, 10000}, {-4186, 10000}},
        {{114, 1000}, {1, 2}, {-813, 10000}},
    };
    ColorPart *tables[3] = {t.red, t.green, t.blue};
    for (int comp = 0; comp < 3; ++comp) {
        for (int v = 0; v < 256; ++v) {
            long long d = v - 128;
            ColorPart &e = tables[comp][v];
            // Integer division truncates toward zero, as the table rule asks.
            e.y = int16_t(c[comp][0].num * d * 128 / c[comp][0].den);
            e.cb = int16_t(c[comp][1].num * d * 64 / c[comp][1].den);
            e.cr = int16_t(c[comp][2].num * d * 64 / c[comp][2].den);
            e.zero = 0;
        }
    }
    // The luminance parts at 3 and 253 of red and green are one less in magnitude than the
    // exact products.
    t.red[3].y = -4783;
    t.red[253].y = 4783;
    t.green[3].y = -9391;
    t.green[253].y = 9391;
    return t;
}

template <int BPP> void Convert2x1(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    const ForwardColorTables &t = ForwardColors();
    for (int y = 0; y < 8; ++y) {
        const uint8_t *row = rows[y];
        // Two pixels at a time: their Y go to the luminance blocks, their summed half-scale
        // chroma parts make one full-scale chroma sample.
        for (int pair = 0; pair < 8; ++pair) {
            Bgr p = LoadPixel<BPP>(row, 2 * pair, 5);
            Bgr q = LoadPixel<BPP>(row, 2 * pair + 1, 5);
            const ColorPart &pb = t.blue[p.b], &pg = t.green[p.g], &pr = t.red[p.r];
            const ColorPart &qb = t.blue[q.b], &qg = t.green[q.g], &qr = t.red[q.r];
            int16_t *yb = pair < 4 ? blocks[0] : blocks[1];
            int col = (2 * pair) & 7;
            yb[y * 8 + col] = int16_t(pb.y + pg.y + pr.y);
            yb[y * 8 + col + 1] = int16_t(qb.y + qg.y + qr.y);
            blocks[2][y * 8 + pair] = int16_t(pb.cb + pg.cb + pr.cb + qb.cb + qg.cb + qr.cb);
            blocks[3][y * 8 + pair] = int16_t(pb.cr + pg.cr + pr.cr + qb.cr + qg.cr + qr.cr);
        }
    }
}

template <int BPP> void Convert1x1(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    const ForwardColorTables &t = ForwardColors();
    for (int y = 0; y < 8; ++y) {
        const uint8_t *row = rows[y];
        for (int x = 0; x < 8; ++x) {
            Bgr p = LoadPixel<BPP>(row, x, 5);
            const ColorPart &b = t.blue[p.b], &g = t.green[p.g], &r = t.red[p.r];
            blocks[0][y * 8 + x] = int16_t(b.y + g.y + r.y);
            // One pixel counted twice gives the full-scale chroma sample.
            blocks[1][y * 8 + x] = int16_t(2 * (b.cb + g.cb + r.cb));
            blocks[2][y * 8 + x] = int16_t(2 * (b.cr + g.cr + r.cr));
        }
    }
}

template <int BPP> void ConvertGrey(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    const ForwardColorTables &t = ForwardColors();
    for (int y = 0; y < 8; ++y) {
        const uint8_t *row = rows[y];
        for (int x = 0; x < 8; ++x) {
            Bgr p = LoadPixel<BPP>(row, x, 0);
            blocks[0][y * 8 + x] = int16_t(t.blue[p.b].y + t.green[p.g].y + t.red[p.r].y);
        }
    }
}

template <int BPP> void Convert2x2(const uint8_t *const *rows, int16_t (*blocks)[64]) {
    const ForwardColorTables &t = ForwardColors();
    // Luminance blocks in raster order inside the MCU: Y0 Y1 on the top 8 rows, Y2 Y3 below.
    // Chroma: each sample is the average of the full-scale samples of two rows.
    int cb[2][8], cr[2][8];
    for (int y = 0; y < 16; ++y) {
        const uint8_t *row = rows[y];
        int16_t *yl = blocks[y < 8 ? 0 : 2];
        int16_t *yr = blocks[y < 8 ? 1 : 3];
        for (int pair = 0; pair < 8; ++pair) {
            Bgr p = LoadPixel<BPP>(row, 2 * pair, 5);
            Bgr q = LoadPixel<BPP>(row, 2 * pair + 1, 5);
            const ColorPart &pb = t.blue[p.b], &pg = t.green[p.g], &pr = t.red[p.r];
            const ColorPart &qb = t.blue[q.b], &qg = t.green[q.g], &qr = t.red[q.r];
            int16_t *yb = pair < 4 ? yl : yr;
            int col = (2 * pair) & 7;
            yb[(y & 7) * 8 + col] = int16_t(pb.y + pg.y + pr.y);
            yb[(y & 7) * 8 + col + 1] = int16_t(qb.y + qg.y + qr.y);
            cb[y & 1][pair] = pb.cb + pg.cb + pr.cb + qb.cb + qg.cb + qr.cb;
            cr[y & 1][pair] = pb.cr + pg.cr + pr.cr + qb.cr + qg.cr + qr.cr;
        }
        if (y & 1) {
            for (int pair = 0; pair < 8; ++pair) {
                blocks[4][(y >> 1) * 8 + pair] = int16_t((cb[0][pair] + cb[1][pair] + 1) >> 1);
                blocks[5][(y >> 1) * 8 + pair] = int16_t((cr[0][pair] + cr[1][pair] + 1) >> 1);
            }
        }
    }
}

inline constexpr int kC4 = 23170; // cos(pi/4) in Q15
inline constexpr int kC6 = 12540; // cos(3pi/8) in Q15
inline constexpr int kC2 = 30274; // cos(pi/8) in Q15

// Halving sum and difference of two 16-bit values, exact in 16 bits: floor((a + b) / 2) and
// floor((a - b) / 2) without forming the 17-bit sum, so that vector lanes stay 16 bits wide.
inline int16_t HalfAdd(int16_t a, int16_t b) {
    return int16_t((a >> 1) + (b >> 1) + (a & b & 1));
}
inline int16_t HalfSub(int16_t a, int16_t b) {
    return int16_t((a >> 1) - (b >> 1) - (~a & b & 1));
}
// MUL in 16-bit lanes: the rounded high half of the product.
inline int16_t Mul16(int16_t x, int16_t c) {
    return int16_t((int32_t(x) * c + 16384) >> 15);
}

// One 8-point pass of the transform on eight lanes at once: x[i * 8 + lane] is input i of the
// lane, y[k * 8 + lane] its output k. Every butterfly stage halves, so that no intermediate
// leaves 16 bits.
inline void PassLanes(const int16_t *x, int16_t *y, int post) {
    for (int l = 0; l < 8; ++l) {
        const int16_t x0 = x[l], x1 = x[8 + l], x2 = x[16 + l], x3 = x[24 + l];
        const int16_t x4 = x[32 + l], x5 = x[40 + l], x6 = x[48 + l], x7 = x[56 + l];
        const int16_t t0 = HalfAdd(x0, x7), t7 = HalfSub(x0, x7);
        const int16_t t1 = HalfAdd(x1, x6), t6 = HalfSub(x1, x6);
        const int16_t t2 = HalfAdd(x2, x5), t5 = HalfSub(x2, x5);
        const int16_t t3 = HalfAdd(x3, x4), t4 = HalfSub(x3, x4);
        // Even part.
        const int16_t a0 = HalfAdd(t0, t3), a3 = HalfSub(t0, t3);
        const int16_t a1 = HalfAdd(t1, t2), a2 = HalfSub(t1, t2);
        // Odd part.
        const int16_t p = HalfSub(t6, t5), q = HalfSub(t7, t4);
        const int16_t m5 = Mul16(t5, kC4), m4 = Mul16(t4, kC4);
        const int16_t b1 = HalfSub(q, m5), b3 = HalfAdd(q, m5);
        const int16_t b0 = HalfSub(p, m4), b2 = HalfAdd(p, m4);
        // Outputs.
        const int16_t y0 = HalfAdd(a0, a1), y4 = HalfSub(a0, a1);
        const int16_t e = HalfSub(a3, a2), me = Mul16(a2, kC4);
        const int16_t y2 = HalfAdd(e, me), y6 = HalfSub(e, me);
        const int16_t f = HalfSub(b1, b0), mf = Mul16(b0, kC6);
        const int16_t y3 = HalfAdd(f, mf), y5 = HalfSub(f, mf);
        const int16_t g = HalfSub(b3, b2), mg = Mul16(b2, kC2);
        const int16_t y1 = HalfAdd(g, mg), y7 = HalfSub(g, mg);
        y[l] = int16_t(y0 << post);
        y[8 + l] = int16_t(y1 << post);
        y[16 + l] = int16_t(y2 << post);
        y[24 + l] = int16_t(y3 << post);
        y[32 + l] = int16_t(y4 << post);
        y[40 + l] = int16_t(y5 << post);
        y[48 + l] = int16_t(y6 << post);
        y[56 + l] = int16_t(y7 << post);
    }
}

} // namespace

const ForwardColorTables &ForwardColors() {
    static const ForwardColorTables tables = BuildForwardColors();
    return tables;
}

void FillEncoderQuant(const uint8_t *zigzagTable, int16_t *pairs) {
    for (int k = 0; k < 64; ++k) {
        int n = kZigZag[k];
        int j = n >> 3, c = n & 7;
        double q = zigzagTable[k];
        // The same order of double operations as the table rule states.
        double m = 32768.0 * std::ldexp(1.0, kDctExponent[j] + kDctExponent[c] - 4) * kDctScale[j] *
                       kDctScale[c] / q +
                   0.5;
        if (m > 32767.0)
            m = 32767.0;
        int mi = int(m); // truncation
        pairs[n] = int16_t(mi == 0 ? 0 : 16384 / mi);
        pairs[64 + n] = int16_t(mi);
    }
}

void Fdct8x8(const int16_t *samples, int16_t *coef) {
    // Both passes run on eight lanes at once (lane = the row or column being transformed), so
    // that the compiler turns every step into one vector operation; the input is transposed
    // for the row pass and the workspace back for the column pass.
    alignas(32) int16_t t[64], u[64], w[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            t[c * 8 + r] = samples[r * 8 + c];
    PassLanes(t, u, 0);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            w[c * 8 + r] = u[r * 8 + c];
    PassLanes(w, coef, 1);
}

void Quantise(const int16_t *coef, const int16_t *pairs, int16_t *zigzag) {
    // A dead zone: values strictly inside (-R, R) become 0 (x >= R for x >= 0, x <= -R for
    // x < 0, that is |x| >= R). Computed branch-free in natural order so that the loop
    // vectorises, then reordered.
    int16_t q[64];
    for (int n = 0; n < 64; ++n) {
        const int x = coef[n];
        const int ax = x < 0 ? -x : x;
        const int v = (x * pairs[64 + n] + 16384) >> 15;
        q[n] = int16_t(ax >= pairs[n] ? v : 0);
    }
    for (int k = 0; k < 64; ++k)
        zigzag[k] = q[kZigZag[k]];
}

void ForwardDct(int16_t *block, const int16_t *pairs) {
    // The vector kernels give the plain kernels' results exactly.
    alignas(16) int16_t coef[64];
    Fdct8x8Vector(block, coef);
    QuantiseVector(coef, pairs, block);
}

void ConvertMcu2x1(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<Convert2x1<2>, Convert2x1<3>, Convert2x1<4>>(rows, bpp, blocks);
}
void ConvertMcu1x1(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<Convert1x1<2>, Convert1x1<3>, Convert1x1<4>>(rows, bpp, blocks);
}
void ConvertMcuGrey(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchGreyMcu<ConvertGrey<1>, ConvertGrey<2>, ConvertGrey<3>, ConvertGrey<4>>(rows, bpp,
                                                                                    blocks);
}
void ConvertMcu2x2(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    DispatchMcu<Convert2x2<2>, Convert2x2<3>, Convert2x2<4>>(rows, bpp, blocks);
}

void PadMcu(const uint8_t *const *rows, int columns, int rowCount, int bpp, int mw, int mh,
            PadRows pad, const uint8_t **out) {
    if (columns > 0 && rowCount > 0) {
        for (int y = 0; y < rowCount; ++y)
            std::memcpy(pad[y], rows[y], size_t(columns) * bpp);
    } else {
        // An MCU wholly past the image: one mid-grey pixel spread over the MCU.
        std::memset(pad[0], 0x80, size_t(bpp));
        columns = 1;
        rowCount = 1;
    }
    for (int y = 0; y < rowCount; ++y)
        for (int x = columns; x < mw; ++x)
            std::memcpy(pad[y] + x * bpp, pad[y] + (columns - 1) * bpp, size_t(bpp));
    for (int y = rowCount; y < mh; ++y)
        std::memcpy(pad[y], pad[y - 1], size_t(mw) * bpp);
    for (int y = 0; y < mh; ++y)
        out[y] = pad[y];
}

namespace {

// The luminance blocks of a grey MCU of 2 x 1 or 2 x 2 blocks, each the grey conversion of its
// 8 x 8 part, in raster order within the MCU as the colour conversions place them; only the
// luminance blocks of a grey picture are coded.
template <int BLOCKS, McuConversionKernel GREY>
void ConvertGreyBlocks(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    for (int k = 0; k < BLOCKS; ++k) {
        const uint8_t *part[8];
        for (int y = 0; y < 8; ++y)
            part[y] = rows[8 * (k >> 1) + y] + 8 * (k & 1) * bpp;
        GREY(part, bpp, blocks + k);
    }
}

} // namespace

McuConversionKernel GreyLevelConversion(int lumaBlocks, ConversionForm form) {
    McuConversionKernel one = ConvertMcuGrey, two = ConvertGreyBlocks<2, ConvertMcuGrey>,
                        four = ConvertGreyBlocks<4, ConvertMcuGrey>;
    if (form == ConversionForm::Vector) {
        one = ConvertMcuGreyVector;
        two = ConvertGreyBlocks<2, ConvertMcuGreyVector>;
        four = ConvertGreyBlocks<4, ConvertMcuGreyVector>;
    }
#if KV_CODEC_AVX2
    if (form == ConversionForm::Avx2) {
        // A 2 x 1 MCU's two blocks are the pair of grey blocks its 16-pixel rows give.
        one = ConvertMcuGreyAvx2;
        two = ConvertMcuPairGreyAvx2;
        four = ConvertGreyBlocks<4, ConvertMcuGreyAvx2>;
    }
#endif
    return lumaBlocks == 1 ? one : lumaBlocks == 2 ? two : four;
}

namespace {

// The colour conversion of an MCU with the given luminance blocks, component count and pixel
// size: the AVX2 form when the processor has it, else the SSE2 one. Both fill the blocks
// exactly as the plain ones do. One-byte pixels (grey levels) take the grey conversion of
// each luminance block.
McuConversionKernel PickConversion(int lumaBlocks, int components, int bpp) {
    if (bpp == 1)
        return GreyLevelConversion(lumaBlocks,
                                   CpuHasAvx2() ? ConversionForm::Avx2 : ConversionForm::Vector);
#if KV_CODEC_AVX2
    if (CpuHasAvx2()) {
        if (lumaBlocks == 1)
            return components == 1 ? ConvertMcuGreyAvx2 : ConvertMcu1x1Avx2;
        return lumaBlocks == 4 ? ConvertMcu2x2Avx2 : ConvertMcu2x1Avx2;
    }
#endif
    if (lumaBlocks == 1)
        return components == 1 ? ConvertMcuGreyVector : ConvertMcu1x1Vector;
    return lumaBlocks == 4 ? ConvertMcu2x2Vector : ConvertMcu2x1Vector;
}

// Transforms and quantises count blocks in place, block i with quantiser pairs pairs[i], and
// sets nonzero[i] to the block's mask of nonzero coefficients in zig-zag order. The vector
// kernels give the plain kernels' results exactly; with AVX2 the blocks go two at a time.
void TransformBlocks(int16_t (*blocks)[64], const int16_t *const *pairs, int count,
                     uint64_t *nonzero, bool avx2) {
    int i = 0;
#if KV_CODEC_AVX2
    if (avx2) {
        for (; i + 1 < count; i += 2)
            ForwardQuantisePairAvx2(blocks[i], pairs[i], blocks[i + 1], pairs[i + 1], &nonzero[i],
                                    &nonzero[i + 1]);
        if (i < count)
            nonzero[i] = ForwardQuantiseAvx2(blocks[i], pairs[i]);
        return;
    }
#else
    (void)avx2;
#endif
    for (; i < count; ++i) {
        alignas(16) int16_t coef[64];
        Fdct8x8Vector(blocks[i], coef);
        QuantiseNaturalVector(coef, pairs[i], blocks[i]);
        nonzero[i] = ZigZagMask(NonzeroMask(blocks[i]));
    }
}

// Converts the next n MCUs of the strip (n = 1, or 2 for MCUs of an odd number of coded
// blocks) into blocks, MCU i's from index i * perMcu on, padding partial ones; moves the rows
// on past them and takes them off the valid columns.
void ConvertMcus(const McuCoding &m, int n, int *columns, int rowCount, const uint8_t **rows,
                 int16_t (*blocks)[64]) {
    const int mw = m.mcuWidth, mh = m.mcuHeight, bpp = m.bytesPerPixel;
#if KV_CODEC_AVX2
    // Two whole MCUs are converted with one pass over their 16-pixel rows.
    if (n == 2 && *columns >= 2 * mw && rowCount >= mh) {
        (m.componentCount == 1 ? ConvertMcuPairGreyAvx2 : ConvertMcuPair1x1Avx2)(rows, bpp, blocks);
        for (int y = 0; y < rowCount; ++y)
            rows[y] += 2 * m.mcuRunBytes;
        *columns -= 2 * mw;
        return;
    }
#endif
    for (int i = 0; i < n; ++i) {
        const uint8_t *padRows[kMaxMcuHeight];
        const uint8_t *const *src = rows;
        // The padded rows are read after the test below, so they live as long as src.
        alignas(32) uint8_t pad[kMaxMcuHeight][kMaxMcuWidth * kMaxPixelBytes];
        if (*columns < mw || rowCount < mh) {
            PadMcu(rows, *columns < mw ? *columns : mw, rowCount, bpp, mw, mh, pad, padRows);
            src = padRows;
        }
        m.convert(src, bpp, blocks + i * m.perMcu);
        for (int y = 0; y < rowCount; ++y)
            rows[y] += m.mcuRunBytes;
        *columns = *columns > mw ? *columns - mw : 0;
    }
}

// Converts, transforms and quantises the next n MCUs (as ConvertMcus takes them) into blocks.
void ConvertAndTransform(const McuCoding &m, int n, int *columns, int rowCount,
                         const uint8_t **rows, int16_t (*blocks)[64], uint64_t *nonzero) {
    ConvertMcus(m, n, columns, rowCount, rows, blocks);
    TransformBlocks(blocks, m.pairs, n * m.perMcu, nonzero, m.avx2);
}

} // namespace

McuCoding MakeMcuCoding(const CodecJobState &job) {
    McuCoding m;
    const LayoutValues &lay = job.layout;
    m.bytesPerPixel = lay.bytesPerPixel;
    m.mcuWidth = lay.mcuWidth;
    m.mcuHeight = lay.mcuHeight;
    m.mcuRunBytes = lay.mcuRunBytes;
    m.componentCount = job.componentCount;
    m.avx2 = CpuHasAvx2();
    m.convert = PickConversion(lay.blocks[0], job.componentCount, lay.bytesPerPixel);
    for (int c = 0; c < job.componentCount; ++c)
        for (int k = 0; k < lay.blocks[c]; ++k)
            m.component[m.perMcu++] = c;
    // The AVX2 transform takes blocks in pairs, so an MCU of an odd number of coded blocks (one
    // grey block, or three of 1 x 1 sampling, which its conversion fills exactly) is converted
    // and transformed together with the next one, its blocks placed after the first MCU's. The
    // blocks are still coded MCU by MCU in order: the stream is the same.
    m.batch = m.avx2 && (m.perMcu & 1) ? 2 : 1;
    for (int k = 0; k < m.batch * m.perMcu; ++k)
        m.pairs[k] = job.encQuant[m.component[k % m.perMcu]];
    for (int j = 0; j < m.perMcu; ++j) {
        m.dc[j] = job.dcCodes[m.component[j]];
        m.ac[j] = job.acCodes[m.component[j]];
    }
    return m;
}

void TransformMcus(const McuCoding &m, int columns, int rowCount, const uint8_t *const *rows,
                   int count, int16_t (*blocks)[64], uint64_t *nonzero) {
    const uint8_t *at[kMaxMcuHeight];
    for (int y = 0; y < rowCount; ++y)
        at[y] = rows[y];
    for (int i = 0; i < count; i += m.batch) {
        const int n = count - i < m.batch ? count - i : m.batch;
        ConvertAndTransform(m, n, &columns, rowCount, at, blocks + i * m.perMcu,
                            nonzero + i * m.perMcu);
    }
}

int CodeMcus(const McuCoding &m, int16_t (*blocks)[64], const uint64_t *nonzero, int count) {
    CodecJobState &job = Job();
#if KV_CODEC_AVX2
    const auto code = m.avx2 ? EncodeBlockNaturalAvx2 : EncodeBlockNatural;
#else
    const auto code = EncodeBlockNatural;
#endif
    const uint32_t interval = job.params.restartInterval;
    for (int i = 0; i < count; ++i) {
        // The quantised blocks stay in natural order; the coder reads only their nonzero
        // coefficients, in zig-zag order.
        for (int j = 0; j < m.perMcu; ++j) {
            const int k = i * m.perMcu + j;
            if (int rc =
                    code(blocks[k], nonzero[k], &job.dcPredictor[m.component[j]], m.dc[j], m.ac[j]))
                return rc;
        }
        // A restart marker when the interval falls due after the MCU.
        if (interval != 0 && --job.restartCounter == 0) {
            job.restartCounter = interval;
            if (int rc = EmitRestart(0xD0 + job.restartNumber))
                return rc;
            job.restartNumber = (job.restartNumber + 1) & 7;
            for (int &p : job.dcPredictor)
                p = 0;
        }
    }
    return 0;
}

int EncodeMcuStrip(int columns, int rowCount, const uint8_t **rows) {
    CodecJobState &job = Job();
    const uint32_t mcus = job.geo.mcusPerStrip;
    const McuCoding m = MakeMcuCoding(job);
    for (uint32_t i = 0; i < mcus; i += uint32_t(m.batch)) {
        const int n = mcus - i < uint32_t(m.batch) ? int(mcus - i) : m.batch;
        uint64_t nonzero[kMaxBlocks];
        ConvertAndTransform(m, n, &columns, rowCount, rows, job.blocks, nonzero);
        if (int rc = CodeMcus(m, job.blocks, nonzero, n))
            return rc;
    }
    return 0;
}

} // namespace kivo::codec
