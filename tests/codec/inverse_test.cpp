// Dequantiser multipliers, the 16-bit inverse transform, the inverse colour tables and the
// conversion of MCUs back to packed pixels.
#include "codec/inverse.h"
#include "codec/params_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace kivo::codec;

namespace {

TEST(DequantShift, FollowsTheLogarithmOfTheEntry) {
    const std::pair<unsigned, int> cases[] = {
        {0, 7},  {1, 7},  {2, 6},  {3, 6},  {4, 5},  {7, 5},   {8, 4},   {15, 4},
        {16, 3}, {31, 3}, {32, 2}, {63, 2}, {64, 1}, {127, 1}, {128, 0}, {255, 0}};
    for (auto [q, sh] : cases)
        EXPECT_EQ(DequantShift(q), sh) << "q = " << q;
}

TEST(BuildDecoderQuant, MultipliersAndShiftsInNaturalOrder) {
    uint8_t zz[64];
    std::memset(zz, 16, sizeof zz);
    zz[kZigZagInverse[9]] = 255; // row 1, column 1
    zz[kZigZagInverse[63]] = 3;  // row 7, column 7
    zz[kZigZagInverse[21]] = 99; // row 2, column 5
    zz[kZigZagInverse[1]] = 1;   // row 0, column 1
    int16_t q[kDecoderQuantWords];
    BuildDecoderQuant(zz, q);
    // (natural index, D, n) worked out from q * 2^SH(q) * s[j] * s[k] * 128 + 0.5.
    const int expected[][3] = {
        {0, 8192, 8}, {9, 31398, 11}, {63, 935, 5}, {21, 13009, 10}, {1, 11363, 4}};
    for (const auto &e : expected) {
        EXPECT_EQ(q[e[0]], e[1]) << "index " << e[0];
        EXPECT_EQ(q[64 + e[0]], e[2]) << "index " << e[0];
    }
}

// Decoder form of a table with every entry q.
std::vector<int16_t> FlatQuant(uint8_t q) {
    uint8_t zz[64];
    std::memset(zz, q, sizeof zz);
    std::vector<int16_t> form(kDecoderQuantWords);
    BuildDecoderQuant(zz, form.data());
    return form;
}

TEST(InverseDct, DcOnlyGivesAFlatBlock) {
    const auto quant = FlatQuant(16);
    int16_t block[64] = {10}; // DC 10 * 16 = 160: sample level 20 above the centre
    InverseDct(block, quant.data());
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 20 * 256) << i;
}

TEST(InverseDct, SamplesOutsideTheRangeSaturate) {
    const auto quant = FlatQuant(16);
    // DC 120 * 16 / 8 = 240 levels from the centre, well outside the sample range.
    int16_t high[64] = {120};
    InverseDct(high, quant.data());
    int16_t low[64] = {-120};
    InverseDct(low, quant.data());
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(high[i], 32767);
        ASSERT_EQ(low[i], -32768);
    }
}

// The fixed-point transform follows the exact inverse DCT (ITU-T T.81 A.3.3) within a small
// half of one sample level, for every position and frequency.
TEST(InverseDct, MatchesTheExactTransform) {
    std::mt19937 rng(7);
    const auto quant = FlatQuant(8);
    double worst = 0;
    for (int trial = 0; trial < 200; ++trial) {
        int16_t zz[64] = {};
        double coef[64] = {}; // natural order, dequantised
        zz[0] = int16_t(int(rng() % 41) - 20);
        for (int n = 0; n < 6; ++n)
            zz[1 + rng() % 63] = int16_t(int(rng() % 11) - 5);
        for (int k = 0; k < 64; ++k)
            coef[kZigZag[k]] = zz[k] * 8.0;
        int16_t block[64];
        std::memcpy(block, zz, sizeof zz);
        InverseDct(block, quant.data());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                double f = 0;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u)
                        f += (u ? 1 : M_SQRT1_2) * (v ? 1 : M_SQRT1_2) * coef[v * 8 + u] *
                             std::cos((2 * x + 1) * u * M_PI / 16) *
                             std::cos((2 * y + 1) * v * M_PI / 16);
                f /= 4;
                if (std::fabs(f) > 120)
                    continue; // near saturation
                worst = std::max(worst, std::fabs(block[y * 8 + x] / 256.0 - f));
            }
    }
    EXPECT_LT(worst, 0.5);
}

TEST(ColorBack, TablesHoldTheListedValues) {
    const ColorBackTables &t = ColorBack();
    // s = 0: only the rounding half.
    EXPECT_EQ(t.cb[0].first, 64);
    EXPECT_EQ(t.cb[0].second, 64);
    EXPECT_EQ(t.cr[0].first, 0);
    EXPECT_EQ(t.cr[0].second, 64);
    // s = 1 (x = 32) and s = -1 (index 1023).
    EXPECT_EQ(t.cb[1].first, 120);
    EXPECT_EQ(t.cb[1].second, 53);
    EXPECT_EQ(t.cr[1].first, -22);
    EXPECT_EQ(t.cr[1].second, 108);
    EXPECT_EQ(t.cb[1023].first, 7);
    EXPECT_EQ(t.cr[1023].second, 19);
    // The red parts held one nearer to zero.
    const std::pair<int, int> reds[] = {{125, 5671},    {250, 11279},  {375, 16887},
                                        {500, 22495},   {-125, -5543}, {-250, -11151},
                                        {-375, -16759}, {-500, -22367}};
    for (auto [s, red] : reds)
        EXPECT_EQ(t.cr[s & 1023].second, red) << "s = " << s;
    EXPECT_EQ(t.cr[126].second, 5716); // trunc(64 + 1.402 * 4032), no exception
}

// An 8 x 8 block of one sample level (centred and scaled by 256 as the transform leaves it).
std::vector<int16_t> Flat(int value, int blocks = 1) {
    return std::vector<int16_t>(64 * blocks, int16_t(value));
}

// Rows of w pixels of bpp bytes, filled with a marker byte.
struct Canvas {
    int bpp, w, h;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t *> rows;
    Canvas(int bpp_, int w_, int h_)
        : bpp(bpp_), w(w_), h(h_), bytes(size_t(bpp_) * w_ * h_, 0xAA) {
        for (int r = 0; r < h; ++r)
            rows.push_back(bytes.data() + size_t(r) * w * bpp);
    }
    const uint8_t *px(int x, int y) const { return bytes.data() + (size_t(y) * w + x) * bpp; }
};

TEST(ConvertBack, GreyLevelsInEveryPacking) {
    // Y = (level - 128) * 256; the clamp turns the saturated values into 0 and 255.
    const std::pair<int, int> levels[] = {{(200 - 128) * 256, 200},
                                          {(0 - 128) * 256, 0},
                                          {32767, 255},
                                          {-32768, 0},
                                          {(128 - 128) * 256, 128}};
    for (auto [y, level] : levels) {
        const auto luma = Flat(y);
        for (int bpp : {2, 3, 4}) {
            Canvas c(bpp, 8, 8);
            ConvertBackGrey(luma.data(), c.rows.data(), bpp);
            const uint8_t *p = c.px(5, 6);
            if (bpp == 2) {
                const int v = level >> 3;
                EXPECT_EQ(p[0] | p[1] << 8, v << 10 | v << 5 | v) << "level " << level;
            } else {
                EXPECT_EQ(p[0], level);
                EXPECT_EQ(p[1], level);
                EXPECT_EQ(p[2], level);
                if (bpp == 4) {
                    EXPECT_EQ(p[3], 0xAA); // the fourth byte is left as it was
                }
            }
        }
    }
}

// Colour of one pixel by the JFIF conversion, for comparison within one level.
void ExpectColour(const uint8_t *bgr, double y, double cb, double cr) {
    auto clamp = [](double v) { return std::min(255.0, std::max(0.0, v)); };
    EXPECT_NEAR(bgr[2], clamp(y + 1.402 * cr), 1.0);
    EXPECT_NEAR(bgr[1], clamp(y - 0.3437 * cb - 0.7143 * cr), 1.0);
    EXPECT_NEAR(bgr[0], clamp(y + 1.77 * cb), 1.0);
}

TEST(ConvertBack, OneByOneUsesTheChromaOfEachPixel) {
    auto luma = Flat((100 - 128) * 256), cb = Flat(0), cr = Flat(0);
    for (int i = 0; i < 64; ++i) {
        cb[i] = int16_t((i % 8 - 4) * 10 * 256);
        cr[i] = int16_t((i / 8 - 4) * 8 * 256);
    }
    Canvas c(3, 8, 8);
    ConvertBack1x1(luma.data(), cb.data(), cr.data(), c.rows.data(), 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ExpectColour(c.px(x, y), 100, (x - 4) * 10, (y - 4) * 8);
}

TEST(ConvertBack, TwoByOneRepeatsChromaAcrossPixelPairs) {
    std::vector<int16_t> luma(128);
    for (int i = 0; i < 64; ++i) {
        luma[i] = int16_t((60 - 128) * 256);       // left block
        luma[64 + i] = int16_t((180 - 128) * 256); // right block
    }
    auto cb = Flat(0), cr = Flat(0);
    for (int i = 0; i < 64; ++i)
        cb[i] = int16_t((i % 8) * 6 * 256);
    Canvas c(3, 16, 8);
    ConvertBack2x1(luma.data(), cb.data(), cr.data(), c.rows.data(), 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ExpectColour(c.px(x, y), x < 8 ? 60 : 180, (x / 2) * 6, 0);
}

TEST(ConvertBack, TwoByTwoRepeatsChromaInBothDirections) {
    std::vector<int16_t> luma(256);
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 64; ++i)
            luma[64 * b + i] = int16_t((40 + 40 * b - 128) * 256); // Y0 Y1 above, Y2 Y3 below
    auto cb = Flat(0), cr = Flat(0);
    for (int i = 0; i < 64; ++i)
        cr[i] = int16_t((i / 8) * 7 * 256 - 20 * 256);
    Canvas c(4, 16, 16);
    ConvertBack2x2(luma.data(), cb.data(), cr.data(), c.rows.data(), 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int block = (y / 8) * 2 + x / 8;
            ExpectColour(c.px(x, y), 40 + 40 * block, 0, (y / 2) * 7 - 20);
            EXPECT_EQ(c.px(x, y)[3], 0xAA);
        }
}

TEST(CopyMcuPart, CopiesOnlyTheRectangle) {
    Canvas pad(3, 16, 8), dest(3, 16, 8);
    for (size_t i = 0; i < pad.bytes.size(); ++i)
        pad.bytes[i] = uint8_t(i);
    // Columns 3..9 of pad rows 2..4 into the destination rows from their first byte.
    CopyMcuPart(pad.rows.data(), dest.rows.data(), 3, 2, 9, 4, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            for (int b = 0; b < 3; ++b) {
                const bool inside = y < 3 && x < 7;
                const uint8_t want = inside ? pad.px(x + 3, y + 2)[b] : 0xAA;
                ASSERT_EQ(dest.px(x, y)[b], want) << x << "," << y;
            }
}

} // namespace
