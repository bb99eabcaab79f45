#include "process/palette_gen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kivo::AddRowToHistogram;
using kivo::CodeColor;
using kivo::ColorCode;
using kivo::GeneratePalette;

struct CodeCase {
    uint8_t r, g, b;
    uint16_t code;
};

TEST(ColorCode, InterleavesTheUpperFiveBitsRedFirst) {
    const CodeCase cases[] = {
        {255, 0, 0, 0x4924},     {0, 255, 0, 0x2492}, {0, 0, 255, 0x1249},
        {255, 255, 255, 0x7FFF}, {0, 0, 0, 0},        {7, 7, 7, 0}, // bits 2..0 are dropped
        {128, 0, 0, 0x4000},     {8, 0, 0, 0x0004},   {0, 8, 0, 0x0002},
        {0, 0, 8, 0x0001},       {0, 0, 128, 0x1000}, {200, 100, 50, 0x4CCC},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ColorCode(c.r, c.g, c.b), c.code)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(ColorCode, CodeColorIsTheReverseWithLowBitsZero) {
    uint8_t r, g, b;
    CodeColor(0x7FFF, &r, &g, &b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({248, 248, 248}));
    CodeColor(0x4924, &r, &g, &b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({248, 0, 0}));
    for (int code = 0; code < 32768; ++code) {
        CodeColor(uint16_t(code), &r, &g, &b);
        ASSERT_EQ((r & 7) | (g & 7) | (b & 7), 0);
        ASSERT_EQ(ColorCode(r, g, b), code);
    }
}

TEST(Histogram, TakesChannelsByDepthAndOrder) {
    const uint16_t red = ColorCode(248, 0, 0), blue = ColorCode(0, 0, 248);
    struct Case {
        std::vector<uint8_t> row;
        int bits;
        int order;
        uint16_t code; // the one counter that must be 1
    };
    const Case cases[] = {
        {{248, 0, 0}, 24, 0, red},     {{248, 0, 0}, 24, 1, blue},
        {{0, 0, 248, 77}, 32, 1, red}, {{248, 0, 0, 77}, 32, 0, red},
        {{0x00, 0x7C}, 16, 1, red},    {{0x00, 0x7C}, 16, 0, red}, // fields 10..14 = red
        {{0x1F, 0x00}, 16, 0, blue},
    };
    for (const auto &c : cases) {
        std::vector<uint16_t> h(32768, 0);
        AddRowToHistogram(c.row.data(), 1, c.bits, h.data(), c.order);
        EXPECT_EQ(h[c.code], 1) << c.bits << " bits, order " << c.order;
        int total = 0;
        for (uint16_t v : h)
            total += v;
        EXPECT_EQ(total, 1);
    }
}

TEST(Histogram, OtherDepthsAddNothingAndCountersStopAt65535) {
    std::vector<uint16_t> h(32768, 0);
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int bits : {1, 2, 4, 8})
        AddRowToHistogram(row, 4, bits, h.data(), 1);
    for (uint16_t v : h)
        ASSERT_EQ(v, 0);

    std::vector<uint8_t> grey(3 * 1000, 64);
    const uint16_t code = ColorCode(64, 64, 64);
    h[code] = 65000;
    AddRowToHistogram(grey.data(), 1000, 24, h.data(), 0);
    EXPECT_EQ(h[code], 65535);
    AddRowToHistogram(grey.data(), 1, 24, h.data(), 0);
    EXPECT_EQ(h[code], 65535);
}

TEST(GeneratePalette, OneColourGivesOneColour) {
    std::vector<uint16_t> h(32768, 0);
    h[ColorCode(100, 150, 200)] = 10000;
    uint8_t pal[256 * 3];
    ASSERT_EQ(GeneratePalette(10000 / 256, h.data(), 32768, pal, 256), 1);
    EXPECT_EQ(std::vector<int>({pal[0], pal[1], pal[2]}), std::vector<int>({96, 144, 200}));
}

TEST(GeneratePalette, BlackAndWhiteIsFilledUpWithGreys) {
    std::vector<uint16_t> h(32768, 0);
    h[0] = 5000;
    h[0x7FFF] = 5000;
    uint8_t pal[256 * 3];
    const int n = GeneratePalette(10000 / 256, h.data(), 32768, pal, 256);
    ASSERT_EQ(n, 256);
    // Every grey from 0 to 248 appears, in ascending order, first black and last white.
    std::vector<bool> seen(256, false);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(pal[3 * i], pal[3 * i + 1]);
        ASSERT_EQ(pal[3 * i], pal[3 * i + 2]);
        if (i > 0) {
            ASSERT_GE(pal[3 * i], pal[3 * (i - 1)]);
        }
        seen[pal[3 * i]] = true;
    }
    EXPECT_EQ(pal[0], 0);
    EXPECT_EQ(pal[3 * 255], 248);
    for (int v = 0; v <= 248; ++v)
        EXPECT_TRUE(seen[v]) << v;
    // The first insertion is the mean of black and white.
    uint8_t three[9];
    ASSERT_EQ(GeneratePalette(10000 / 256, h.data(), 32768, three, 3), 3);
    EXPECT_EQ(three[3], 124);
}

TEST(GeneratePalette, FillUpStopsWhenNeighboursAreNearlyEqual) {
    // Two colours one step apart in one channel differ by 8 in total: the means 4, 2, 6, 1, 3, 5, 7
    // are inserted until all neighbours differ by 1 (a sum below 2 ends it).
    std::vector<uint16_t> h(32768, 0);
    h[ColorCode(0, 0, 0)] = 100;
    h[ColorCode(8, 0, 0)] = 100;
    uint8_t pal[256 * 3];
    const int n = GeneratePalette(0, h.data(), 32768, pal, 256);
    std::vector<int> reds;
    for (int i = 0; i < n; ++i)
        reds.push_back(pal[3 * i]);
    EXPECT_EQ(reds, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// A palette as a list of (r, g, b) triples, for comparisons.
std::vector<std::vector<int>> Colors(const uint8_t *pal, int n) {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < n; ++i)
        out.push_back({pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]});
    return out;
}

TEST(GeneratePalette, RunsAreCutByPixelCountAndGiveWeightedMeans) {
    // Threshold 300: the first run takes codes 0..2 (100 + 0 + 300 pixels), the second codes
    // 40..41. Code 2 is green 8; codes 40 and 41 are (16, 0, 16) and (16, 0, 24).
    std::vector<uint16_t> h(32768, 0);
    h[0] = 100;
    h[2] = 300;
    h[40] = 200;
    h[41] = 200;
    uint8_t pal[256 * 3];
    const int n = GeneratePalette(300, h.data(), 32768, pal, 2);
    EXPECT_EQ(Colors(pal, n), (std::vector<std::vector<int>>{{0, 6, 0}, {16, 0, 20}}));
}

TEST(GeneratePalette, WideRunsAreHalvedBeforeTheMeansAreTaken) {
    // Codes 0 (black) and 31 (8, 24, 24) form one run 0..31 at threshold 20. With room for
    // four runs it is cut into 0..7, 8..15, 16..23, 24..31; only the first and the last hold
    // pixels, and the fill-up adds the means (4, 12, 12) and then (2, 6, 6). Without the cut
    // the one run would give one mean colour that the fill-up cannot grow.
    std::vector<uint16_t> h(32768, 0);
    h[0] = 10;
    h[31] = 10;
    uint8_t pal[256 * 3];
    const int n = GeneratePalette(20, h.data(), 32768, pal, 4);
    EXPECT_EQ(Colors(pal, n),
              (std::vector<std::vector<int>>{{0, 0, 0}, {2, 6, 6}, {4, 12, 12}, {8, 24, 24}}));
}

TEST(GeneratePalette, EqualRunsOfAFullHistogram) {
    // Every counter at 65535 and the usual threshold: 256 runs of 128 codes each. The last run
    // (codes 0x7F80..0x7FFF) averages to (236, 236, 220).
    std::vector<uint16_t> h(32768, 65535);
    uint8_t pal[256 * 3];
    const int n = GeneratePalette(32768u * 65535u / 256, h.data(), 32768, pal, 256);
    ASSERT_EQ(n, 256);
    EXPECT_EQ(Colors(pal + 3 * 255, 1), (std::vector<std::vector<int>>{{236, 236, 220}}));
}

TEST(GeneratePalette, ChannelSumsStopBeforeTheyOverflow) {
    // One run over the whole cube: the sums reach their limit inside the first 4096 codes (the
    // darker eighth of the cube, every channel below 128), and the codes after it are left
    // out. Sums that wrapped around 32 bits would give 0 or 1 in every channel.
    std::vector<uint16_t> h(32768, 65535);
    uint8_t pal[3];
    ASSERT_EQ(GeneratePalette(0xFFFFFFFFu, h.data(), 32768, pal, 1), 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(pal[c], 128);
        EXPECT_GT(pal[c], 16);
    }
}

} // namespace
