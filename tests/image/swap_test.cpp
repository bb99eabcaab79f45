// Swap-file images: the file made when memory is refused, row access through the 32 KiB
// window in both directions, rows straddling two windows, the cost in file transfers, and
// every failure code of the row and clear operations.
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

#include "host/file.h"
#include "host/memory.h"
#include "image/image_desc.h"
#include "image/stats.h"
#include "image_support.h"

namespace {

using namespace kivo;

// The swap file behind an image, reached through its handle (the file has no name).
std::string SwapFilePath(const ImageDesc &d) {
    return "/proc/self/fd/" + std::to_string(d.storageHandle);
}

// Reads the whole swap file behind an image.
std::vector<uint8_t> SwapFileBytes(const ImageDesc &d) {
    return kvtest::ReadFileBytes(SwapFilePath(d));
}

// Checks that the image's rows (through the file, not the cache) hold the pattern.
void ExpectFileHoldsPattern(const ImageDesc &d) {
    auto bytes = SwapFileBytes(d);
    ASSERT_EQ(int64_t(bytes.size()), d.imageSize);
    for (int32_t r = 0; r < d.height; r++)
        ASSERT_EQ(std::memcmp(bytes.data() + int64_t(r) * d.bytesPerRow,
                              kvtest::PatternRow(r, d.bytesPerRow).data(), size_t(d.bytesPerRow)),
                  0)
            << "row " << r;
}

TEST(SwapImage, RefusedMemoryMakesAZeroFilledUnnamedKdFileInTmp) {
    kvtest::ScopedTmp tmp;
    uint64_t before = host::MemoryInUse();
    ImageDesc d;
    kvtest::MakeSwapImage(&d, 1000, 100, 8); // 100,000 bytes
    EXPECT_EQ(d.flags, IMG_SWAPFILE);
    EXPECT_EQ(d.cacheSize, IMG_CACHE_SIZE);
    EXPECT_GE(d.storageHandle, 0);
    // The name: KD and a decimal number, at most 8 characters, in TMP; the full path is kept.
    std::string name = host::PathFileName(d.swapFileName);
    EXPECT_EQ(d.swapFileName, tmp.dir().file(name));
    ASSERT_GE(name.size(), 3u);
    EXPECT_LE(name.size(), 8u);
    EXPECT_EQ(name.substr(0, 2), "KD");
    EXPECT_EQ(name.find_first_not_of("0123456789", 2), std::string::npos) << name;
    // The name is gone as soon as the file is open, so a killed program leaves nothing in TMP.
    EXPECT_TRUE(tmp.Entries().empty());
    // Exactly imageSize zero bytes.
    auto bytes = SwapFileBytes(d);
    EXPECT_EQ(int64_t(bytes.size()), d.imageSize);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), d.imageSize);

    // A second swap image gets a name of its own.
    ImageDesc e;
    kvtest::MakeSwapImage(&e, 1000, 40, 8);
    EXPECT_NE(e.storageHandle, d.storageHandle);
    EXPECT_TRUE(tmp.Entries().empty());

    // A file that took the first image's name since is not the swap file: freeing leaves it.
    kvtest::WriteFileBytes(d.swapFileName, {1});
    ImageFree(&d);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.storageHandle, -1);
    EXPECT_EQ(d.cacheBits, nullptr);
    EXPECT_EQ(kvtest::ReadFileBytes(tmp.dir().file(name)), std::vector<uint8_t>{1});
    host::FileDelete(tmp.dir().file(name));
    ImageFree(&e);
    EXPECT_TRUE(tmp.Entries().empty());
    EXPECT_EQ(host::MemoryInUse(), before);
}

TEST(SwapImage, UncachedImageStillHasItsFullSizeAndWorks) {
    kvtest::ScopedTmp tmp;
    ImageDesc d;
    kvtest::MakeSwapImage(&d, 1000, 50, 8, /*withCache=*/false);
    EXPECT_EQ(SwapFileBytes(d), std::vector<uint8_t>(50000, 0));
    // A row never written reads as zeros, not as a short read.
    std::vector<uint8_t> buf(1000, 0xEE);
    EXPECT_EQ(ImageGetRow(&d, buf.data(), 49, 1000), 1000);
    EXPECT_EQ(buf, std::vector<uint8_t>(1000, 0));
    for (int r = 49; r >= 0; r--)
        ASSERT_EQ(ImagePutRow(&d, kvtest::PatternRow(r, 1000).data(), r, 1000), 1000);
    for (int r = 0; r < 50; r++) {
        ASSERT_EQ(ImageGetRow(&d, buf.data(), r, 1000), 1000);
        ASSERT_EQ(buf, kvtest::PatternRow(r, 1000)) << r;
    }
    ExpectFileHoldsPattern(d);
    EXPECT_EQ(ImageClear(&d), IMG_ERR_NOCACHE);
    ImageFree(&d);
    EXPECT_TRUE(tmp.Entries().empty());
}

// Writes every row in one order and reads them all back in another; the rows are 1000 bytes,
// so many of them straddle two windows.
void RoundTrip(bool writeBackwards, bool readBackwards) {
    kvtest::ScopedTmp tmp;
    ImageDesc d;
    kvtest::MakeSwapImage(&d, 1000, 330, 8);
    for (int i = 0; i < 330; i++) {
        int r = writeBackwards ? 329 - i : i;
        ASSERT_EQ(ImagePutRow(&d, kvtest::PatternRow(r, 1000).data(), r, 1000), 1000);
    }
    std::vector<uint8_t> buf(1000);
    for (int i = 0; i < 330; i++) {
        int r = readBackwards ? 329 - i : i;
        ASSERT_EQ(ImageGetRow(&d, buf.data(), r, 1000), 1000);
        ASSERT_EQ(buf, kvtest::PatternRow(r, 1000)) << "row " << r;
    }
    // A far row forces the last dirty window out; then the file itself holds every row.
    ASSERT_EQ(ImageGetRow(&d, buf.data(), readBackwards ? 329 : 0, 1000), 1000);
    ASSERT_EQ(ImageGetRow(&d, buf.data(), 165, 1000), 1000);
    ExpectFileHoldsPattern(d);
    ImageFree(&d);
}

TEST(SwapImage, RowsWrittenLastToFirstReadBackFirstToLast) {
    RoundTrip(true, false);
}
TEST(SwapImage, RowsWrittenFirstToLastReadBackLastToFirst) {
    RoundTrip(false, true);
}

TEST(SwapImage, RowStraddlingTwoWindowsIsStoredAndReadWhole) {
    kvtest::ScopedTmp tmp;
    ImageDesc d;
    kvtest::MakeSwapImage(&d, 1000, 100, 8);
    // Row 32 covers bytes 32000..32999, across the window edge at 32768; written first, so
    // its window starts at the row, and once more after a window at 0 was loaded.
    auto row = kvtest::PatternRow(32, 1000);
    ASSERT_EQ(ImagePutRow(&d, row.data(), 32, 1000), 1000);
    std::vector<uint8_t> buf(1000);
    ASSERT_EQ(ImageGetRow(&d, buf.data(), 99, 1000), 1000); // forces the write-back
    ASSERT_EQ(ImageGetRow(&d, buf.data(), 32, 1000), 1000);
    EXPECT_EQ(buf, row);

    ASSERT_EQ(ImageGetRow(&d, buf.data(), 0, 1000), 1000); // window [0, 32768)
    auto row2 = kvtest::PatternRow(7, 1000);
    ASSERT_EQ(ImagePutRow(&d, row2.data(), 32, 1000), 1000); // hit, runs past the window
    EXPECT_EQ(d.cacheStart, int64_t(IMG_CACHE_SIZE));        // now in the next window
    ASSERT_EQ(ImageGetRow(&d, buf.data(), 0, 1000), 1000);   // miss: writes the window back
    ASSERT_EQ(ImageGetRow(&d, buf.data(), 32, 1000), 1000);  // hit, runs past the window
    EXPECT_EQ(buf, row2);
    auto bytes = SwapFileBytes(d);
    EXPECT_EQ(std::memcmp(bytes.data() + 32000, row2.data(), 1000), 0);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0),
              d.imageSize - 1000 + std::count(row2.begin(), row2.end(), 0));
    ImageFree(&d);
}

TEST(SwapImage, SequentialAccessCostsOneTransferPerWindow) {
    kvtest::ScopedTmp tmp;
    ImageDesc d;
    kvtest::MakeSwapImage(&d, 1000, 330, 8); // 330,000 bytes: 11 windows of 32 KiB
    const int64_t windows = (d.imageSize + IMG_CACHE_SIZE - 1) / IMG_CACHE_SIZE;
    ASSERT_EQ(windows, 11);
    std::vector<uint8_t> buf(1000);

    // Writing top to bottom: the first window is read, then at each of the 10 window edges the
    // full window goes back and the next one comes in; the last window stays in the cache.
    uint64_t t0 = ImageTransferCount();
    for (int r = 0; r < 330; r++)
        ASSERT_EQ(ImagePutRow(&d, kvtest::PatternRow(r, 1000).data(), r, 1000), 1000);
    EXPECT_EQ(ImageTransferCount() - t0, uint64_t(1 + 2 * (windows - 1)));

    // Reading top to bottom: the pending window is written back, then one read per window.
    t0 = ImageTransferCount();
    for (int r = 0; r < 330; r++)
        ASSERT_EQ(ImageGetRow(&d, buf.data(), r, 1000), 1000);
    EXPECT_EQ(ImageTransferCount() - t0, uint64_t(1 + windows));

    // Reading bottom to top: each window is placed to end at the row that missed, so it costs
    // one read per window (windows overlap by less than a row: at most one extra).
    t0 = ImageTransferCount();
    for (int r = 329; r >= 0; r--)
        ASSERT_EQ(ImageGetRow(&d, buf.data(), r, 1000), 1000);
    EXPECT_LE(ImageTransferCount() - t0, uint64_t(windows + 1));
    EXPECT_GE(ImageTransferCount() - t0, uint64_t(windows - 1));

    // Writing bottom to top: one read and one write per window.
    t0 = ImageTransferCount();
    for (int r = 329; r >= 0; r--)
        ASSERT_EQ(ImagePutRow(&d, kvtest::PatternRow(r, 1000).data(), r, 1000), 1000);
    EXPECT_LE(ImageTransferCount() - t0, uint64_t(2 * (windows + 1)));
    ImageFree(&d);
}

TEST(SwapImage, RowBeyondTheHeightChangesNothing) {
    kvtest::ScopedTmp tmp;
    ImageDesc d;
    kvtest::MakeSwapImage(&d, 1000, 40, 8);
    ASSERT_EQ(ImageGetRow(&d, std::vector<uint8_t>(1000).data(), 5, 1000), 1000);
    std::vector<uint8_t> buf(1000, 0xEE);
    uint64_t t0 = ImageTransferCount();
    for (int32_t row : {40, 41, -1}) {
        EXPECT_EQ(ImageGetRow(&d, buf.data(), row, 1000), IMG_ERR_ROW);
        EXPECT_EQ(ImagePutRow(&d, buf.data(), row, 1000), IMG_ERR_ROW);
    }
    EXPECT_EQ(buf, std::vector<uint8_t>(1000, 0xEE));
    EXPECT_EQ(d.rowIndex, 5);
    EXPECT_EQ(d.rowOffset, 5000);
    EXPECT_EQ(d.cacheDirty, 0);
    EXPECT_EQ(ImageTransferCount(), t0);
    ImageFree(&d);
}

// One failure: a swap image (cached or not) broken in a given way, and the operation that
// must report it. breakImage returns the handle that stands in for the swap file (-1: the
// image has no file), or nothing when the image keeps its own.
struct FailureCase {
    const char *name;
    bool cached;
    std::function<std::optional<int>(ImageDesc *)> breakImage;
    std::function<int(ImageDesc *)> op;
    int expected;
};

std::optional<int> PipeHandle(ImageDesc *) {
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    close(fds[1]);
    return fds[0]; // cannot be positioned
}
// A full disk: every write fails (positions other than 0 cannot be reached on it).
std::optional<int> DevFullHandle(ImageDesc *) {
    return open("/dev/full", O_RDWR);
}
// The swap file itself, opened read-only: positioning and reading work, every write fails.
std::optional<int> ReadOnlyHandle(ImageDesc *d) {
    return open(SwapFilePath(*d).c_str(), O_RDONLY);
}
std::optional<int> NoFile(ImageDesc *) {
    return -1;
}
std::optional<int> TruncatedFile(ImageDesc *d) {
    (void)host::SetHandleLength(d->storageHandle, 10); // the rows are gone
    return std::nullopt;
}
// A dirty window at the top, then every write fails.
std::optional<int> DirtyThenDevFull(ImageDesc *d) {
    std::vector<uint8_t> buf(size_t(d->bytesPerRow), 1);
    if (ImagePutRow(d, buf.data(), 0, d->bytesPerRow) != d->bytesPerRow)
        return std::nullopt;
    return ReadOnlyHandle(d);
}

int GetRow(ImageDesc *d, int32_t r) {
    std::vector<uint8_t> buf(size_t(d->bytesPerRow));
    return ImageGetRow(d, buf.data(), r, d->bytesPerRow);
}
int GetRow10(ImageDesc *d) {
    return GetRow(d, 10);
}
int GetLastRow(ImageDesc *d) {
    return GetRow(d, d->height - 1);
}
int PutRow10(ImageDesc *d) {
    std::vector<uint8_t> buf(size_t(d->bytesPerRow), 1);
    return ImagePutRow(d, buf.data(), 10, d->bytesPerRow);
}

TEST(SwapImage, EveryFailureCodeOfRowAccessAndClear) {
    const FailureCase cases[] = {
        {"get, uncached, cannot position", false, PipeHandle, GetRow10, IMG_ERR_SEEK},
        {"put, uncached, cannot position", false, PipeHandle, PutRow10, IMG_ERR_SEEK},
        {"get, cached, cannot position", true, PipeHandle, GetRow10, IMG_ERR_SEEK},
        {"put, cached, cannot position", true, PipeHandle, PutRow10, IMG_ERR_SEEK},
        {"get, uncached, short read", false, TruncatedFile, GetRow10, IMG_ERR_READ},
        {"put, uncached, write refused", false, ReadOnlyHandle, PutRow10, IMG_ERR_WRITE},
        {"get, cached, write-back fails", true, DirtyThenDevFull, GetLastRow, IMG_ERR_WRITE},
        {"get, no file", true, NoFile, GetRow10, IMG_ERR_MEMORY},
        {"put, no file", false, NoFile, PutRow10, IMG_ERR_MEMORY},
        {"clear, cannot position", true, PipeHandle, ImageClear, IMG_ERR_SEEK},
        {"clear, disk full", true, DevFullHandle, ImageClear, IMG_ERR_WRITE},
        {"clear, no cache", false, nullptr, ImageClear, IMG_ERR_NOCACHE},
        {"clear, no file", true, NoFile, ImageClear, IMG_ERR_NOFILE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::ScopedTmp tmp;
        ImageDesc d;
        kvtest::MakeSwapImage(&d, 1000, 100, 8, c.cached);
        int real = d.storageHandle;
        std::optional<int> standIn = c.breakImage ? c.breakImage(&d) : std::nullopt;
        if (standIn)
            d.storageHandle = *standIn;
        EXPECT_EQ(c.op(&d), c.expected);
        if (standIn) {
            host::CloseHandle(*standIn);
            d.storageHandle = real;
        }
        ImageFree(&d);
        EXPECT_TRUE(tmp.Entries().empty());
    }
}

TEST(SwapImage, FailedWriteBackKeepsTheRowsInTheCache) {
    kvtest::ScopedTmp tmp;
    ImageDesc d;
    kvtest::MakeSwapImage(&d, 1000, 100, 8);
    auto row = kvtest::PatternRow(3, 1000);
    ASSERT_EQ(ImagePutRow(&d, row.data(), 3, 1000), 1000);
    int real = d.storageHandle;
    d.storageHandle = *ReadOnlyHandle(&d);
    std::vector<uint8_t> buf(1000);
    EXPECT_EQ(ImageGetRow(&d, buf.data(), 99, 1000), IMG_ERR_WRITE);
    host::CloseHandle(d.storageHandle);
    d.storageHandle = real;
    EXPECT_EQ(d.cacheDirty, 1);
    // With the file back, the write-back happens and the row is there.
    ASSERT_EQ(ImageGetRow(&d, buf.data(), 99, 1000), 1000);
    ASSERT_EQ(ImageGetRow(&d, buf.data(), 3, 1000), 1000);
    EXPECT_EQ(buf, row);
    EXPECT_EQ(std::memcmp(SwapFileBytes(d).data() + 3000, row.data(), 1000), 0);
    ImageFree(&d);
}

TEST(RowAccess, ImageWithoutStorageIsRefused) {
    ImageDesc d;
    ASSERT_EQ(ImageSetGeometry(&d, 8, 8, 8), 256);
    uint8_t buf[8] = {};
    EXPECT_EQ(ImageGetRow(&d, buf, 0, 8), IMG_ERR_MEMORY);
    EXPECT_EQ(ImagePutRow(&d, buf, 0, 8), IMG_ERR_MEMORY);
    EXPECT_EQ(ImageGetRow(&d, buf, 8, 8), IMG_ERR_ROW);
}

} // namespace

namespace {

TEST(SwapImage, RandomMixOfRowsAndCountsMatchesAPlainCopy) {
    // Rows of 1500 bytes straddle window edges in many ways; jumps, neighbours, short counts
    // and both directions mixed, checked against a plain copy of the image in memory.
    kvtest::ScopedTmp tmp;
    ImageDesc d;
    kvtest::MakeSwapImage(&d, 500, 120, 24); // stride 1500, 180,000 bytes
    std::vector<uint8_t> model(size_t(d.imageSize), 0);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int32_t r = 0;
    for (int step = 0; step < 3000; step++) {
        uint32_t move = next(4);
        r = move == 0   ? int32_t(next(120))
            : move == 1 ? std::min(r + 1, 119)
            : move == 2 ? std::max(r - 1, 0)
                        : r;
        int32_t count = next(3) ? 1500 : int32_t(1 + next(1500));
        uint8_t *place = model.data() + size_t(r) * 1500;
        if (next(2)) {
            auto row = kvtest::PatternRow(step, count);
            ASSERT_EQ(ImagePutRow(&d, row.data(), r, count), count);
            std::copy(row.begin(), row.end(), place);
        } else {
            std::vector<uint8_t> buf(static_cast<size_t>(count));
            ASSERT_EQ(ImageGetRow(&d, buf.data(), r, count), count);
            ASSERT_TRUE(std::equal(buf.begin(), buf.end(), place))
                << "step " << step << " row " << r;
        }
    }
    // Reading one far row and one near row pushes the last dirty window out.
    std::vector<uint8_t> buf(1500);
    ASSERT_EQ(ImageGetRow(&d, buf.data(), 0, 1500), 1500);
    ASSERT_EQ(ImageGetRow(&d, buf.data(), 119, 1500), 1500);
    EXPECT_EQ(SwapFileBytes(d), model);
    ImageFree(&d);
}

} // namespace
