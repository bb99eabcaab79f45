/*
 * Turns deep images into 8-bit palette copies and judges them by mean channel error, by equality
 * between copies that should agree, and by the descriptor fields carried over. MakeDisplayCopy
 * reads a source descriptor and fills a second one, which stays untouched when the source already
 * has a palette. Source and copy are placed in memory or in swap files, by parameter or by a
 * memory budget, because storage must not influence the result. The remaining tests cover the
 * cursor shown during the work and the cleanup after a refused allocation.
 */
#include "process/display_copy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/hooks.h"
#include "process/process_support.h"

namespace {

using kivo::ImageDesc;
using kivo::MakeDisplayCopy;
using ptest::Storage;

// Mean absolute channel error of an 8-bit palette copy against a 24-bit red-green-blue
// picture.
double MeanError(const kvtest::Rgb &rgb, ImageDesc *copy) {
    // Stored row y is compared with picture row y without any flip, so this suits only copies
    // whose rows are stored in the picture's order.
    const std::vector<uint8_t> rows = ptest::ReadAll(copy);
    double sum = 0;
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            // Rows are stepped by bytesPerRow, since they may carry padding beyond the width.
            const kivo::PaletteEntry &e = copy->palette[rows[size_t(y) * copy->bytesPerRow + x]];
            const uint8_t *p = rgb.at(x, y);
            sum += std::abs(p[0] - e.red) + std::abs(p[1] - e.green) + std::abs(p[2] - e.blue);
        }
    return sum / (3.0 * rgb.width * rgb.height);
}

// A return of 1 does not by itself mean that a copy exists: for an 8-bit source the descriptor
// keeps its invented width and its empty flags, so a caller must look at the copy before using it.
TEST(DisplayCopy, PaletteImagesAreLeftAlone) {
    ptest::TestImage src, copy;
    ptest::MakeImage(&src.desc, 8, 8, 8, Storage::Memory);
    copy.desc.width = 1234;
    EXPECT_EQ(MakeDisplayCopy(&src.desc, &copy.desc), 1);
    EXPECT_EQ(copy.desc.width, 1234);
    EXPECT_EQ(copy.desc.flags, 0);
}

class DisplayCopyStorage : public ::testing::TestWithParam<Storage> {
protected:
    ptest::ScopedTmp tmp_;
};

TEST_P(DisplayCopyStorage, FewColoursAreKeptExactlyAndFieldsCarriedOver) {
    // 16 colours on 5-bit steps: the copy reproduces every pixel exactly.
    kvtest::Rgb rgb;
    rgb.width = 160;
    rgb.height = 120;
    rgb.pixels.resize(size_t(rgb.width) * rgb.height * 3);
    // Each level is a multiple of 8, so cutting a channel to 5 bits loses nothing: 80 is 10 * 8
    // and 248 is 31 * 8. Four levels in three channels allow at most 64 colours, which fit a
    // palette of 256.
    const uint8_t levels[4] = {0, 80, 160, 248};
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            uint8_t *p = rgb.at(x, y);
            p[0] = levels[(x / 10) % 4];
            p[1] = levels[(y / 10) % 4];
            p[2] = levels[(x / 40 + y / 30) % 4];
        }
    ptest::TestImage src, copy;
    ptest::MakeImageFromRgb(&src.desc, rgb, GetParam());
    // These are set after the pixels are written and only describe the image. The values differ
    // from one another so that a field copied into the wrong place is noticed.
    src.desc.rowOrigin = 0;
    src.desc.fileType = kivo::FILE_TGA;
    src.desc.fileName = "sunset.tga";
    src.desc.fileSize = 57618;
    src.desc.originX = 7;
    src.desc.originY = 9;
    // Taken so that the last check can prove the conversion only reads its source.
    const std::vector<uint8_t> before = ptest::ReadAll(&src.desc);

    ASSERT_EQ(MakeDisplayCopy(&src.desc, &copy.desc), 1);
    EXPECT_EQ(copy.desc.bitsPerPixel, 8);
    EXPECT_EQ(copy.desc.width, 160);
    EXPECT_EQ(copy.desc.height, 120);
    // The copy is marked as reduced and must be handed over unlocked, ready for the next user to
    // lock.
    EXPECT_NE(copy.desc.flags & kivo::IMG_OPTIMIZED, 0);
    EXPECT_EQ(copy.desc.flags & kivo::IMG_LOCKED, 0);
    EXPECT_EQ(copy.desc.fileName, "sunset.tga");
    EXPECT_EQ(copy.desc.fileType, kivo::FILE_TGA);
    EXPECT_EQ(copy.desc.fileSize, 57618);
    EXPECT_EQ(copy.desc.originX, 7);
    EXPECT_EQ(copy.desc.originY, 9);
    EXPECT_EQ(copy.desc.rowOrigin, 0);
    EXPECT_EQ(copy.desc.colorOrder, 0);
    // The display header has to describe the 8-bit result and not the 24-bit source it was made
    // from.
    EXPECT_EQ(copy.desc.displayHeader.bitCount, 8);
    EXPECT_EQ(copy.desc.displayHeader.width, 160);
    // Comparing a double with 0.0 is exact here, because the error is a sum of whole numbers that
    // is 0 only if every channel matches.
    EXPECT_EQ(MeanError(rgb, &copy.desc), 0.0);
    EXPECT_EQ(ptest::ReadAll(&src.desc), before) << "the source changed";
}

TEST_P(DisplayCopyStorage, BlueGreenRedSourcesGiveTheSameCopy) {
    const kvtest::Rgb rgb = kvtest::TestPicture(200, 150, 3);
    ptest::TestImage rgbSrc, bgrSrc, a, b;
    // The reference source stays in memory for both parameters; only the blue-green-red one
    // changes its storage.
    ptest::MakeImageFromRgb(&rgbSrc.desc, rgb, Storage::Memory);
    ptest::MakeImageFromRgb(&bgrSrc.desc, rgb, GetParam());
    // Exchanging the bytes and then relabelling the order leaves the picture itself the same.
    // Doing only one of the two would describe a picture with red and blue swapped.
    std::vector<uint8_t> rows = ptest::ReadAll(&bgrSrc.desc);
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x)
            std::swap(rows[size_t(y) * bgrSrc.desc.bytesPerRow + 3 * x],
                      rows[size_t(y) * bgrSrc.desc.bytesPerRow + 3 * x + 2]);
    ptest::WriteAll(&bgrSrc.desc, rows);
    bgrSrc.desc.colorOrder = 1;
    ASSERT_EQ(MakeDisplayCopy(&rgbSrc.desc, &a.desc), 1);
    ASSERT_EQ(MakeDisplayCopy(&bgrSrc.desc, &b.desc), 1);
    EXPECT_EQ(ptest::ReadAll(&a.desc), ptest::ReadAll(&b.desc));
    // Equal indices alone would not prove equal pictures, so the palettes are compared as well,
    // byte for byte.
    EXPECT_EQ(0, std::memcmp(a.desc.palette, b.desc.palette, sizeof a.desc.palette));
    // One error check is enough, as the two copies have just been compared with each other.
    EXPECT_LT(MeanError(rgb, &a.desc), 6.0);
}

INSTANTIATE_TEST_SUITE_P(Storage, DisplayCopyStorage,
                         ::testing::Values(Storage::Memory, Storage::Swap),
                         [](const auto &info) { return ptest::StorageName(info.param); });

TEST(DisplayCopy, ACopyInASwapFileEqualsOneInMemory) {
    ptest::ScopedTmp tmp;
    const kvtest::Rgb rgb = kvtest::TestPicture(600, 400, 9);
    ptest::TestImage src, inMemory, inSwap;
    // The source is in a swap file for both conversions, which leaves the storage of the copy as
    // the only difference between them.
    ptest::MakeImageFromRgb(&src.desc, rgb, Storage::Swap);
    ASSERT_EQ(MakeDisplayCopy(&src.desc, &inMemory.desc), 1);
    {
        // The limit of 204 800 bytes holds just for this block; the comparisons afterwards need
        // room for whole images.
        ptest::MemoryBudget budget(200 * 1024); // scratch fits, the 240 000-byte copy does not
        ASSERT_EQ(MakeDisplayCopy(&src.desc, &inSwap.desc), 1);
    }
    // Confirms that the budget really pushed the copy out of memory; otherwise the comparison
    // would prove nothing.
    ASSERT_NE(inSwap.desc.flags & kivo::IMG_SWAPFILE, 0);
    EXPECT_EQ(ptest::ReadAll(&inSwap.desc), ptest::ReadAll(&inMemory.desc));
    EXPECT_EQ(
        0, std::memcmp(inSwap.desc.palette, inMemory.desc.palette, sizeof inMemory.desc.palette));
}

TEST(DisplayCopy, SixteenAndThirtyTwoBitSources) {
    // A 16-bit 5-5-5 image and the 32-bit image of the same colours give the same copy.
    const int w = 64, h = 32;
    ptest::TestImage s16, s32, c16, c32;
    ptest::MakeImage(&s16.desc, w, h, 16, Storage::Memory);
    ptest::MakeImage(&s32.desc, w, h, 32, Storage::Memory);
    std::vector<uint8_t> r16(size_t(s16.desc.bytesPerRow) * h),
        r32(size_t(s32.desc.bytesPerRow) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // All three values stay within 0 to 31, the range of a 5-bit field: x / 2 ends at 31,
            // y ends at 31 and the sum is wrapped.
            const unsigned red = x / 2, green = y, blue = (x + y) % 32;
            const unsigned word = red << 10 | green << 5 | blue;
            r16[size_t(y) * s16.desc.bytesPerRow + 2 * x] = uint8_t(word);
            r16[size_t(y) * s16.desc.bytesPerRow + 2 * x + 1] = uint8_t(word >> 8);
            uint8_t *p = &r32[size_t(y) * s32.desc.bytesPerRow + 4 * x];
            // Multiplying by 8 puts the 5-bit value in the top bits of the byte. At x = 10, y = 3
            // the colour is red 5, green 3, blue 13: the word is 0x146D and the bytes are 104, 24,
            // 40.
            p[0] = uint8_t(blue * 8), p[1] = uint8_t(green * 8), p[2] = uint8_t(red * 8);
            // The fourth byte is not a colour. A nonzero filler would disturb the copy if it were
            // taken for one.
            p[3] = 0xA5;
        }
    ptest::WriteAll(&s16.desc, r16);
    ptest::WriteAll(&s32.desc, r32);
    ASSERT_EQ(MakeDisplayCopy(&s16.desc, &c16.desc), 1);
    ASSERT_EQ(MakeDisplayCopy(&s32.desc, &c32.desc), 1);
    EXPECT_EQ(ptest::ReadAll(&c16.desc), ptest::ReadAll(&c32.desc));
}

TEST(DisplayCopy, ShowsTheOptimisationCursorAndRestoresIt) {
    // Static because the hook lambda captures nothing, and cleared because a static keeps its
    // contents if the test runs more than once in a process.
    static std::vector<int> seen;
    seen.clear();
    kivo::host::SetCursorHook([](kivo::host::CursorKind k) { seen.push_back(k); });
    ptest::TestImage src, copy;
    ptest::MakeImageFromRgb(&src.desc, kvtest::TestPicture(8, 8), Storage::Memory);
    EXPECT_EQ(MakeDisplayCopy(&src.desc, &copy.desc), 1);
    kivo::host::SetCursorHook(nullptr);
    // Comparing the whole list also rules out extra cursor changes and a wrong order.
    EXPECT_EQ(seen, (std::vector<int>{kivo::host::CURSOR_OPT, kivo::host::CURSOR_NORMAL}));
}

TEST(DisplayCopy, NoMemoryForTheHistogramFailsAndLeavesNoStorage) {
    ptest::ScopedTmp tmp;
    ptest::TestImage src, copy;
    ptest::MakeImageFromRgb(&src.desc, kvtest::TestPicture(64, 64), Storage::Memory);
    int rc;
    {
        ptest::MemoryBudget budget(32 * 1024); // the copy fits, the 64 KiB histogram does not
        // The copy needs only 64 * 64 = 4096 bytes, so it can be had while the histogram is
        // refused. Storage obtained for it must be released before the error is returned, or the
        // caller would be left with a half-made image.
        rc = MakeDisplayCopy(&src.desc, &copy.desc);
    }
    EXPECT_EQ(rc, kivo::IMG_ERR_MEMORY);
    EXPECT_EQ(copy.desc.flags & (kivo::IMG_MEMORY | kivo::IMG_SWAPFILE), 0);
}

TEST(DisplayCopy, RealPhotoHasASmallMeanError) {
    KV_REQUIRE_CORPUS(corpus);
    kvtest::Rgb rgb;
    ASSERT_TRUE(kvtest::ReadPnm((corpus / "jpeg" / "testorig.ppm").string(), &rgb));
    ptest::TestImage src, copy;
    ptest::MakeImageFromRgb(&src.desc, rgb, Storage::Memory);
    src.desc.fileName = "testorig.ppm";
    ASSERT_EQ(MakeDisplayCopy(&src.desc, &copy.desc), 1);
    EXPECT_NE(copy.desc.flags & kivo::IMG_OPTIMIZED, 0);
    EXPECT_EQ(copy.desc.fileName, "testorig.ppm");
    const double err = MeanError(rgb, &copy.desc);
    std::printf("testorig.ppm display copy: mean absolute channel error %.3f\n", err);
    // The same bound as for the generated picture: on average a channel may be off by less than 6
    // of 255. The printed figure shows how much room is left even when the test passes.
    EXPECT_LT(err, 6.0);
}

} // namespace
