/*
 * Checks flipping and mirroring by comparing byte copies of a whole image taken before and after
 * each edit. The parameterised tests run every depth in memory and in a swap file; since the
 * random fill covers padding too, the second edit must bring back padding as well as pixels. The
 * remaining tests pin the bit layout of a single mirrored row and the error returned when rows
 * cannot be written or a buffer cannot be had.
 */
#include "process/flip_mirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "process/brightness.h"
#include "process/process_support.h"

namespace {

using kivo::FlipImage;
using kivo::MirrorImage;
using ptest::Storage;

// Images are locals of the test bodies, so they are freed before tmp_ puts TMP back.
class EditStorage : public ::testing::TestWithParam<Storage> {
protected:
    ptest::ScopedTmp tmp_;
};

TEST_P(EditStorage, FlipMovesRowsAndTwiceIsTheIdentityAtEveryDepth) {
    for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
        ptest::TestImage img;
        // An odd number of rows; large enough that swap images work through their cache.
        ptest::MakeImage(&img.desc, 300, 1001, bits, GetParam());
        ptest::FillRandom(&img.desc, uint32_t(bits));
        const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
        const size_t stride = size_t(img.desc.bytesPerRow);
        ASSERT_EQ(FlipImage(&img.desc), 1);
        const std::vector<uint8_t> once = ptest::ReadAll(&img.desc);
        // Row r must now hold old row 1000 - r; the middle row, 500, maps to itself.
        for (int r = 0; r < 1001; ++r)
            ASSERT_TRUE(std::equal(once.begin() + r * stride, once.begin() + (r + 1) * stride,
                                   in.begin() + (1000 - r) * stride))
                << bits << " bits, row " << r;
        ASSERT_EQ(FlipImage(&img.desc), 1);
        EXPECT_EQ(ptest::ReadAll(&img.desc), in) << bits << " bits";
    }
}

TEST_P(EditStorage, MirrorReversesPixelsAndTwiceIsTheIdentityAtEveryDepth) {
    for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
        // Width 1 mirrors onto itself. Width 37 at 1 bit fills four bytes and five bits of a
        // fifth, so pixels must move across byte borders while the padding bits stay out of it.
        for (int32_t width : {1, 10, 37, 301}) {
            ptest::TestImage img;
            ptest::MakeImage(&img.desc, width, 200, bits, GetParam());
            ptest::FillRandom(&img.desc, uint32_t(bits * 100 + width));
            const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
            ASSERT_EQ(MirrorImage(&img.desc), 1);
            const std::vector<uint8_t> once = ptest::ReadAll(&img.desc);
            // PixelAt never looks at padding, so only the whole-row comparison after the second
            // mirror covers it.
            for (int r = 0; r < 200; ++r)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(ptest::PixelAt(once, img.desc, x, r),
                              ptest::PixelAt(in, img.desc, width - 1 - x, r))
                        << bits << " bits, width " << width;
            ASSERT_EQ(MirrorImage(&img.desc), 1);
            EXPECT_EQ(ptest::ReadAll(&img.desc), in) << bits << " bits, width " << width;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, EditStorage, ::testing::Values(Storage::Memory, Storage::Swap),
                         [](const auto &info) { return ptest::StorageName(info.param); });

TEST(Mirror, OneBitRowKeepsItsPaddingAtTheEnd) {
    // Ten pixels 1000000001 0000 and six padding bits 101011: pixel 9 comes first and the
    // padding stays where it was.
    uint8_t row[4] = {0b10000000, 0b01101011, 0xFF, 0xEE};
    // The ten pixels read the same both ways, so the expected bytes equal the input.
    kivo::MirrorRow(row, 10, 1);
    EXPECT_EQ(row[0], 0b10000000);
    EXPECT_EQ(row[1], 0b01101011);
    uint8_t one[4] = {0b11010000, 0b00101011, 0xFF, 0xEE}; // pixels 1101000000
    // Reversed, the pixels are 0000001011: the first eight give 00000010, and the last two, 11,
    // precede the untouched padding 101011.
    kivo::MirrorRow(one, 10, 1);
    EXPECT_EQ(one[0], 0b00000010);
    EXPECT_EQ(one[1], 0b11101011);
    EXPECT_EQ(one[2], 0xFF);
    uint8_t nibbles[4] = {0x12, 0x34, 0x5F, 0xEE}; // five 4-bit pixels and one padding nibble
    // Pixels 1 2 3 4 5 become 5 4 3 2 1; the padding nibble F keeps the low half of the third
    // byte.
    kivo::MirrorRow(nibbles, 5, 4);
    EXPECT_EQ(std::vector<int>(nibbles, nibbles + 4), (std::vector<int>{0x54, 0x32, 0x1F, 0xEE}));
}

TEST(Flip, ReadOnlyImagesReportTheFailedWrite) {
    // A direct image reads its rows from the source file and cannot be written: the edits
    // pass the row operation's -1 on instead of reporting success.
    ptest::TestImage img;
    (void)kivo::ImageSetGeometry(&img.desc, 8, 4, 24);
    img.desc.fileType = kivo::FILE_BMP;
    ASSERT_EQ(kivo::ImageAllocate(&img.desc, kivo::IMG_MODE_DIRECT), 1);
    img.desc.sourceRowBytes = img.desc.bytesPerRow;
    // Serves 96 bytes, each equal to its offset, and cuts a request at the end of the data. All
    // four rows can be read in full, which leaves the write as the step that fails.
    img.desc.sourceRead = [](int, int64_t offset, uint8_t *buffer, uint32_t count,
                             void *) -> int64_t {
        const int64_t total = 24 * 4;
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, total - offset));
        for (int64_t i = 0; i < n; ++i)
            buffer[i] = uint8_t(offset + i);
        return n;
    };
    EXPECT_EQ(FlipImage(&img.desc), kivo::IMG_ERR_MEMORY);
    EXPECT_EQ(MirrorImage(&img.desc), kivo::IMG_ERR_MEMORY);
    EXPECT_EQ(kivo::ChangeBrightness(&img.desc, 40), kivo::IMG_ERR_MEMORY);
}

TEST(Flip, NoRowBufferFails) {
    ptest::TestImage img;
    ptest::MakeImage(&img.desc, 10, 10, 8, Storage::Memory);
    ptest::FillRandom(&img.desc, 4);
    const std::vector<uint8_t> in = ptest::ReadAll(&img.desc);
    {
        // The images and the copy exist before the cap starts, and the scope lifts it before the
        // final ReadAll.
        ptest::MemoryBudget none(0);
        EXPECT_EQ(FlipImage(&img.desc), kivo::IMG_ERR_MEMORY);
        EXPECT_EQ(MirrorImage(&img.desc), kivo::IMG_ERR_MEMORY);
    }
    EXPECT_EQ(ptest::ReadAll(&img.desc), in);
}

} // namespace
