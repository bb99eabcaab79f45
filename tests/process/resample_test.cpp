/*
 * Checks image scaling from the arithmetic up to whole images. The first tests pin the per-axis
 * numbers (effective length, repeat count, fraction in 256ths) and the flag table a fraction is
 * spread over. The image tests then resize random pictures and look up, for each output pixel
 * checked, the source pixel it must equal. ImageResize changes the descriptor in place, so the old
 * bytes have to be read, and the old geometry kept, to decode them afterwards.
 */
#include "process/resample.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/hooks.h"
#include "process/process_support.h"

namespace {

using kivo::ImageDesc;
using kivo::ResampleAxisFor;
using ptest::Storage;

TEST(ResampleAxis, RepeatCountsAndFractions) {
    struct Case {
        int32_t size, newSize, effective, repeat, fraction;
    };
    // The scale is 256 x newSize / size, cut to a whole number, and effective is size x scale /
    // 256, cut again. Repeat is effective / size, and the remainder becomes the fraction: for 100
    // to 150 the scale is 384, effective is 150, repeat is 1 and 50 x 256 / 100 = 128.
    const Case cases[] = {
        {100, 200, 200, 2, 0},   // doubling
        {100, 50, 50, 0, 128},   // halving
        {640, 641, 640, 1, 0},   // the scale is cut to 1/256 steps
        {100, 150, 150, 1, 128}, // one and a half
        {3, 1, 0, 0, 0},         // 256 / 3 x 3 / 256 = 0: nothing
        {100, 0, 0, 0, 0},       // width 0
        {300, 100, 99, 0, 84},   // 85 / 256 of 300 = 99 (99 x 256 / 300 = 84.48)
        {7, 10, 9, 1, 73},       // 365 x 7 / 256 = 9; 2 x 256 / 7 = 73.14
    };
    for (const auto &c : cases) {
        const auto a = ResampleAxisFor(c.size, c.newSize);
        EXPECT_EQ(a.effective, c.effective) << c.size << " -> " << c.newSize;
        // With an effective length of 0 there is nothing to scale, so the other two numbers are
        // left unchecked.
        if (c.effective) {
            EXPECT_EQ(a.repeat, c.repeat) << c.size << " -> " << c.newSize;
            EXPECT_EQ(a.fraction, c.fraction) << c.size << " -> " << c.newSize;
        }
    }
}

TEST(ResamplePattern, SpreadsTheFractionOverTheTable) {
    uint8_t flags[256];
    // The array starts uninitialised, so even a fraction of 0 has to write the whole table.
    kivo::ResamplePattern(0, flags);
    for (uint8_t f : flags)
        ASSERT_EQ(f, 0);
    kivo::ResamplePattern(128, flags); // step 510: round(1.99 i)
    for (int i = 0; i < 128; i += 2)
        EXPECT_EQ(flags[i], 1) << i;
    EXPECT_EQ(flags[1], 0);
    // Steps 63 and 64 land on 125.5 and 127.5, which round to 126 and 128 and skip 127. Step 65
    // gives 129.49, so the set indices are odd from 129 on; that is why the loop above stops at
    // 126.
    EXPECT_EQ(flags[127], 0);
    int set = 0;
    for (uint8_t f : flags)
        set += f;
    // Steps of 1.99 never round to the same index twice, so 128 steps set 128 flags.
    EXPECT_EQ(set, 128);
    kivo::ResamplePattern(256, flags); // step 255: two indices coincide once the step drifts
    EXPECT_EQ(flags[0], 1);
    // The last step, 255 x 255 / 256, rounds to 254, so index 255 is never reached. Steps 128 and
    // 129 both give 128.
    EXPECT_EQ(flags[255], 0);
}

class ResampleStorage : public ::testing::TestWithParam<Storage> {
protected:
    // Built before the test body runs, so swap files made there go to the fresh folder.
    ptest::ScopedTmp tmp_;
};

// A source of `bits` bits, w x h, filled with random bytes.
void MakeSource(ImageDesc *d, int32_t w, int32_t h, int bits, Storage s, uint32_t seed) {
    ptest::MakeImage(d, w, h, bits, s);
    ptest::FillRandom(d, seed);
}

TEST_P(ResampleStorage, DoublingMakesTwoByTwoBlocksAtEveryDepth) {
    for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
        ptest::TestImage src;
        MakeSource(&src.desc, 100, 100, bits, GetParam(), uint32_t(bits));
        const std::vector<uint8_t> in = ptest::ReadAll(&src.desc);
        ASSERT_EQ(kivo::ImageResize(&src.desc, 200, 200), 1);
        ASSERT_EQ(src.desc.width, 200);
        ASSERT_EQ(src.desc.height, 200);
        ASSERT_EQ(src.desc.bitsPerPixel, bits);
        // Holds geometry only, which is all PixelAt needs to find pixels in the saved bytes; it
        // owns no storage and needs no ImageFree.
        ImageDesc old;
        (void)kivo::ImageSetGeometry(&old, 100, 100, bits);
        const std::vector<uint8_t> out = ptest::ReadAll(&src.desc);
        // 32-bit pixels take their first three bytes; the fourth is 0.
        const uint32_t mask = bits == 32 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        // Output columns 6 and 7 both come from source column 3, and rows pair up the same way.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_EQ(ptest::PixelAt(out, src.desc, x, y),
                          ptest::PixelAt(in, old, x / 2, y / 2) & mask)
                    << bits << " bits at " << x << "," << y;
    }
}

TEST_P(ResampleStorage, HalvingKeepsTheEvenColumnsAndRows) {
    for (int bits : {1, 4, 8, 24}) {
        ptest::TestImage src;
        MakeSource(&src.desc, 100, 100, bits, GetParam(), 7u + bits);
        const std::vector<uint8_t> in = ptest::ReadAll(&src.desc);
        // A copy of the descriptor from before the resize, good only for decoding `in`: it must
        // not be used to read rows or be freed, since src.desc still owns the image.
        ImageDesc old = src.desc;
        ASSERT_EQ(kivo::ImageResize(&src.desc, 50, 50), 1);
        const std::vector<uint8_t> out = ptest::ReadAll(&src.desc);
        // Output pixel (49, 49) comes from source (98, 98); odd source columns and rows are
        // dropped.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                ASSERT_EQ(ptest::PixelAt(out, src.desc, x, y),
                          ptest::PixelAt(in, old, 2 * x, 2 * y))
                    << bits << " bits at " << x << "," << y;
    }
}

TEST_P(ResampleStorage, OneColumnMoreRepeatsTheLastPixel) {
    // 640 x 480 to 641 x 480: the effective width stays 640, so column 640 repeats 639.
    ptest::TestImage src;
    MakeSource(&src.desc, 640, 480, 24, GetParam(), 11);
    // Fields that do not affect the scaling get recognisable values here, to show below that the
    // resize carries them over to the new image.
    src.desc.rowOrigin = 0;
    src.desc.colorOrder = 1;
    src.desc.originX = 3;
    src.desc.fileType = kivo::FILE_BMP;
    src.desc.palette[5].green = 77;
    const std::vector<uint8_t> in = ptest::ReadAll(&src.desc);
    ImageDesc old = src.desc;
    ASSERT_EQ(kivo::ImageResize(&src.desc, 641, 480), 1);
    EXPECT_EQ(src.desc.width, 641);
    // 641 x 3 = 1923 bytes, padded to 1924.
    EXPECT_EQ(src.desc.bytesPerRow, 1924);
    EXPECT_EQ(src.desc.rowOrigin, 0);
    EXPECT_EQ(src.desc.colorOrder, 1);
    EXPECT_EQ(src.desc.originX, 3);
    EXPECT_EQ(src.desc.fileType, kivo::FILE_BMP);
    EXPECT_EQ(src.desc.palette[5].green, 77);
    const std::vector<uint8_t> out = ptest::ReadAll(&src.desc);
    // Every seventh row is compared, which keeps the number of assertions down while still
    // sampling the full height.
    for (int y = 0; y < 480; y += 7) {
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(ptest::PixelAt(out, src.desc, x, y), ptest::PixelAt(in, old, x, y));
        EXPECT_EQ(ptest::PixelAt(out, src.desc, 640, y), ptest::PixelAt(in, old, 639, y));
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, ResampleStorage,
                         ::testing::Values(Storage::Memory, Storage::Swap),
                         [](const auto &info) { return ptest::StorageName(info.param); });

TEST(Resample, RowsPastTheEffectiveHeightRepeatTheLastRow) {
    // 10 rows to 11: the effective height is 10, so the last row repeats the last source row,
    // as the last column repeats the last source pixel.
    ptest::TestImage src, dst;
    MakeSource(&src.desc, 10, 10, 8, Storage::Memory, 5);
    const std::vector<uint8_t> in = ptest::ReadAll(&src.desc);
    // Both axes grow from 10 to 11: the scale is 281 (281.6 cut), and 10 x 281 / 256 = 10.98 is
    // cut to 10. Column 10 and row 10 therefore lie past the effective size.
    ptest::MakeImage(&dst.desc, 11, 11, 8, Storage::Memory);
    ptest::FillRandom(&dst.desc, 99); // stale contents must not survive
    ASSERT_EQ(kivo::ResampleImage(&src.desc, &dst.desc), 1);
    const std::vector<uint8_t> out = ptest::ReadAll(&dst.desc);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(ptest::PixelAt(out, dst.desc, x, 10), ptest::PixelAt(in, src.desc, x, 9));
    // The corner lies past both effective lengths, so it repeats the last pixel of the last source
    // row.
    EXPECT_EQ(ptest::PixelAt(out, dst.desc, 10, 10), ptest::PixelAt(in, src.desc, 9, 9));
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(ptest::PixelAt(out, dst.desc, 10, y), ptest::PixelAt(in, src.desc, 9, y));
}

TEST(Resample, ScalesOfNothingAreRefused) {
    ptest::TestImage img;
    MakeSource(&img.desc, 100, 100, 8, Storage::Memory, 1);
    const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
    EXPECT_EQ(kivo::ImageResize(&img.desc, 0, 100), kivo::IMG_ERR_ROW);
    EXPECT_EQ(kivo::ImageResize(&img.desc, 100, 0), kivo::IMG_ERR_ROW);
    EXPECT_EQ(kivo::ImageResize(&img.desc, 1, 100), kivo::IMG_ERR_ROW); // 256/100 x 100/256 = 0
    // All three refusals ran on this one image, so a change left behind by any of them would show
    // here.
    EXPECT_EQ(img.desc.width, 100);
    EXPECT_EQ(ptest::ReadAll(&img.desc), in);
    EXPECT_EQ(kivo::ImageResize(&img.desc, 100, 100), 1); // same size: nothing to do
}

TEST(Resample, ShowsTheResizeCursorAndKeepsACallersLock) {
    // Static because a lambda without captures can still reach it; cleared because it outlives a
    // run when tests are repeated.
    static std::vector<int> seen;
    seen.clear();
    kivo::host::SetCursorHook([](kivo::host::CursorKind k) { seen.push_back(k); });
    ptest::TestImage src, dst;
    MakeSource(&src.desc, 20, 20, 8, Storage::Memory, 2);
    ptest::MakeImage(&dst.desc, 30, 30, 8, Storage::Memory);
    // Locked only after the fill, since WriteAll ends with an unlock. The source must come back
    // locked and the destination unlocked, each as it was passed in.
    kivo::ImageLock(&src.desc);
    EXPECT_EQ(kivo::ResampleImage(&src.desc, &dst.desc), 1);
    // The hook is global, so it is removed before the checks and does not reach later tests.
    kivo::host::SetCursorHook(nullptr);
    EXPECT_EQ(seen, (std::vector<int>{kivo::host::CURSOR_RESIZE, kivo::host::CURSOR_NORMAL}));
    EXPECT_NE(src.desc.flags & kivo::IMG_LOCKED, 0);
    EXPECT_EQ(dst.desc.flags & kivo::IMG_LOCKED, 0);
}

TEST(Resample, NoMemoryForTheNewImageLeavesTheOldOne) {
    // Declared before the image so that it is destroyed after it.
    ptest::ScopedTmp tmp;
    ptest::TestImage img;
    MakeSource(&img.desc, 100, 100, 24, Storage::Memory, 3);
    const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
    int rc;
    {
        ptest::MemoryBudget none(0); // no memory and the row buffers cannot be had either
        rc = kivo::ImageResize(&img.desc, 150, 150);
    }
    // The cap is gone by now, so reading the image back is not limited by it.
    EXPECT_EQ(rc, kivo::IMG_ERR_MEMORY);
    EXPECT_EQ(img.desc.width, 100);
    EXPECT_EQ(ptest::ReadAll(&img.desc), in);
}

} // namespace
