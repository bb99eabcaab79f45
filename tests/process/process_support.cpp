/*
 * Builds test images and moves their pixels in and out. MakeImage picks the storage kind by
 * capping host memory during allocation; the fill functions prepare a byte buffer for WriteAll,
 * and ReadAll returns the same row layout for PixelAt to decode. TMP and the memory limit are
 * process-wide, so guard objects change them and undo that on destruction; a ScopedTmp must exist
 * before a swap image is made for its file to land in that folder.
 */
#include "process/process_support.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "host/memory.h"

namespace ptest {

ScopedTmp::ScopedTmp() {
    if (const char *t = std::getenv("TMP")) {
        // Copied before setenv, which may invalidate the pointer getenv returned.
        old_ = t;
        had_ = true;
    }
    setenv("TMP", dir_.path().c_str(), 1);
}

ScopedTmp::~ScopedTmp() {
    // had_ tells a TMP that was set but empty from one that was not set.
    if (had_)
        setenv("TMP", old_.c_str(), 1);
    else
        unsetenv("TMP");
}

MemoryBudget::MemoryBudget(uint64_t budget) {
    // A limit of 0 would mean no cap at all; 1 byte is as good as none.
    kivo::host::SetMemoryLimit(std::max<uint64_t>(kivo::host::MemoryInUse() + budget, 1));
}

MemoryBudget::~MemoryBudget() {
    // This removes the cap altogether instead of restoring an earlier one, so budgets must not be
    // nested.
    kivo::host::SetMemoryLimit(0);
}

std::string StorageName(Storage s) {
    return s == Storage::Swap ? "Swap" : "Memory";
}

void MakeImage(kivo::ImageDesc *d, int32_t width, int32_t height, int bits, Storage storage) {
    (void)kivo::ImageSetGeometry(d, width, height, bits);
    // A failed ASSERT returns from this function only; the calling test carries on.
    ASSERT_EQ(d->bitsPerPixel, bits);
    int rc;
    if (storage == Storage::Swap) {
        // The image itself is refused; its cache is had when the image is larger than it.
        MemoryBudget budget(uint64_t(d->imageSize > 0 ? d->imageSize - 1 : 0));
        // For an imageSize of 40000 the budget is 39999 bytes. It ends with this block, before the
        // checks below.
        rc = kivo::ImageAllocate(d, 0);
    } else {
        rc = kivo::ImageAllocate(d, 0);
    }
    ASSERT_EQ(rc, kivo::IMG_OK);
    ASSERT_NE(d->flags & (storage == Storage::Swap ? kivo::IMG_SWAPFILE : kivo::IMG_MEMORY), 0)
        << "storage of the wrong kind";
}

void FillRandom(kivo::ImageDesc *d, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size_t(d->bytesPerRow) * d->height);
    // The standard fixes the mt19937 sequence, so a seed gives the same bytes everywhere.
    for (auto &b : bytes)
        b = uint8_t(rng());
    WriteAll(d, bytes);
}

std::vector<uint8_t> ReadAll(kivo::ImageDesc *d) {
    std::vector<uint8_t> bytes(size_t(d->bytesPerRow) * d->height);
    kivo::ImageLock(d);
    for (int32_t r = 0; r < d->height; ++r)
        EXPECT_EQ(
            kivo::ImageGetRow(d, bytes.data() + size_t(r) * d->bytesPerRow, r, d->bytesPerRow),
            d->bytesPerRow);
    kivo::ImageUnlock(d);
    return bytes;
}

void WriteAll(kivo::ImageDesc *d, const std::vector<uint8_t> &bytes) {
    kivo::ImageLock(d);
    for (int32_t r = 0; r < d->height; ++r)
        EXPECT_EQ(
            kivo::ImagePutRow(d, bytes.data() + size_t(r) * d->bytesPerRow, r, d->bytesPerRow),
            d->bytesPerRow);
    kivo::ImageUnlock(d);
}

void MakeImageFromRgb(kivo::ImageDesc *d, const kvtest::Rgb &rgb, Storage storage) {
    MakeImage(d, rgb.width, rgb.height, 24, storage);
    d->colorOrder = 0;
    d->rowOrigin = 2;
    std::vector<uint8_t> bytes(size_t(d->bytesPerRow) * d->height);
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x)
            for (int c = 0; c < 3; ++c)
                bytes[size_t(y) * d->bytesPerRow + 3 * x + c] = rgb.at(x, y)[c];
    WriteAll(d, bytes);
}

uint32_t PixelAt(const std::vector<uint8_t> &rows, const kivo::ImageDesc &d, int32_t x,
                 int32_t row) {
    const uint8_t *r = rows.data() + size_t(row) * d.bytesPerRow;
    const int bits = d.bitsPerPixel;
    if (bits < 8) {
        // The leftmost pixel sits in the high bits. At 2 bits, x = 5 starts at bit 10: byte 1,
        // shifted right by 8 - 2 - 2 = 4, masked with 3.
        const int bit = x * bits;
        return (r[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
    // Going from the last byte down leaves the first one lowest: bytes 1, 2, 3 give 0x030201.
    uint32_t v = 0;
    for (int i = bits / 8 - 1; i >= 0; --i)
        v = v << 8 | r[size_t(x) * (bits / 8) + i];
    return v;
}

} // namespace ptest
