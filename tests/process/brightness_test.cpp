/*
 * Checks brightness changes first on single hand-packed pixels through BrightenRow, then on whole
 * images through ChangeBrightness. The two take different units: ChangeBrightness is given an
 * amount of which a quarter reaches the channels, so 40 adds 10, while BrightenRow is given the
 * quarter itself. BrightenRow also serves as the reference for palette entries and 16-bit pixels,
 * which ties those results to the 24-bit ones. Images with palettes report their new colours
 * through a global hook, which a test has to install before the change and remove afterwards.
 */
#include "process/brightness.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/palette_hooks.h"
#include "process/process_support.h"

namespace {

using kivo::BrightenRow;
using kivo::ChangeBrightness;
using ptest::Storage;

// The amounts are in ChangeBrightness units, so that one table documents what a caller of the
// image routine sees, although the row routine does the work.
TEST(Brightness, ExamplesOnTwentyFourBitPixels) {
    struct Case {
        uint8_t in[3];
        int amount;
        uint8_t out[3];
    };
    const Case cases[] = {
        {{100, 100, 100}, 40, {110, 110, 110}}, {{100, 100, 100}, -2000, {0, 0, 0}},
        {{100, 100, 100}, 43, {110, 110, 110}}, // a quarter, truncated
        {{100, 100, 100}, -43, {90, 90, 90}},   // toward zero
        {{250, 250, 250}, 40, {255, 255, 255}}, // clamped
        {{255, 0, 0}, 4, {255, 1, 1}},          // red: 256.5 clamps, green and blue gain 1
        {{200, 50, 10}, 28, {207, 57, 17}},     {{0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        uint8_t px[3] = {c.in[0], c.in[1], c.in[2]};
        // C++ integer division drops the fraction toward zero: 43 / 4 is 10 and -43 / 4 is -10, so
        // 100 becomes 110 and 90.
        BrightenRow(px, 1, 24, 0, c.amount / 4);
        // Widened to int so that a failure prints the channels as numbers and not as characters.
        EXPECT_EQ(std::vector<int>(px, px + 3), std::vector<int>(c.out, c.out + 3))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << " by " << c.amount;
    }
}

TEST(Brightness, ChannelOrderAndOtherDepths) {
    // Blue-green-red order gives the red-green-blue result reversed.
    uint8_t rgb[3] = {200, 50, 10}, bgr[3] = {10, 50, 200};
    BrightenRow(rgb, 1, 24, 0, 7);
    BrightenRow(bgr, 1, 24, 1, 7);
    EXPECT_EQ(std::vector<int>({rgb[0], rgb[1], rgb[2]}),
              std::vector<int>({bgr[2], bgr[1], bgr[0]}));
    EXPECT_EQ(std::vector<int>({rgb[0], rgb[1], rgb[2]}), std::vector<int>({207, 57, 17}));

    // 32 bits: the fourth byte stays.
    uint8_t px32[4] = {100, 100, 100, 0xA5};
    // If the fourth byte were treated as a channel, 0xA5 would come out as 0xAF.
    BrightenRow(px32, 1, 32, 1, 10);
    EXPECT_EQ(std::vector<int>(px32, px32 + 4), (std::vector<int>{110, 110, 110, 0xA5}));

    // 16 bits: fields times 8 in, the result over 8 out, bit 15 kept. Red 25 (200), green 6
    // (48), blue 1 (8), in blue-green-red order: the same as the 24-bit pixel (200, 48, 8).
    uint8_t ref[3] = {200, 48, 8};
    BrightenRow(ref, 1, 24, 0, 12);
    // This packs to 0xE4C1. A gain of 12 makes the reference (212, 60, 20), which over 8 is 26, 7
    // and 2, so the expected word is 0xE8E2 with bit 15 still set.
    const unsigned word = 0x8000u | 25u << 10 | 6u << 5 | 1u;
    // Pixels of 16 bits lie in the row with the low byte first, here 0xC1 and then 0xE4.
    uint8_t px16[2] = {uint8_t(word), uint8_t(word >> 8)};
    BrightenRow(px16, 1, 16, 1, 12);
    const unsigned got = unsigned(px16[0]) | unsigned(px16[1]) << 8;
    EXPECT_EQ(got, 0x8000u | unsigned(ref[0] / 8) << 10 | unsigned(ref[1] / 8) << 5 | ref[2] / 8);
    // In red-green-blue order the low field is red.
    const unsigned word0 = 1u << 10 | 6u << 5 | 25u;
    uint8_t px16r[2] = {uint8_t(word0), uint8_t(word0 >> 8)};
    BrightenRow(px16r, 1, 16, 0, 12);
    // Bit 15 was clear in this pixel, so it is expected clear here; together with the case above
    // this shows the bit is carried over and not forced to one value.
    EXPECT_EQ(unsigned(px16r[0]) | unsigned(px16r[1]) << 8,
              unsigned(ref[2] / 8) << 10 | unsigned(ref[1] / 8) << 5 | ref[0] / 8);
}

class BrightnessStorage : public ::testing::TestWithParam<Storage> {
protected:
    // As a fixture member this outlives the images local to a test body, which matters for those
    // kept in swap files.
    ptest::ScopedTmp tmp_;
};

TEST_P(BrightnessStorage, DeepImagesChangeEveryPixel) {
    ptest::TestImage img;
    ptest::MakeImage(&img.desc, 130, 100, 24, GetParam());
    img.desc.colorOrder = 1;
    // Padding gets the same 100 as the pixels, so a routine that worked on bytesPerRow bytes and
    // not on width * 3 would turn it into 110 and be caught.
    std::vector<uint8_t> rows(size_t(img.desc.bytesPerRow) * 100, 100);
    ptest::WriteAll(&img.desc, rows);
    ASSERT_EQ(ChangeBrightness(&img.desc, 40), 1);
    const std::vector<uint8_t> out = ptest::ReadAll(&img.desc);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 3 * 130; ++x)
            ASSERT_EQ(out[size_t(y) * img.desc.bytesPerRow + x], 110) << x << "," << y;
        for (int x = 3 * 130; x < img.desc.bytesPerRow; ++x) // padding is left alone
            ASSERT_EQ(out[size_t(y) * img.desc.bytesPerRow + x], 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, BrightnessStorage,
                         ::testing::Values(Storage::Memory, Storage::Swap),
                         [](const auto &info) { return ptest::StorageName(info.param); });

// Holds what the animation hook was last told. The hook lambda captures nothing, so it needs an
// object at namespace scope; the starting values of -1 cannot be mistaken for a real call.
struct Animated {
    uintptr_t handle = 0;
    int first = -1, count = -1;
    std::vector<uint8_t> rgb;
};
Animated animated;

TEST(Brightness, PaletteImagesChangeOnlyThePaletteAndAnimateIt) {
    ptest::TestImage img;
    ptest::MakeImage(&img.desc, 16, 16, 8, Storage::Memory);
    ptest::FillRandom(&img.desc, 3);
    const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
    // In a grey ramp each entry equals its index, which makes results easy to predict: 100 becomes
    // 110, and 250 would reach 260 and stops at 255.
    for (int i = 0; i < 256; ++i)
        img.desc.palette[i] = kivo::PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    // Grey entries look the same with red and blue exchanged, so one entry with three different
    // channels is needed to prove the palette's channel order is respected.
    img.desc.palette[7] = kivo::PaletteEntry{10, 50, 200, 0}; // blue, green, red
    img.desc.paletteHandle = 0x1234;
    kivo::host::SetPaletteAnimateHook([](uintptr_t h, int first, int count, const uint8_t *rgb) {
        animated.handle = h;
        animated.first = first;
        animated.count = count;
        animated.rgb.assign(rgb, rgb + 3 * count);
    });
    ASSERT_EQ(ChangeBrightness(&img.desc, 40), 1);
    // The hook is global and would otherwise see palette changes made by later tests.
    kivo::host::SetPaletteAnimateHook(nullptr);

    // The stored indices must stay the same; only the colours they point to move.
    EXPECT_EQ(ptest::ReadAll(&img.desc), in);
    EXPECT_EQ(img.desc.palette[100].red, 110);
    EXPECT_EQ(img.desc.palette[100].blue, 110);
    EXPECT_EQ(img.desc.palette[250].green, 255);
    uint8_t ref[3] = {200, 50, 10};
    BrightenRow(ref, 1, 24, 0, 10);
    EXPECT_EQ(std::vector<int>(
                  {img.desc.palette[7].red, img.desc.palette[7].green, img.desc.palette[7].blue}),
              std::vector<int>({ref[0], ref[1], ref[2]}));
    EXPECT_EQ(animated.handle, 0x1234u);
    EXPECT_EQ(animated.first, 0);
    // This must stop the test on a mismatch, because the loop below reads 3 * 256 bytes from the
    // recorded colours.
    ASSERT_EQ(animated.count, 256);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(animated.rgb[3 * i], img.desc.palette[i].red);
        ASSERT_EQ(animated.rgb[3 * i + 1], img.desc.palette[i].green);
        ASSERT_EQ(animated.rgb[3 * i + 2], img.desc.palette[i].blue);
    }
}

TEST(Brightness, NoRowBufferFails) {
    ptest::TestImage img;
    ptest::MakeImage(&img.desc, 10, 10, 24, Storage::Memory);
    // The budget starts after the image exists, so the only allocation left to refuse is the one
    // inside ChangeBrightness.
    ptest::MemoryBudget none(0);
    EXPECT_EQ(ChangeBrightness(&img.desc, 40), kivo::IMG_ERR_MEMORY);
}

} // namespace
