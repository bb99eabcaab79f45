// The forward path: colour tables (with their two exceptions), conversion variants, padding
// of partial MCUs, the forward transform against the standard DCT, and the quantiser.
#include "codec/forward.h"
#include "codec/job_state.h"
#include "codec/params_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace kivo::codec;

TEST(ForwardColors, EntriesAndExceptions) {
    const ForwardColorTables &t = ForwardColors();
    struct Case {
        const ColorPart *table;
        int v;
        int y, cb, cr;
    };
    const Case cases[] = {
        {t.red, 3, -4783, 1352, -4000},     // exact Y -4784, one nearer to zero
        {t.red, 253, 4783, -1352, 4000},    //
        {t.green, 3, -9391, 2652, 3348},    // exact Y -9392
        {t.green, 253, 9391, -2652, -3348}, //
        {t.blue, 3, -1824, -4000, 650},     // exact products stay
        {t.blue, 253, 1824, 4000, -650},    //
        {t.red, 128, 0, 0, 0},              //
        {t.red, 255, 4860, -1373, 4064},    // 0.299 * 127 * 128 = 4860.5 truncated
        {t.green, 0, -9617, 2716, 3429},    // -0.587 * 128 * 128 = -9617.4
        {t.blue, 0, -1867, -4096, 666},     //
    };
    for (const Case &c : cases) {
        const ColorPart &e = c.table[c.v];
        EXPECT_EQ(e.y, c.y) << c.v;
        EXPECT_EQ(e.cb, c.cb) << c.v;
        EXPECT_EQ(e.cr, c.cr) << c.v;
        EXPECT_EQ(e.zero, 0);
    }
}

// Rows of an MCU filled with one pixel value (bytes per pixel bpp).
struct McuRows {
    std::vector<uint8_t> data;
    const uint8_t *rows[16];
    McuRows(int bpp, int w, int h, const uint8_t *pixel) : data(size_t(bpp) * w * h) {
        for (int i = 0; i < w * h; ++i)
            std::memcpy(&data[size_t(i) * bpp], pixel, size_t(bpp));
        for (int y = 0; y < h; ++y)
            rows[y] = &data[size_t(y) * w * bpp];
    }
};

TEST(ConvertMcu, SixteenBitWhiteIs253AndPaddingByteIsIgnored) {
    const uint8_t word[2] = {0xFF, 0x7F};       // 0x7FFF: every field 31
    const uint8_t bgr[3] = {253, 253, 253};     // 31 * 8 + 5
    const uint8_t bgrx[4] = {253, 253, 253, 9}; // the fourth byte does not count
    int16_t a[6][64], b[6][64], c[6][64];
    ConvertMcu1x1(McuRows(2, 8, 8, word).rows, 2, a);
    ConvertMcu1x1(McuRows(3, 8, 8, bgr).rows, 3, b);
    ConvertMcu1x1(McuRows(4, 8, 8, bgrx).rows, 4, c);
    EXPECT_EQ(0, std::memcmp(a, b, 3 * 128));
    EXPECT_EQ(0, std::memcmp(c, b, 3 * 128));
    // The grey variant widens 5-bit fields as v * 8: 0x7FFF is 248.
    const uint8_t grey[3] = {248, 248, 248};
    ConvertMcuGrey(McuRows(2, 8, 8, word).rows, 2, a);
    ConvertMcuGrey(McuRows(3, 8, 8, grey).rows, 3, b);
    EXPECT_EQ(0, std::memcmp(a[0], b[0], 128));
}

TEST(ConvertMcu, ChromaSamplesOfEachVariant) {
    const ForwardColorTables &t = ForwardColors();
    // Columns alternate between two colours: 2 x 1 sums the pair's half-scale parts.
    std::vector<uint8_t> row(16 * 3);
    const uint8_t p[3] = {10, 200, 30}, q[3] = {250, 40, 120};
    for (int x = 0; x < 16; ++x)
        std::memcpy(&row[3 * x], x % 2 ? q : p, 3);
    const uint8_t *rows[16];
    for (auto &r : rows)
        r = row.data();
    int16_t blk[6][64];
    ConvertMcu2x1(rows, 3, blk);
    const int cb = t.blue[p[0]].cb + t.green[p[1]].cb + t.red[p[2]].cb + t.blue[q[0]].cb +
                   t.green[q[1]].cb + t.red[q[2]].cb;
    const int yq = t.blue[q[0]].y + t.green[q[1]].y + t.red[q[2]].y;
    EXPECT_EQ(blk[2][5 * 8 + 3], cb);
    EXPECT_EQ(blk[1][2 * 8 + 7], yq); // pixel 15 is the last of Y1
    // 1 x 1: one pixel counted twice.
    ConvertMcu1x1(rows, 3, blk);
    EXPECT_EQ(blk[1][1], 2 * (t.blue[q[0]].cb + t.green[q[1]].cb + t.red[q[2]].cb));
    // 2 x 2: rows alternate between the two colours; chroma averages the two rows' samples.
    std::vector<uint8_t> rp(16 * 3), rq(16 * 3);
    for (int x = 0; x < 16; ++x) {
        std::memcpy(&rp[3 * x], p, 3);
        std::memcpy(&rq[3 * x], q, 3);
    }
    for (int y = 0; y < 16; ++y)
        rows[y] = y % 2 ? rq.data() : rp.data();
    ConvertMcu2x2(rows, 3, blk);
    const int cbp = 2 * (t.blue[p[0]].cb + t.green[p[1]].cb + t.red[p[2]].cb);
    const int cbq = 2 * (t.blue[q[0]].cb + t.green[q[1]].cb + t.red[q[2]].cb);
    EXPECT_EQ(blk[4][3 * 8 + 2], (cbp + cbq + 1) >> 1);
    EXPECT_EQ(blk[3][7 * 8 + 7], yq); // bottom-right luminance block, its last row is q
    EXPECT_EQ(blk[2][0], t.blue[p[0]].y + t.green[p[1]].y + t.red[p[2]].y);
}

TEST(PadMcu, RepeatsTheLastPixelAndRowAndFillsEmptyMcusWithGrey) {
    uint8_t pad[kMaxMcuHeight][kMaxMcuWidth * kMaxPixelBytes];
    std::vector<uint8_t> a(5 * 3), b(5 * 3);
    for (int i = 0; i < 15; ++i) {
        a[i] = uint8_t(i);
        b[i] = uint8_t(100 + i);
    }
    const uint8_t *in[2] = {a.data(), b.data()};
    const uint8_t *out[16];
    PadMcu(in, 5, 2, 3, 16, 8, pad, out);
    EXPECT_EQ(0, std::memcmp(out[0], a.data(), 15));
    for (int x = 5; x < 16; ++x)
        EXPECT_EQ(0, std::memcmp(out[0] + 3 * x, &a[12], 3)) << x;
    for (int y = 2; y < 8; ++y)
        EXPECT_EQ(0, std::memcmp(out[y], out[1], 48)) << y;
    PadMcu(in, 0, 0, 3, 16, 8, pad, out);
    for (int y = 0; y < 8; ++y)
        for (int i = 0; i < 48; ++i)
            ASSERT_EQ(out[y][i], 0x80);
}

// Q7 samples of an 8 x 8 block of pixel values.
void Samples(const int *px, int16_t *block) {
    for (int i = 0; i < 64; ++i)
        block[i] = int16_t((px[i] - 128) * 128);
}

TEST(ForwardDct, FlatBlocks) {
    uint8_t q[64];
    std::fill(q, q + 64, 2);
    int16_t pairs[128];
    FillEncoderQuant(q, pairs);
    int px[64];
    int16_t b[64];
    std::fill(px, px + 64, 128);
    Samples(px, b);
    ForwardDct(b, pairs);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(b[i], 0) << i;
    std::fill(px, px + 64, 255);
    Samples(px, b);
    ForwardDct(b, pairs);
    // 127 * 128 through both passes is 16256, doubled 32512; M = 512 for q = 2: DC 508.
    EXPECT_EQ(b[0], 508);
    for (int i = 1; i < 64; ++i)
        EXPECT_EQ(b[i], 0) << i;
}

TEST(ForwardDct, MatchesTheStandardTransform) {
    // With the built-in tables the result is the standard DCT coefficient divided by the
    // quantisation entry, up to the rounding of the fixed-point steps.
    uint8_t q[64];
    ASSERT_EQ(ScaleQuantTable(kStdQuantLuma, 10, q), 0);
    int16_t pairs[128];
    FillEncoderQuant(q, pairs);
    std::mt19937 rng(5);
    int worst = 0, offByMore = 0, total = 0;
    for (int t = 0; t < 300; ++t) {
        int px[64];
        for (int i = 0; i < 64; ++i)
            px[i] = t % 3 == 0 ? int(rng() % 256)
                               : int(128 + 100 * std::sin(0.4 * (i % 8) + 0.7 * (i / 8) + t));
        int16_t b[64];
        Samples(px, b);
        ForwardDct(b, pairs);
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) {
                double acc = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        acc += (px[y * 8 + x] - 128) * std::cos((2 * y + 1) * u * M_PI / 16) *
                               std::cos((2 * x + 1) * v * M_PI / 16);
                double f = 0.25 * (u ? 1 : M_SQRT1_2) * (v ? 1 : M_SQRT1_2) * acc;
                int n = u * 8 + v;
                double want = f / q[kZigZagInverse[n]];
                double err = std::fabs(b[kZigZagInverse[n]] - want);
                worst = std::max(worst, int(std::ceil(err)));
                offByMore += err > 1.0 ? 1 : 0;
                ++total;
            }
    }
    // Rounding may cost one step; a faulty butterfly or scale factor costs far more.
    EXPECT_LE(worst, 2);
    EXPECT_LT(offByMore, total / 200);
}

TEST(Quantise, DeadZoneAtR) {
    uint8_t q[64];
    std::fill(q, q + 64, 16);
    int16_t pairs[128];
    FillEncoderQuant(q, pairs);
    const int r = pairs[9], m = pairs[64 + 9];
    ASSERT_GT(r, 1);
    EXPECT_EQ(r, 16384 / m);
    struct Case {
        int x;
        int expect;
    };
    for (Case c : {Case{-r, (-r * m + 16384) >> 15}, Case{-(r - 1), 0}, Case{r - 1, 0},
                   Case{r, (r * m + 16384) >> 15}, Case{0, 0}}) {
        int16_t coef[64] = {}, out[64];
        coef[9] = int16_t(c.x);
        Quantise(coef, pairs, out);
        EXPECT_EQ(out[kZigZagInverse[9]], c.expect) << c.x;
    }
    // M and R follow the table rule for entry (1, 1).
    const double s1 = kDctScale[1];
    int want = int(32768.0 * std::ldexp(1.0, 2 + 2 - 4) * s1 * s1 / 16 + 0.5);
    EXPECT_EQ(m, want);
}

} // namespace
