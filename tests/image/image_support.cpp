/*
 * Builds controlled conditions for the image tests: a tight memory limit, a private TMP folder,
 * and images forced into swap-file or direct storage. MakeSwapImage relies on ScopedMemoryHeadroom
 * to have the image refused memory. MakeDirectImage stores a pointer to the caller's TestSource in
 * the descriptor, and the two callbacks follow it to serve bytes and count calls, so the
 * TestSource must outlive the image.
 */
#include "image_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/memory.h"

namespace kvtest {

ScopedMemoryHeadroom::ScopedMemoryHeadroom(uint64_t headroom) : saved_(kivo::host::MemoryLimit()) {
    kivo::host::SetMemoryLimit(kivo::host::MemoryInUse() + headroom);
}

ScopedMemoryHeadroom::~ScopedMemoryHeadroom() {
    kivo::host::SetMemoryLimit(saved_);
}

ScopedTmp::ScopedTmp() {
    const char *old = std::getenv("TMP");
    hadTmp_ = old != nullptr;
    saved_ = old ? old : "";
    setenv("TMP", dir_.path().c_str(), 1);
}

// This body runs before dir_ is destroyed, so TMP no longer names the scratch folder when that
// folder goes away. hadTmp_ keeps an unset TMP apart from an empty one.
ScopedTmp::~ScopedTmp() {
    if (hadTmp_)
        setenv("TMP", saved_.c_str(), 1);
    else
        unsetenv("TMP");
}

std::vector<std::string> ScopedTmp::Entries() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(e.path().filename().string());
    return names;
}

void MakeSwapImage(kivo::ImageDesc *desc, int32_t width, int32_t height, int bits, bool withCache) {
    (void)kivo::ImageSetGeometry(desc, width, height, bits);
    // A smaller image would fit under the cap below and become a memory image. A failed ASSERT
    // returns only from this helper, so the calling test carries on.
    ASSERT_GT(desc->imageSize, int64_t(kivo::IMG_CACHE_SIZE) + 64)
        << "a swap test image must be larger than the cache";
    // Room for the cache but not for the image (or for nothing at all).
    ScopedMemoryHeadroom cap(withCache ? kivo::IMG_CACHE_SIZE + 64 : 1);
    ASSERT_EQ(kivo::ImageAllocate(desc, 0), kivo::IMG_OK);
    ASSERT_TRUE(desc->flags & kivo::IMG_SWAPFILE);
    ASSERT_EQ(desc->cacheBits != nullptr, withCache);
}

uint8_t PatternByte(int32_t r, int64_t i) {
    // Without the i >> 8 term the bytes would repeat every 256 positions: in row 0, position 0
    // gives 0x5A but position 256 gives 0x5B.
    return uint8_t((r * 131 + i * 7 + (i >> 8)) ^ 0x5A);
}

std::vector<uint8_t> PatternRow(int32_t r, int32_t n) {
    std::vector<uint8_t> row(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++)
        row[size_t(i)] = PatternByte(r, i);
    return row;
}

int64_t TestSourceRead(int, int64_t offset, uint8_t *buffer, uint32_t count, void *data) {
    TestSource *src = *static_cast<TestSource **>(data);
    src->reads++;
    if (offset < 0 || offset >= int64_t(src->data.size()))
        return 0;
    int64_t n = std::min<int64_t>(count, int64_t(src->data.size()) - offset);
    std::memcpy(buffer, src->data.data() + offset, size_t(n));
    return n;
}

void TestSourceClose(int handle, void *data) {
    TestSource *src = *static_cast<TestSource **>(data);
    src->closes++;
    src->closedHandle = handle;
}

void MakeDirectImage(kivo::ImageDesc *desc, TestSource *source, int32_t rowBytes, int32_t height) {
    (void)kivo::ImageSetGeometry(desc, rowBytes, height, 8);
    desc->fileType = kivo::FILE_TGA;
    ASSERT_EQ(kivo::ImageAllocate(desc, kivo::IMG_MODE_DIRECT), kivo::IMG_OK);
    ASSERT_TRUE(desc->flags & kivo::IMG_DIRECT);
    // What a reader does after allocating: the handle, the callbacks and its private record
    // (a block that ImageFree frees), here holding a pointer to the test source.
    desc->storageHandle = 42;
    desc->sourceRead = TestSourceRead;
    desc->sourceClose = TestSourceClose;
    desc->sourceData = kivo::host::MemoryAllocate(sizeof(TestSource *));
    ASSERT_NE(desc->sourceData, nullptr);
    *static_cast<TestSource **>(desc->sourceData) = source;
    // The source rows are unpadded while the image stride is rounded up: 999 here goes with a
    // bytesPerRow of 1000.
    desc->sourceRowBytes = rowBytes;
}

} // namespace kvtest
