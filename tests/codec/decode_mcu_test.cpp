// MCU strip decoding: sampling variants and block order, decode windows, restart intervals.
#include "codec/decode_support.h"
#include "codec/params_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::dec;

namespace {

// Writes an image of flat blocks: dc(mcu, component, block) gives each block's DC (with
// quantisation 8 everywhere, DC d is the sample level 128 + d). Restart markers end every
// interval, including one that falls due after the last MCU.
std::vector<uint8_t> FlatBlocks(const TestFrame &frame, int mcus,
                                const std::function<int(int, int, int)> &dc) {
    const TestCodes dcCodes[2] = {CodesOf(kStdDcLuma), CodesOf(kStdDcChroma)};
    const TestCodes acCodes[2] = {CodesOf(kStdAcLuma), CodesOf(kStdAcChroma)};
    TestBits bits;
    int predictors[3] = {};
    int marker = 0;
    for (int m = 0; m < mcus; ++m) {
        for (size_t c = 0; c < frame.components.size(); ++c) {
            const TestComponent &tc = frame.components[c];
            const int blocks = (tc.sampling >> 4) * (tc.sampling & 15);
            for (int b = 0; b < blocks; ++b) {
                int16_t zz[64] = {int16_t(dc(m, int(c), b))};
                EncodeTestBlock(bits, zz, &predictors[c], dcCodes[tc.huffTables >> 4],
                                acCodes[tc.huffTables & 15]);
            }
        }
        if (frame.restartInterval && (m + 1) % frame.restartInterval == 0) {
            bits.Marker(uint8_t(0xD0 + marker));
            marker = (marker + 1) % 8;
            predictors[0] = predictors[1] = predictors[2] = 0;
        }
    }
    bits.PadWithOnes();
    return bits.bytes;
}

TestFrame Frame(uint16_t w, uint16_t h, std::vector<TestComponent> components) {
    TestFrame f;
    f.width = w;
    f.height = h;
    f.components = std::move(components);
    f.quant = {std::vector<uint8_t>(64, 8), std::vector<uint8_t>(64, 8)};
    return f;
}

struct SamplingCase {
    const char *name;
    uint8_t lumaSampling; // h << 4 | v of component 0
    int bytesPerPixel;
};

class SamplingTest : public ::testing::TestWithParam<SamplingCase> {};

// Every luminance block of every MCU gets its own level and every MCU its own chroma; the
// decoded pixels show which block went where, including the cut MCUs at the right and bottom.
TEST_P(SamplingTest, BlocksLandWhereTheLayoutPutsThem) {
    const SamplingCase &sc = GetParam();
    const int h = sc.lumaSampling >> 4, v = sc.lumaSampling & 15;
    const int mw = 8 * h, mh = 8 * v;
    const uint16_t width = 45, height = 37;
    const int across = (width + mw - 1) / mw, down = (height + mh - 1) / mh;
    auto frame =
        Frame(width, height, {{sc.lumaSampling, 0, 0x00}, {0x11, 1, 0x11}, {0x11, 1, 0x11}});
    auto level = [](int m, int b) { return (m * 13 + b * 29) % 160 - 80; };
    auto chroma = [](int m, int c) { return c == 1 ? (m * 7) % 60 - 30 : 25 - (m * 11) % 50; };
    const auto entropy = FlatBlocks(frame, across * down, [&](int m, int c, int b) {
        return c == 0 ? level(m, b) : chroma(m, c);
    });
    Decoded out;
    ASSERT_EQ(DecodeWithInternals(BuildStream(frame, entropy), &out, sc.bytesPerPixel, 97), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int m = (y / mh) * across + x / mw;
            const int b = ((y % mh) / 8) * h + (x % mw) / 8;
            const double Y = 128 + level(m, b), cb = chroma(m, 1), cr = chroma(m, 2);
            auto clamp = [](double c) { return std::min(255.0, std::max(0.0, c)); };
            const double red = clamp(Y + 1.402 * cr), green = clamp(Y - 0.3437 * cb - 0.7143 * cr),
                         blue = clamp(Y + 1.77 * cb);
            const uint8_t *p = out.at(x, y);
            if (sc.bytesPerPixel == 2) {
                const int w = p[0] | p[1] << 8;
                ASSERT_NEAR(w >> 10, red / 8, 1.0) << x << "," << y;
                ASSERT_NEAR((w >> 5) & 31, green / 8, 1.0) << x << "," << y;
                ASSERT_NEAR(w & 31, blue / 8, 1.0) << x << "," << y;
            } else {
                ASSERT_NEAR(p[2], red, 1.0) << x << "," << y;
                ASSERT_NEAR(p[1], green, 1.0) << x << "," << y;
                ASSERT_NEAR(p[0], blue, 1.0) << x << "," << y;
            }
            if (sc.bytesPerPixel == 4) {
                ASSERT_EQ(p[3], 0xEE);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SamplingTest,
                         ::testing::Values(SamplingCase{"OneByOne", 0x11, 3},
                                           SamplingCase{"TwoByOne", 0x21, 3},
                                           SamplingCase{"TwoByTwo", 0x22, 3},
                                           SamplingCase{"TwoByOneWords", 0x21, 2},
                                           SamplingCase{"TwoByTwoFourBytes", 0x22, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// A one-component frame that names 2 x 1 or 2 x 2 sampling is still one block per MCU, in
// raster order over the picture's blocks (a scan of one component is never interleaved,
// ITU-T T.81 A.2.2): grey pixels, block by block, with no padding block at the end of a row
// of an odd number of blocks.
TEST(GreyWithWideSampling, DecodesBlockByBlock) {
    for (uint8_t sampling : {uint8_t(0x21), uint8_t(0x22)}) {
        const auto frame = Frame(35, 20, {{sampling, 0, 0x00}});
        const int across = (35 + 7) / 8, down = (20 + 7) / 8;
        auto level = [](int m) { return (m * 17) % 180 - 90; };
        const auto entropy = FlatBlocks(Frame(35, 20, {{0x11, 0, 0x00}}), across * down,
                                        [&](int m, int, int) { return level(m); });
        Decoded out;
        ASSERT_EQ(DecodeWithInternals(BuildStream(frame, entropy), &out), 0);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 35; ++x) {
                const int m = (y / 8) * across + x / 8;
                const uint8_t *p = out.at(x, y);
                ASSERT_EQ(p[0], 128 + level(m)) << int(sampling) << ": " << x << "," << y;
                ASSERT_EQ(p[1], p[0]);
                ASSERT_EQ(p[2], p[0]);
            }
    }
}

// A grey image of flat 8 x 8 MCUs, level by MCU index.
int GreyLevel(int m) {
    return (m * 37) % 200 - 100;
}

struct WindowCase {
    const char *name;
    int left, top, right, bottom;
};

class DecodeWindowTest : public ::testing::TestWithParam<WindowCase> {};

// Only the window's pixels are written, MCUs cut by it included; MCU rows and columns with no
// wanted pixels are still decoded, so the levels after them stay right.
TEST_P(DecodeWindowTest, WritesOnlyTheWindow) {
    const WindowCase &wc = GetParam();
    const auto frame = Frame(40, 32, {{0x11, 0, 0x00}});
    const auto entropy = FlatBlocks(frame, 20, [](int m, int, int) { return GreyLevel(m); });
    Decoded out;
    ASSERT_EQ(DecodeWithInternals(BuildStream(frame, entropy), &out, 3, 65535, wc.left, wc.top,
                                  wc.right, wc.bottom),
              0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= wc.left && x <= wc.right && y >= wc.top && y <= wc.bottom;
            const int want = inside ? 128 + GreyLevel((y / 8) * 5 + x / 8) : 0xEE;
            ASSERT_EQ(out.at(x, y)[0], want) << x << "," << y;
            ASSERT_EQ(out.at(x, y)[2], want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Windows, DecodeWindowTest,
                         ::testing::Values(WindowCase{"Whole", 0, 0, 39, 31},
                                           WindowCase{"CutsMcus", 3, 5, 20, 12},
                                           WindowCase{"InsideOneMcu", 9, 9, 14, 14},
                                           WindowCase{"LaterRowsOnly", 0, 17, 39, 31},
                                           WindowCase{"OneColumn", 31, 0, 31, 31}),
                         [](const auto &info) { return std::string(info.param.name); });

class RestartTest : public ::testing::TestWithParam<int> {};

// The DC predictors start again at 0 after every restart marker. The MCUs are tiny (6 bits),
// so the window holds the next marker long before the interval ends: the decoder must still
// decode the interval's last MCUs before resynchronising.
TEST_P(RestartTest, PredictorsResetAtEveryMarker) {
    auto frame = Frame(64, 24, {{0x11, 0, 0x00}});
    frame.restartInterval = uint16_t(GetParam());
    const auto entropy = FlatBlocks(frame, 24, [](int m, int, int) { return m % 3 == 0 ? 5 : 0; });
    Decoded out;
    ASSERT_EQ(DecodeWithInternals(BuildStream(frame, entropy), &out, 3, 3), 0);
    for (int m = 0; m < 24; ++m) {
        const int x = (m % 8) * 8 + 3, y = (m / 8) * 8 + 4;
        EXPECT_EQ(out.at(x, y)[1], m % 3 == 0 ? 133 : 128) << "MCU " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, RestartTest, ::testing::Values(1, 2, 5, 8, 24));

} // namespace
