// Geometry, the memory and direct storage kinds, locking, freeing, clearing and copying.
#include <cstring>

#include "host/file.h"
#include "host/memory.h"
#include "image/image_desc.h"
#include "image_support.h"

namespace {

using namespace kivo;

struct GeometryCase {
    int32_t width, height;
    int bits;
    int32_t bytesPerRow; // expected stride
    int64_t imageSize;   // expected size
    int colorCount;      // expected result and colour count
};

// The stride is the row's bits rounded up to whole bytes and then to a multiple of 4: 9 pixels at
// 1 bit take 2 bytes, stored as 4, and 5 pixels at 24 bits take 15, stored as 16. The size is
// stride times height. The colour count is 2 to the power of the depth up to 8 bits, and 0 above
// that.
TEST(ImageSetGeometry, DerivesStrideSizeAndColourCount) {
    const GeometryCase cases[] = {
        {1, 1, 1, 4, 4, 2},
        {9, 2, 1, 4, 8, 2},
        {7, 3, 2, 4, 12, 4},
        {9, 1, 4, 8, 8, 16},
        {13, 1, 8, 16, 16, 256},
        {5, 1, 24, 16, 16, 0},
        {3, 2, 16, 8, 16, 0},
        {3, 1, 32, 12, 12, 0},
        {0, 5, 8, 0, 0, 256},
        {1000, 1000, 24, 3000, 3000000, 0},
        // a product past 2^31: 40000 x 60000 at 8 bits
        {40000, 60000, 8, 40000, 2400000000LL, 256},
    };
    for (const auto &c : cases) {
        ImageDesc d;
        // These fields start with values that differ from the expected ones, so the checks below
        // prove that the call resets them and does not merely leave defaults in place.
        d.flags = IMG_MEMORY | IMG_GRAY;
        d.rowIndex = 7;
        d.rowOffset = 99;
        d.originX = 3;
        d.originY = 4;
        d.paletteHandle = 5;
        d.rowOrigin = 0;
        EXPECT_EQ(ImageSetGeometry(&d, c.width, c.height, c.bits), c.colorCount) << c.width;
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.bitsPerPixel, c.bits);
        EXPECT_EQ(d.bytesPerRow, c.bytesPerRow) << c.width << "x" << c.bits;
        EXPECT_EQ(d.imageSize, c.imageSize) << c.width << "x" << c.height;
        EXPECT_EQ(d.colorCount, c.colorCount);
        EXPECT_EQ(d.flags, 0);
        EXPECT_EQ(d.rowIndex, 0);
        EXPECT_EQ(d.rowOffset, 0);
        EXPECT_EQ(d.originX, 0);
        EXPECT_EQ(d.originY, 0);
        EXPECT_EQ(d.paletteHandle, 0u);
        EXPECT_EQ(d.rowOrigin, 2);
    }
}

// For a depth outside the supported set, the result is the depth itself and the earlier 10 x 20
// geometry survives, including a flag set after it.
TEST(ImageSetGeometry, RefusesOtherDepthsAndLeavesTheDescriptorAlone) {
    for (int bits : {0, 3, 5, 6, 7, 9, 12, 15, 64, -8}) {
        ImageDesc d;
        ASSERT_EQ(ImageSetGeometry(&d, 10, 20, 8), 256);
        d.flags = IMG_GRAY;
        EXPECT_EQ(ImageSetGeometry(&d, 33, 44, bits), bits);
        EXPECT_EQ(d.width, 10);
        EXPECT_EQ(d.height, 20);
        EXPECT_EQ(d.bitsPerPixel, 8);
        // 10 pixels at 8 bits are padded to 12 bytes, and 20 such rows make the 240 below.
        EXPECT_EQ(d.bytesPerRow, 12);
        EXPECT_EQ(d.imageSize, 240);
        EXPECT_EQ(d.flags, IMG_GRAY);
    }
}

TEST(ImageSetGeometry, RefusesSizesTheRowFieldsCannotHold) {
    // The last width fits its own 32-bit field, but at 32 bits per pixel its row needs 8589934588
    // bytes, far more than a 32-bit stride can hold.
    for (auto [w, h] : {std::pair{-1, 5}, {5, -1}, {0x7FFFFFFF, 1}}) {
        ImageDesc d;
        ASSERT_EQ(ImageSetGeometry(&d, 10, 20, 8), 256);
        EXPECT_EQ(ImageSetGeometry(&d, w, h, 32), IMG_ERR_TYPE);
        EXPECT_EQ(d.width, 10);
        EXPECT_EQ(d.bytesPerRow, 12);
    }
}

// Takes one memory image through its whole life. The order matters: each stage checks the lock
// state and the bytes that the previous stage left behind.
TEST(MemoryImage, LockRowsClearAndFree) {
    uint64_t before = host::MemoryInUse();
    ImageDesc d;
    ASSERT_EQ(ImageSetGeometry(&d, 10, 6, 24), 0); // stride 32
    d.palette[3].red = 77;
    ASSERT_EQ(ImageAllocate(&d, 0), IMG_OK);
    EXPECT_EQ(d.flags, IMG_MEMORY);
    // The comparison is exact: 10 pixels at 24 bits are 30 bytes, padded to 32, so six rows must
    // add 192 bytes to the tracked total and nothing more.
    EXPECT_EQ(host::MemoryInUse(), before + 32 * 6);

    EXPECT_NE(ImageLock(&d), 0);
    EXPECT_TRUE(d.flags & IMG_LOCKED);
    EXPECT_EQ(d.lockedBits, d.memoryBlock);
    EXPECT_NE(ImageLock(&d), 0); // locking twice is fine

    for (int r = 0; r < 6; r++) {
        auto row = kvtest::PatternRow(r, 32);
        EXPECT_EQ(ImagePutRow(&d, row.data(), r, 32), 32);
    }
    // Rows are stored one after another at the stride.
    for (int r = 0; r < 6; r++)
        EXPECT_EQ(std::memcmp(d.lockedBits + r * 32, kvtest::PatternRow(r, 32).data(), 32), 0);
    // Random order, shorter counts.
    for (int r : {4, 1, 5, 0, 2}) {
        // The buffer starts zeroed and is two bytes longer than the count. The pattern is not zero
        // at position 30 in these rows, so a read that ran past the count would show there.
        uint8_t buf[32] = {};
        EXPECT_EQ(ImageGetRow(&d, buf, r, 30), 30);
        EXPECT_EQ(std::memcmp(buf, kvtest::PatternRow(r, 30).data(), 30), 0) << r;
        EXPECT_EQ(buf[30], 0);
    }

    // Clearing keeps the caller's lock and zeroes every byte.
    ASSERT_EQ(ImageClear(&d), IMG_OK);
    EXPECT_TRUE(d.flags & IMG_LOCKED);
    EXPECT_EQ(d.lockedBits, d.memoryBlock);
    // The loop covers the whole block, so the two padding bytes at the end of each row must be
    // zero as well.
    for (int i = 0; i < 32 * 6; i++)
        ASSERT_EQ(d.memoryBlock[i], 0) << i;
    EXPECT_EQ(BlockCount(), 0); // the scratch row went back

    // A single unlock releases the image although it was locked twice above: locks are not
    // counted.
    ImageUnlock(&d);
    EXPECT_FALSE(d.flags & IMG_LOCKED);
    EXPECT_EQ(d.lockedBits, nullptr);
    // An unlocked image cleared stays unlocked.
    ASSERT_EQ(ImageClear(&d), IMG_OK);
    EXPECT_FALSE(d.flags & IMG_LOCKED);

    // The image is freed while still locked, which shows that ImageFree needs no ImageUnlock first
    // and clears lockedBits itself.
    ASSERT_EQ(ImageLock(&d), 1);
    ImageFree(&d);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.memoryBlock, nullptr);
    EXPECT_EQ(d.lockedBits, nullptr);
    EXPECT_EQ(host::MemoryInUse(), before);
    // Geometry and palette stay, so the descriptor can get new storage.
    EXPECT_EQ(d.width, 10);
    EXPECT_EQ(d.palette[3].red, 77);
    ASSERT_EQ(ImageAllocate(&d, 0), IMG_OK);
    ImageFree(&d);
}

// ImageClear needs a scratch row of one stride, 1000 bytes here. The cap of 100 starts only after
// the image has its storage, so the scratch row is what gets refused.
TEST(MemoryImage, ClearWithoutMemoryForTheScratchRowFails) {
    ImageDesc d;
    ASSERT_EQ(ImageSetGeometry(&d, 1000, 4, 8), 256);
    ASSERT_EQ(ImageAllocate(&d, 0), IMG_OK);
    {
        kvtest::ScopedMemoryHeadroom cap(100);
        EXPECT_EQ(ImageClear(&d), IMG_ERR_MEMORY);
    }
    ImageFree(&d);
}

// With no storage flag set, ImageFree must leave the other flags alone; resetting them to 0 is
// part of freeing real storage.
TEST(ImageFree, WithoutStorageDoesNothing) {
    ImageDesc d;
    ASSERT_EQ(ImageSetGeometry(&d, 8, 8, 8), 256);
    d.flags = IMG_GRAY | IMG_SHOWSIZE;
    d.palette[0].blue = 9;
    ImageFree(&d);
    EXPECT_EQ(d.flags, IMG_GRAY | IMG_SHOWSIZE);
    EXPECT_EQ(d.palette[0].blue, 9);
    EXPECT_EQ(d.width, 8);
}

// A result of 0 means that no lock was taken. Direct images have a cache but no block holding all
// rows, so there is nothing to point lockedBits at.
TEST(ImageLock, OnlyMemoryImagesLock) {
    ImageDesc none;
    ASSERT_EQ(ImageSetGeometry(&none, 8, 8, 8), 256);
    EXPECT_EQ(ImageLock(&none), 0);
    EXPECT_EQ(none.flags, 0);
    ImageUnlock(&none); // harmless
    EXPECT_EQ(none.flags, 0);

    kvtest::TestSource src;
    src.data.resize(64);
    ImageDesc direct;
    kvtest::MakeDirectImage(&direct, &src, 8, 8);
    EXPECT_EQ(ImageLock(&direct), 0);
    EXPECT_FALSE(direct.flags & IMG_LOCKED);
    ImageFree(&direct);
}

// A descriptor with geometry alone and a direct image give the same refusal: clearing writes rows,
// and a direct image is read-only.
TEST(ImageClear, WithoutKnownStorageIsRefused) {
    ImageDesc none;
    ASSERT_EQ(ImageSetGeometry(&none, 8, 8, 8), 256);
    EXPECT_EQ(ImageClear(&none), IMG_ERR_NOSTORAGE);

    kvtest::TestSource src;
    src.data.resize(64);
    ImageDesc direct;
    kvtest::MakeDirectImage(&direct, &src, 8, 8);
    EXPECT_EQ(ImageClear(&direct), IMG_ERR_NOSTORAGE);
    ImageFree(&direct);
}

// The copy takes over the storage pointers and not the pixels, so both descriptors refer to one
// block.
TEST(ImageCopyDesc, CopiesTheWholeRecordAndSharesTheStorage) {
    ImageDesc a;
    ASSERT_EQ(ImageSetGeometry(&a, 4, 3, 8), 256);
    ASSERT_EQ(ImageAllocate(&a, 0), IMG_OK);
    ImageSetOrigin(&a, 12, -7);
    a.palette[255] = {1, 2, 3, 0};
    a.fileName = "sunset.tga";
    a.colorOrder = 0;
    ImageDesc b;
    ImageCopyDesc(&b, &a);
    EXPECT_EQ(b.originX, 12);
    EXPECT_EQ(b.originY, -7);
    EXPECT_EQ(b.palette[255].red, 3);
    EXPECT_EQ(b.fileName, "sunset.tga");
    EXPECT_EQ(b.colorOrder, 0);
    EXPECT_EQ(b.memoryBlock, a.memoryBlock);
    EXPECT_EQ(b.flags, a.flags);
    // A row written through one copy is seen through the other.
    uint8_t row[4] = {9, 8, 7, 6}, back[4] = {};
    ASSERT_EQ(ImagePutRow(&a, row, 2, 4), 4);
    ASSERT_EQ(ImageGetRow(&b, back, 2, 4), 4);
    EXPECT_EQ(std::memcmp(row, back, 4), 0);
    // Freeing through b releases the shared block, but a still holds the old pointer and flags, so
    // a must be neither used nor freed after this.
    ImageFree(&b); // exactly one copy is freed
}

TEST(ImageAllocate, DirectAccessOnlyForFormatsThatOfferIt) {
    struct Case {
        int fileType;
        int expected;
    } cases[] = {{FILE_PCX, IMG_OK},          {FILE_GIF, IMG_OK},
                 {FILE_TIFF, IMG_OK},         {FILE_TGA, IMG_OK},
                 {FILE_BMP, IMG_OK},          {0, IMG_ERR_DIRECT},
                 {FILE_KIVO, IMG_ERR_DIRECT}, {FILE_JFIF, IMG_ERR_DIRECT},
                 {FILE_JTIF, IMG_ERR_DIRECT}, {FILE_BMP_OS2, IMG_ERR_DIRECT}};
    for (const auto &c : cases) {
        ImageDesc d;
        ASSERT_EQ(ImageSetGeometry(&d, 8, 8, 8), 256);
        d.fileType = c.fileType;
        // The extra low bit must neither stop the direct request from being recognised nor turn up
        // in flags, which are compared exactly below.
        EXPECT_EQ(ImageAllocate(&d, IMG_MODE_DIRECT | 0x0001), c.expected) << c.fileType;
        if (c.expected == IMG_OK) {
            EXPECT_EQ(d.flags, IMG_DIRECT);
            EXPECT_NE(d.cacheBits, nullptr);
            EXPECT_EQ(d.cacheSize, IMG_CACHE_SIZE);
        } else {
            EXPECT_EQ(d.flags, 0);
            EXPECT_EQ(d.cacheBits, nullptr);
        }
        // Called for refused cases too, where it finds no storage and has nothing to release.
        ImageFree(&d);
        EXPECT_EQ(d.flags, 0);
    }
}

TEST(ImageAllocate, DirectAccessWithoutMemoryForTheCacheFails) {
    ImageDesc d;
    ASSERT_EQ(ImageSetGeometry(&d, 8, 8, 8), 256);
    d.fileType = FILE_BMP;
    // One byte less than the cache needs. The 64-byte image itself would fit, yet the direct
    // request must fail and not fall back to memory storage.
    kvtest::ScopedMemoryHeadroom cap(IMG_CACHE_SIZE - 1);
    EXPECT_EQ(ImageAllocate(&d, IMG_MODE_DIRECT), IMG_ERR_MEMORY);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.cacheBits, nullptr);
}

TEST(ImageAllocate, NoMemoryAndNoSwapFileFails) {
    // The scratch folder itself is not used here; the object is needed because its destructor
    // restores the old TMP after the setenv below, and also when the test is skipped.
    kvtest::ScopedTmp tmp;
    // TMP names a folder in which no file can be created, whatever the caller's rights.
    if (host::File probe; !host::IsDirectory("/proc") || probe.CreateNew("/proc/KD0"))
        GTEST_SKIP() << "no folder that refuses new files";
    setenv("TMP", "/proc", 1);
    ImageDesc d;
    ASSERT_EQ(ImageSetGeometry(&d, 1000, 100, 8), 256);
    {
        // The image takes 100000 bytes and the cap allows two caches, 65536. The image is refused
        // while a cache would still fit, so what fails the call is the swap file that cannot be
        // created.
        kvtest::ScopedMemoryHeadroom cap(IMG_CACHE_SIZE * 2);
        EXPECT_EQ(ImageAllocate(&d, 0), IMG_ERR_MEMORY);
    }
    EXPECT_EQ(d.flags, 0);
    // A failed allocation leaves the descriptor as if it had never been tried: no handle, no cache
    // and no file name remain.
    EXPECT_EQ(d.storageHandle, -1);
    EXPECT_EQ(d.cacheBits, nullptr);
    EXPECT_TRUE(d.swapFileName.empty());
}

} // namespace
