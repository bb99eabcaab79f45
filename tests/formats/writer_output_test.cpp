// The bytes every writer puts in its file, for pictures larger than one output buffer, and the
// code of a write that the device refuses.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bmp_test_image.h"
#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/tiff.h"
#include "host/memory.h"
#include "support/test_support.h"

namespace {

using namespace kivo;

// FNV-1a, 64 bits: a checksum of a whole file.
uint64_t Fnv1a(const std::vector<uint8_t> &bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// One writer at one depth.
struct Writer {
    const char *name;
    int (*write)(const char *, const ImageDesc *, int);
    int bits;
};

int BmpWindows(const char *f, const ImageDesc *d, int bits) {
    return WriteBmpFile(f, d, bits, BMP_LAYOUT_WINDOWS);
}
int BmpOs2(const char *f, const ImageDesc *d, int bits) {
    return WriteBmpFile(f, d, bits, BMP_LAYOUT_OS2);
}

const Writer kWriters[] = {
    {"BMP 4", BmpWindows, 4},     {"BMP 8", BmpWindows, 8},       {"BMP 24", BmpWindows, 24},
    {"BMP OS/2 24", BmpOs2, 24},  {"TGA 8", WriteTgaFile, 8},     {"TGA 16", WriteTgaFile, 16},
    {"TGA 24", WriteTgaFile, 24}, {"TGA 32", WriteTgaFile, 32},   {"PCX 1", WritePcxFile, 1},
    {"PCX 8", WritePcxFile, 8},   {"GIF 8", WriteGifFile, 8},     {"TIFF 1", WriteTiffFile, 1},
    {"TIFF 8", WriteTiffFile, 8}, {"TIFF 24", WriteTiffFile, 24},
};

// A 24-bit picture of 701 x 520, bottom row first as most images are: 1.09 MB of pixels (the 24-
// and 32-bit files are larger than the writers' one-megabyte output buffer) in rows that BMP
// pads.
class WriterOutput : public ::testing::Test {
protected:
    void SetUp() override { kvtest::MakeTestPicture24(img.get(), 701, 520, 0); }
    kvtest::TestImage img;
    kvtest::TempDir dir;
};

// Sizes and checksums of the files as the writers made them when each row went to the file in
// a write of its own; gathering the writes must not change a byte.
TEST_F(WriterOutput, FilesAreByteForByteThoseOfRowByRowWriting) {
    struct Expected {
        size_t size;
        uint64_t checksum;
    };
    const Expected expected[] = {
        {183158, 0x6e7c04607221781dull},  // BMP 4
        {367158, 0x699f6baca80baff8ull},  // BMP 8
        {1094134, 0xb53157b0b2280f16ull}, // BMP 24
        {1094106, 0x588e856ed20ace81ull}, // BMP OS/2 24
        {365306, 0xd031820fa65a164dull},  // TGA 8
        {729058, 0x65d03209129458dcull},  // TGA 16
        {1093578, 0x84f03414bfcb93baull}, // TGA 24
        {1458098, 0x3be2992c946b28e0ull}, // TGA 32
        {11206, 0xdd2fdee643be6a30ull},   // PCX 1
        {70759, 0x89ad30da935df83eull},   // PCX 8
        {61334, 0x6be0dfc8abfa44a5ull},   // GIF 8
        {45928, 0xc40ea41c3fce9b62ull},   // TIFF 1
        {366236, 0xba1369654da7f451ull},  // TIFF 8
        {1093728, 0x17aa24a00b9e2e4aull}, // TIFF 24
    };
    static_assert(std::size(expected) == std::size(kWriters));
    for (size_t i = 0; i < std::size(kWriters); ++i) {
        const Writer &w = kWriters[i];
        const std::string path = dir.file("out");
        ASSERT_EQ(w.write(path.c_str(), img.get(), w.bits), IMG_OK) << w.name;
        const std::vector<uint8_t> bytes = kvtest::ReadFileBytes(path);
        EXPECT_EQ(bytes.size(), expected[i].size) << w.name;
        EXPECT_EQ(Fnv1a(bytes), expected[i].checksum) << w.name;
    }
}

// The streaming writers of the decompression pipelines, fed in bands of several sizes from
// either end of the picture, with and without memory to gather rows, make the file they made
// row by row (sizes and checksums recorded then), whatever the band size and order.
TEST_F(WriterOutput, StreamsWriteTheSameFileWhateverTheBands) {
    const int32_t w = 701, h = 520;
    const kvtest::Rgb pic = kvtest::TestPicture(w, h, 3);
    struct Stream {
        const char *name;
        int rowOrder;  // 2: the top row arrives first; 0: the bottom row
        int bmpLayout; // BMP layout, or 0 for a 24-bit TIFF stream
        size_t size;   // expected file size
        uint64_t checksum;
    };
    const Stream streams[] = {
        {"BMP top first", 2, BMP_LAYOUT_WINDOWS, 1094134, 0x87019edf984e05e7ull},
        {"BMP bottom first", 0, BMP_LAYOUT_WINDOWS, 1094134, 0x87019edf984e05e7ull},
        {"BMP OS/2 top first", 2, BMP_LAYOUT_OS2, 1094106, 0xed80be2d6ff2cf2cull},
        {"TIFF top first", 2, 0, 1093728, 0xd57e89d74d9b1b73ull},
        {"TIFF bottom first", 0, 0, 1093728, 0xd57e89d74d9b1b73ull},
    };
    // Puts the memory cap back however a case ends.
    struct CapGuard {
        uint64_t saved = host::MemoryLimit();
        ~CapGuard() { host::SetMemoryLimit(saved); }
    } cap;
    for (const Stream &s : streams) {
        for (int32_t band : {1, 16, 37, 520}) {
            SCOPED_TRACE(std::string(s.name) + ", bands of " + std::to_string(band));
            // Bands of 37 rows under a memory cap that leaves no room for gathering rows.
            if (band == 37)
                host::SetMemoryLimit(host::MemoryInUse() + 1000);
            const std::string path = dir.file("stream");
            const int handle = s.bmpLayout
                                   ? BmpStreamOpen(path.c_str(), w, h, s.bmpLayout, s.rowOrder)
                                   : TiffStreamOpen(path.c_str(), w, h, 24, nullptr, s.rowOrder);
            ASSERT_GE(handle, 0);
            std::vector<uint8_t> rows;
            for (int32_t done = 0; done < h; done += band) {
                const int32_t n = std::min(band, h - done);
                rows.assign(size_t(3) * w * n, 0);
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t y = s.rowOrder == 2 ? done + k : h - 1 - done - k;
                    for (int32_t x = 0; x < w; ++x) {
                        const uint8_t *p = pic.at(x, y);
                        uint8_t *q = &rows[(size_t(k) * w + x) * 3];
                        q[0] = p[2]; // blue, green, red
                        q[1] = p[1];
                        q[2] = p[0];
                    }
                }
                const int rc = s.bmpLayout ? BmpStreamWrite(handle, rows.data(), n)
                                           : TiffStreamWrite(handle, rows.data(), n, 24);
                ASSERT_EQ(rc, IMG_OK);
            }
            s.bmpLayout ? BmpStreamClose(handle) : TiffStreamClose(handle);
            host::SetMemoryLimit(cap.saved);
            const std::vector<uint8_t> bytes = kvtest::ReadFileBytes(path);
            EXPECT_EQ(bytes.size(), s.size);
            EXPECT_EQ(Fnv1a(bytes), s.checksum);
        }
    }
}

// A device that takes no byte: every writer and stream reports -5, however small the file.
TEST_F(WriterOutput, AFullDeviceGivesTheWriteError) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full";
    kvtest::TestImage small;
    kvtest::MakeTestPicture24(small.get(), 9, 5, 0);
    for (ImageDesc *picture : {small.get(), img.get()}) {
        for (const Writer &w : kWriters)
            EXPECT_EQ(w.write("/dev/full", picture, w.bits), IMG_ERR_WRITE)
                << w.name << ", width " << picture->width;
    }
}

// Opens a stream of width x height on path in a file that may grow to `limit` bytes (the
// headers and a few rows), writes the picture in bands of 16 rows from the start of the file's
// row data on and exits with 0 when a band (at the latest the last one) gave -5.
void WriteBandsPastALimit(const std::string &path, int bmpLayout, int32_t width, int32_t height,
                          int64_t limit) {
    // Past the limit a write is short or fails with EFBIG instead of raising a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{rlim_t(limit), rlim_t(limit)};
    setrlimit(RLIMIT_FSIZE, &r);
    std::vector<uint8_t> rows(size_t(3) * width * 16, 0x5A);
    const int handle = bmpLayout ? BmpStreamOpen(path.c_str(), width, height, bmpLayout, 0)
                                 : TiffStreamOpen(path.c_str(), width, height, 24, nullptr, 2);
    if (handle < 0)
        std::exit(2);
    int rc = IMG_OK;
    for (int32_t done = 0; done < height && rc == IMG_OK; done += 16)
        rc = bmpLayout ? BmpStreamWrite(handle, rows.data(), std::min(16, height - done))
                       : TiffStreamWrite(handle, rows.data(), std::min(16, height - done), 24);
    std::exit(rc == IMG_ERR_WRITE ? 0 : 1);
}

// The rows that cross the file size limit are written short: the stream reports -5, whether
// the limit falls in the first megabyte of rows gathered or in the last rows (499 rows of 2100
// bytes make a megabyte; the other 21 are written when the last row arrives).
TEST_F(WriterOutput, AStreamBandWrittenShortGivesTheWriteError) {
    struct Case {
        int32_t width, height;
        int64_t limit;
    };
    for (const Case c : {Case{700, 520, 20000}, Case{700, 520, 1048900}}) {
        for (int bmpLayout : {BMP_LAYOUT_WINDOWS, 0}) {
            SCOPED_TRACE(std::string(bmpLayout ? "BMP " : "TIFF ") + std::to_string(c.width));
            EXPECT_EXIT(
                WriteBandsPastALimit(dir.file("limited"), bmpLayout, c.width, c.height, c.limit),
                ::testing::ExitedWithCode(0), "");
        }
    }
}

} // namespace
