#include "process/rotate.h"

#include <gtest/gtest.h>

#include <vector>

#include "process/process_support.h"

namespace {

using kivo::ImageDesc;
using kivo::RotateImage;
using kivo::RotatePoint;
using ptest::Storage;

TEST(SineTable, RoundsTheRealValuePlusAHalfTowardZero) {
    const int cases[][2] = {
        {0, 0},       {1, 175},     {30, 5000},        {90, 10000},  {181, -174},
        {210, -4999}, {270, -9999}, {359, -174},       {360, 10000}, {420, 5000},
        {450, 0},     {540, -9999}, {360 + 135, -7070}};
    for (const auto &c : cases)
        EXPECT_EQ(kivo::SineTable(c[0]), c[1]) << "entry " << c[0];
}

TEST(RotatePoint, TurnsWithRoundingAlikeOnBothSidesOfTheOrigin) {
    struct Case {
        int32_t x, y;
        int angle;
        int32_t rx, ry;
    };
    const Case cases[] = {
        {10, 0, 90, 0, 10},  {0, 10, 90, -10, 0},  {-3, 0, 0, -3, 0},
        {3, 0, 0, 3, 0},     {100, 0, 30, 87, 50}, {5, 5, 450, -5, 5},
        {5, 5, -270, -5, 5}, {-1, -1, 0, -1, -1},  {0, 0, 123, 0, 0},
    };
    for (const auto &c : cases) {
        const auto p = RotatePoint(c.x, c.y, c.angle);
        EXPECT_EQ(p.x, c.rx) << c.x << "," << c.y << " by " << c.angle;
        EXPECT_EQ(p.y, c.ry) << c.x << "," << c.y << " by " << c.angle;
    }
}

// An independent quarter turn anticlockwise of a top-down picture of w x h pixels: result
// row k, column l is source row l, column w - 1 - k.
uint32_t QuarterTurned(const std::vector<uint8_t> &src, const ImageDesc &geom, int32_t k,
                       int32_t l) {
    return ptest::PixelAt(src, geom, geom.width - 1 - k, l);
}

class RotateStorage : public ::testing::TestWithParam<Storage> {
protected:
    ptest::ScopedTmp tmp_;
};

TEST_P(RotateStorage, QuarterTurnPutsEveryPixelWhereTheTurnTakesIt) {
    struct Size {
        int32_t w, h;
        int bits;
    };
    const Size sizes[] = {{100, 50, 1},  {100, 50, 2},  {100, 50, 4},  {100, 50, 8},
                          {100, 50, 16}, {100, 50, 24}, {100, 50, 32}, {300, 200, 24}};
    for (const auto &sz : sizes) {
        ptest::TestImage img;
        ptest::MakeImage(&img.desc, sz.w, sz.h, sz.bits, GetParam());
        ptest::FillRandom(&img.desc, uint32_t(sz.bits));
        const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
        const ImageDesc geom = img.desc;
        ASSERT_EQ(RotateImage(&img.desc, 90, 1), 1);
        ASSERT_EQ(img.desc.width, sz.h);
        ASSERT_EQ(img.desc.height, sz.w);
        ASSERT_EQ(img.desc.bitsPerPixel, sz.bits);
        EXPECT_EQ(img.desc.rowOrigin, 2);
        const std::vector<uint8_t> out = ptest::ReadAll(&img.desc);
        // The turn is about source pixel (w/2, h/2), which lands on (h/2, w/2): one row below
        // the turn about the picture's centre, so row 0 has no source.
        for (int32_t l = 0; l < sz.h; ++l)
            ASSERT_EQ(ptest::PixelAt(out, img.desc, l, 0), 0u);
        for (int32_t k = 1; k < sz.w; ++k)
            for (int32_t l = 0; l < sz.h; ++l)
                ASSERT_EQ(ptest::PixelAt(out, img.desc, l, k), QuarterTurned(in, geom, k - 1, l))
                    << sz.bits << " bits, " << sz.w << "x" << sz.h << " at row " << k << " column "
                    << l;
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, RotateStorage, ::testing::Values(Storage::Memory, Storage::Swap),
                         [](const auto &info) { return ptest::StorageName(info.param); });

TEST(Rotate, BottomUpSourcesTurnTheSamePicture) {
    ptest::TestImage top, bottom;
    ptest::MakeImage(&top.desc, 60, 40, 8, Storage::Memory);
    ptest::FillRandom(&top.desc, 17);
    std::vector<uint8_t> rows = ptest::ReadAll(&top.desc);
    ptest::MakeImage(&bottom.desc, 60, 40, 8, Storage::Memory);
    std::vector<uint8_t> reversed(rows.size());
    const size_t stride = size_t(top.desc.bytesPerRow);
    for (int r = 0; r < 40; ++r)
        std::copy(rows.begin() + r * stride, rows.begin() + (r + 1) * stride,
                  reversed.begin() + (39 - r) * stride);
    ptest::WriteAll(&bottom.desc, reversed);
    bottom.desc.rowOrigin = 0;
    for (int degrees : {90, 33}) {
        ASSERT_EQ(RotateImage(&top.desc, degrees, 1), 1);
        ASSERT_EQ(RotateImage(&bottom.desc, degrees, 1), 1);
        EXPECT_EQ(bottom.desc.rowOrigin, 2);
        EXPECT_EQ(ptest::ReadAll(&top.desc), ptest::ReadAll(&bottom.desc)) << degrees;
    }
}

TEST(Rotate, HalfTurnAndKeptCanvas) {
    ptest::TestImage img;
    ptest::MakeImage(&img.desc, 100, 50, 8, Storage::Memory);
    ptest::FillRandom(&img.desc, 5);
    const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
    const ImageDesc geom = img.desc;

    ASSERT_EQ(RotateImage(&img.desc, 180, 1), 1);
    ASSERT_EQ(img.desc.width, 100);
    ASSERT_EQ(img.desc.height, 50);
    std::vector<uint8_t> out = ptest::ReadAll(&img.desc);
    for (int k = 1; k < 50; ++k)
        for (int l = 1; l < 100; ++l)
            ASSERT_EQ(ptest::PixelAt(out, img.desc, l, k),
                      ptest::PixelAt(in, geom, 100 - l, 50 - k));

    // A quarter turn on the kept 100 x 50 canvas: rows 26..75 and columns 25..74 have sources.
    ptest::WriteAll(&img.desc, in);
    ASSERT_EQ(RotateImage(&img.desc, 90, 0), 1);
    ASSERT_EQ(img.desc.width, 100);
    ASSERT_EQ(img.desc.height, 50);
    out = ptest::ReadAll(&img.desc);
    for (int k = 0; k < 50; ++k)
        for (int l = 0; l < 100; ++l) {
            const int sy = l - 25, sx = 75 - k;
            const uint32_t want =
                sy >= 0 && sy < 50 && sx >= 0 && sx < 100 ? ptest::PixelAt(in, geom, sx, sy) : 0;
            ASSERT_EQ(ptest::PixelAt(out, img.desc, l, k), want) << k << "," << l;
        }
}

TEST(Rotate, AnyAngleKeepsTheAreaAndTheCentre) {
    for (int degrees : {1, 30, 45, 200, -60}) {
        ptest::TestImage img;
        ptest::MakeImage(&img.desc, 100, 50, 24, Storage::Memory);
        std::vector<uint8_t> ones(size_t(img.desc.bytesPerRow) * 50, 0);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                ones[size_t(y) * img.desc.bytesPerRow + 3 * x] = uint8_t(1 + x);
        ptest::WriteAll(&img.desc, ones);
        img.desc.fileName = "pic.bmp";
        img.desc.palette[9].red = 4;
        ASSERT_EQ(RotateImage(&img.desc, degrees, 1), 1);
        EXPECT_EQ(img.desc.fileName, "pic.bmp");
        EXPECT_EQ(img.desc.palette[9].red, 4);
        EXPECT_EQ(img.desc.width % 2, 0);
        EXPECT_EQ(img.desc.height % 2, 0);
        const std::vector<uint8_t> out = ptest::ReadAll(&img.desc);
        int filled = 0;
        for (int y = 0; y < img.desc.height; ++y)
            for (int x = 0; x < img.desc.width; ++x)
                filled += out[size_t(y) * img.desc.bytesPerRow + 3 * x] != 0;
        EXPECT_NEAR(filled, 5000, 150) << degrees;
        // Source pixel (50, 25) stays at the centre of the new canvas.
        EXPECT_EQ(ptest::PixelAt(out, img.desc, img.desc.width / 2, img.desc.height / 2), 51u)
            << degrees;
    }
}

TEST(Rotate, ZeroDegreesChangesNothing) {
    ptest::TestImage img;
    ptest::MakeImage(&img.desc, 30, 20, 4, Storage::Memory);
    ptest::FillRandom(&img.desc, 8);
    const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
    uint8_t *block = img.desc.memoryBlock;
    EXPECT_EQ(RotateImage(&img.desc, 0, 1), 1);
    EXPECT_EQ(img.desc.memoryBlock, block);
    EXPECT_EQ(ptest::ReadAll(&img.desc), in);
}

TEST(Rotate, NoMemoryLeavesTheImage) {
    ptest::ScopedTmp tmp;
    ptest::TestImage img;
    ptest::MakeImage(&img.desc, 30, 20, 8, Storage::Memory);
    ptest::FillRandom(&img.desc, 8);
    const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
    {
        ptest::MemoryBudget none(0);
        EXPECT_EQ(RotateImage(&img.desc, 90, 1), kivo::IMG_ERR_MEMORY);
    }
    EXPECT_EQ(img.desc.width, 30);
    EXPECT_EQ(ptest::ReadAll(&img.desc), in);
}

} // namespace
