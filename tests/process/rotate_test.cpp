/*
 * Checks rotation at three levels: the scaled sine table, the turn of one point, and the turn of
 * whole images. RotateImage changes the descriptor in place, so whatever a test needs from the
 * source is read out before the call. For quarter turns, Turned computes the expected picture
 * without using the code under test; the any-angle test instead counts pixels and checks where the
 * centre lands. RotateStorage repeats the quarter-turn checks for images held in memory and in
 * swap.
 */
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
    // The values are scaled by 10000. Cases below 360 read sines, and those from 360 on read the
    // cosine of the entry minus 360, so 450 is cos 90 = 0 and 540 is cos 180. Truncation after
    // adding a half makes the negative extreme -9999: -10000 + 0.5 = -9999.5.
    const int cases[][2] = {
        {0, 0},       {1, 175},     {30, 5000},        {90, 10000},  {181, -174},
        {210, -4999}, {270, -9999}, {359, -174},       {360, 10000}, {420, 5000},
        {450, 0},     {540, -9999}, {360 + 135, -7070}};
    for (const auto &c : cases)
        EXPECT_EQ(kivo::SineTable(c[0]), c[1]) << "entry " << c[0];
}

// Half is added and the quotient truncated toward zero, so negative results round up:
// -3 turned by 0 degrees gives (-30000 + 5000) / 10000 = -2.
TEST(RotatePoint, AddsHalfAndTruncatesTowardZero) {
    struct Case {
        int32_t x, y;
        int angle;
        int32_t rx, ry;
    };
    // The expected values follow x cos - y sin and x sin + y cos, each plus 5000 and divided by
    // 10000. (0, 10) by 90 gives x = (-100000 + 5000) / 10000 = -9, while (10, 0) gives y = 105000
    // / 10000 = 10. 450 and -270 must both act as 90.
    const Case cases[] = {
        {10, 0, 90, 0, 10},  {0, 10, 90, -9, 0},  {-3, 0, 0, -2, 0},
        {3, 0, 0, 3, 0},     {100, 0, 30, 87, 50}, {5, 5, 450, -4, 5},
        {5, 5, -270, -4, 5}, {-1, -1, 0, 0, 0},  {0, 0, 123, 0, 0},
    };
    for (const auto &c : cases) {
        const auto p = RotatePoint(c.x, c.y, c.angle);
        EXPECT_EQ(p.x, c.rx) << c.x << "," << c.y << " by " << c.angle;
        EXPECT_EQ(p.y, c.ry) << c.x << "," << c.y << " by " << c.angle;
    }
}

// A picture as pixel values (PixelAt), row 0 at the top.
struct Grid {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    // Row-major with no padding and no range check, so x and y must lie inside the grid.
    uint32_t at(int32_t x, int32_t y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    bool operator==(const Grid &) const = default;
};

// The pixels of a top-down image.
Grid GridOf(ImageDesc *d) {
    const std::vector<uint8_t> rows = ptest::ReadAll(d);
    Grid g{d->width, d->height, {}};
    for (int32_t y = 0; y < g.h; ++y)
        for (int32_t x = 0; x < g.w; ++x)
            g.px.push_back(ptest::PixelAt(rows, *d, x, y));
    return g;
}

// An independent turn of a picture by `quarters` quarter turns anticlockwise (as shown). The
// canvas has even sides, as the enlarged canvas has: an odd side gains one pixel, which stays 0
// at the right or the bottom.
Grid Turned(const Grid &g, int quarters) {
    // C++ remainders keep the sign, so 4 is added first: -90 degrees arrives as -1 and becomes 3,
    // and 450 arrives as 5 and becomes 1.
    quarters = ((quarters % 4) + 4) % 4;
    // tw and th are the turned sides before rounding up to even, and the loops cover only them. A
    // 5 x 3 grid turned once has tw = 3 and th = 5 on a 4 x 6 canvas.
    const int32_t tw = quarters % 2 ? g.h : g.w, th = quarters % 2 ? g.w : g.h;
    Grid out{tw + tw % 2, th + th % 2, {}};
    out.px.assign(size_t(out.w) * size_t(out.h), 0);
    for (int32_t y = 0; y < th; ++y)
        for (int32_t x = 0; x < tw; ++x) {
            uint32_t v = 0;
            switch (quarters) {
            case 0:
                v = g.at(x, y);
                break;
            case 1: // the right column becomes the top row
                v = g.at(g.w - 1 - y, x);
                break;
            case 2: // the bottom row becomes the top row, read backwards
                v = g.at(g.w - 1 - x, g.h - 1 - y);
                break;
            case 3: // the left column becomes the top row, read backwards
                v = g.at(y, g.h - 1 - x);
                break;
            }
            out.px[size_t(y) * size_t(out.w) + size_t(x)] = v;
        }
    return out;
}

// The size and depth of a test image.
struct Shape {
    int32_t w, h;
    int bits;
};

// Every depth at even, odd, one-pixel and two-pixel sides.
const Shape kShapes[] = {{6, 4, 1},    {5, 3, 1},   {9, 2, 1},  {6, 4, 2},  {7, 5, 2},
                         {6, 4, 4},    {5, 3, 4},   {1, 7, 4},  {6, 4, 8},  {5, 3, 8},
                         {1, 1, 8},    {2, 9, 8},   {6, 4, 16}, {3, 5, 16}, {6, 4, 24},
                         {5, 3, 24},   {1, 2, 24},  {6, 4, 32}, {7, 3, 32}, {100, 50, 8},
                         {33, 17, 24}, {100, 50, 1}};

class RotateStorage : public ::testing::TestWithParam<Storage> {
protected:
    ptest::ScopedTmp tmp_;
};

TEST_P(RotateStorage, QuarterAndHalfTurnsMoveEveryPixelExactly) {
    // 360 is a real turn here: it reaches Turned as 4 quarters, which become 0, yet odd sides
    // still grow, so 5 x 3 is expected back as 6 x 4.
    const int turns[] = {90, 180, 270, -90, 360, 450};
    for (const Shape &sh : kShapes)
        for (int degrees : turns) {
            ptest::TestImage img;
            ptest::MakeImage(&img.desc, sh.w, sh.h, sh.bits, GetParam());
            ptest::FillRandom(&img.desc, uint32_t(sh.w * 131 + sh.h * 7 + sh.bits));
            const Grid in = GridOf(&img.desc);
            ASSERT_EQ(RotateImage(&img.desc, degrees, 1), 1);
            ASSERT_EQ(img.desc.bitsPerPixel, sh.bits);
            EXPECT_EQ(img.desc.rowOrigin, 2);
            const Grid want = Turned(in, degrees / 90);
            const Grid got = GridOf(&img.desc);
            ASSERT_EQ(got.w, want.w) << sh.w << "x" << sh.h << " by " << degrees;
            ASSERT_EQ(got.h, want.h) << sh.w << "x" << sh.h << " by " << degrees;
            EXPECT_TRUE(got == want)
                << sh.bits << " bits, " << sh.w << "x" << sh.h << " by " << degrees;
        }
}

TEST_P(RotateStorage, FourQuarterTurnsGiveThePictureBack) {
    for (const Shape &sh : kShapes) {
        ptest::TestImage img;
        ptest::MakeImage(&img.desc, sh.w, sh.h, sh.bits, GetParam());
        ptest::FillRandom(&img.desc, uint32_t(sh.bits));
        const Grid in = GridOf(&img.desc);
        // The expectation is turned in step with the image because odd sides grow at the first
        // turn: 5 x 3 becomes 4 x 6, then 6 x 4, 4 x 6 and 6 x 4, with the padding turning along.
        Grid want = in;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(RotateImage(&img.desc, 90, 1), 1);
            want = Turned(want, 1);
        }
        const Grid got = GridOf(&img.desc);
        EXPECT_TRUE(got == want) << sh.bits << " bits, " << sh.w << "x" << sh.h;
        // Even sides come back exactly; odd sides keep their spare canvas pixel.
        if (sh.w % 2 == 0 && sh.h % 2 == 0) {
            EXPECT_TRUE(got == in) << sh.bits << " bits, " << sh.w << "x" << sh.h;
        }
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
    // Whole rows are moved by their byte length, row r to row 39 - r, so with rowOrigin 0 the
    // second image describes the same picture stored bottom row first.
    const size_t stride = size_t(top.desc.bytesPerRow);
    for (int r = 0; r < 40; ++r)
        std::copy(rows.begin() + r * stride, rows.begin() + (r + 1) * stride,
                  reversed.begin() + (39 - r) * stride);
    ptest::WriteAll(&bottom.desc, reversed);
    bottom.desc.rowOrigin = 0;
    // The turns add up: 33 degrees acts on the 40 x 60 result of the quarter turn, not on the 60 x
    // 40 source.
    for (int degrees : {90, 33}) {
        ASSERT_EQ(RotateImage(&top.desc, degrees, 1), 1);
        ASSERT_EQ(RotateImage(&bottom.desc, degrees, 1), 1);
        EXPECT_EQ(bottom.desc.rowOrigin, 2);
        EXPECT_EQ(ptest::ReadAll(&top.desc), ptest::ReadAll(&bottom.desc)) << degrees;
    }
}

TEST(Rotate, QuarterTurnOfA100By50PictureOnBothCanvases) {
    ptest::TestImage img;
    ptest::MakeImage(&img.desc, 100, 50, 8, Storage::Memory);
    ptest::FillRandom(&img.desc, 5);
    const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
    // RotateImage changes the width and height in img.desc, so the old description is kept to find
    // pixels in the bytes of `in`.
    const ImageDesc geom = img.desc;

    // Enlarged: 50 x 100, source row 0 becomes column 0 and source column 99 row 0.
    ASSERT_EQ(RotateImage(&img.desc, 90, 1), 1);
    ASSERT_EQ(img.desc.width, 50);
    ASSERT_EQ(img.desc.height, 100);
    std::vector<uint8_t> out = ptest::ReadAll(&img.desc);
    for (int k = 0; k < 100; ++k)
        for (int l = 0; l < 50; ++l)
            ASSERT_EQ(ptest::PixelAt(out, img.desc, l, k), ptest::PixelAt(in, geom, 99 - k, l))
                << k << "," << l;

    // Kept 100 x 50 canvas: the turned 50 x 100 picture is centred on it, so columns 25..74
    // hold it and its rows 25..74 (source columns 74 down to 25) show.
    ptest::TestImage kept;
    ptest::MakeImage(&kept.desc, 100, 50, 8, Storage::Memory);
    ptest::WriteAll(&kept.desc, in);
    ASSERT_EQ(RotateImage(&kept.desc, 90, 0), 1);
    ASSERT_EQ(kept.desc.width, 100);
    ASSERT_EQ(kept.desc.height, 50);
    out = ptest::ReadAll(&kept.desc);
    for (int k = 0; k < 50; ++k)
        for (int l = 0; l < 100; ++l) {
            // The turned picture has 50 columns on 100, leaving a left margin of 25, and 100 rows
            // on 50, so 25 are cut at the top. Canvas row k is turned row k + 25, which is source
            // column 99 - (k + 25) = 74 - k. That stays within 74 to 25, so only sy needs a range
            // test.
            const int sy = l - 25, sx = 74 - k;
            const uint32_t want = sy >= 0 && sy < 50 ? ptest::PixelAt(in, geom, sx, sy) : 0;
            ASSERT_EQ(ptest::PixelAt(out, kept.desc, l, k), want) << k << "," << l;
        }
}

TEST(Rotate, AnyAngleKeepsTheAreaAndTheCentre) {
    for (int degrees : {1, 30, 45, 89, 91, 200, -60, 315}) {
        ptest::TestImage img;
        ptest::MakeImage(&img.desc, 100, 50, 24, Storage::Memory);
        // Each pixel holds 1 + its column and 1 + its row, so every pixel is non-zero.
        std::vector<uint8_t> marked(size_t(img.desc.bytesPerRow) * 50, 0);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x) {
                marked[size_t(y) * img.desc.bytesPerRow + 3 * x] = uint8_t(1 + x);
                marked[size_t(y) * img.desc.bytesPerRow + 3 * x + 1] = uint8_t(1 + y);
            }
        ptest::WriteAll(&img.desc, marked);
        img.desc.fileName = "pic.bmp";
        img.desc.palette[9].red = 4;
        ASSERT_EQ(RotateImage(&img.desc, degrees, 1), 1);
        EXPECT_EQ(img.desc.fileName, "pic.bmp");
        EXPECT_EQ(img.desc.palette[9].red, 4);
        EXPECT_EQ(img.desc.width % 2, 0);
        EXPECT_EQ(img.desc.height % 2, 0);
        const std::vector<uint8_t> out = ptest::ReadAll(&img.desc);
        // The first byte of a source pixel is at least 1, so a zero there marks canvas that no
        // source pixel reached.
        int filled = 0;
        for (int y = 0; y < img.desc.height; ++y)
            for (int x = 0; x < img.desc.width; ++x)
                filled += out[size_t(y) * img.desc.bytesPerRow + 3 * x] != 0;
        EXPECT_NEAR(filled, 5000, 150) << degrees;
        // The four pixels about the canvas's centre come from the four about the picture's
        // centre (columns 49 and 50, rows 24 and 25), whatever the angle.
        const int32_t cx = img.desc.width / 2, cy = img.desc.height / 2;
        // Both sides are even, so the exact centre lies between pixels cx - 1 and cx, and between
        // cy - 1 and cy.
        for (int32_t y = cy - 1; y <= cy; ++y)
            for (int32_t x = cx - 1; x <= cx; ++x) {
                const uint32_t v = ptest::PixelAt(out, img.desc, x, y);
                // The low byte holds column + 1 and the next one row + 1: 0x1932 is column 49, row
                // 24. Unfilled canvas gives 0 - 1, which wraps to a huge unsigned value and fails
                // the checks.
                const uint32_t col = (v & 0xff) - 1, row = ((v >> 8) & 0xff) - 1;
                EXPECT_TRUE(col == 49 || col == 50) << degrees << ": column " << col;
                EXPECT_TRUE(row == 24 || row == 25) << degrees << ": row " << row;
            }
    }
}

TEST(Rotate, ZeroDegreesChangesNothing) {
    ptest::TestImage img;
    ptest::MakeImage(&img.desc, 30, 20, 4, Storage::Memory);
    ptest::FillRandom(&img.desc, 8);
    const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
    // An equal address afterwards shows that the pixels were not moved to a new block, beyond
    // their values being the same.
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
        // The budget of 0 lasts only for this block, so the image is built before it and read back
        // after it.
        ptest::MemoryBudget none(0);
        EXPECT_EQ(RotateImage(&img.desc, 90, 1), kivo::IMG_ERR_MEMORY);
    }
    EXPECT_EQ(img.desc.width, 30);
    EXPECT_EQ(ptest::ReadAll(&img.desc), in);
}

} // namespace
