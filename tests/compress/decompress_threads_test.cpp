// The decompress driver with threads for one picture: every output is byte for byte the output
// of one thread, and a short write, a cut file and Escape end the job as they do on one thread,
// leaving the same bytes behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec/codec.h"
#include "codec/workers.h"
#include "compress/compress.h"
#include "compress_fixtures.h"
#include "host/hooks.h"
#include "host/memory.h"

namespace {

using namespace kivo;

// Runs `work` with `threads` threads for one picture, then goes back to one.
int WithThreads(int threads, const std::function<int()> &work) {
    codec::SetCodecThreads(threads);
    const int rc = work();
    codec::SetCodecThreads(1);
    return rc;
}

// A picture of several bands (the driver's bands hold about a megabyte).
class DecompressThreads : public ::testing::Test {
protected:
    void SetUp() override {
        const kvtest::Rgb pic = kvtest::TestPicture(900, 1100, 3);
        const std::string src = dir_.file("s.tga");
        kvtest::WriteTgaByHand(src, pic, 24, false, true);
        ASSERT_EQ(CompressTga(src.c_str(), jpeg_.c_str(), COMP_JFIF, 30, 0), IMG_OK);
        ASSERT_EQ(CompressTga(src.c_str(), kivo_.c_str(), COMP_KIVO, 30, 0), IMG_OK);
        ImageDesc grey;
        ASSERT_TRUE(kvtest::MakeImage(pic, 8, &grey, true));
        ASSERT_EQ(CompressImage(&grey, greyJpeg_.c_str(), COMP_JFIF, 30, 0), IMG_OK);
        ImageFree(&grey);
    }
    kvtest::TempDir dir_;
    const std::string jpeg_ = dir_.file("s.jpg"), kivo_ = dir_.file("s.kvo"),
                      greyJpeg_ = dir_.file("g.jpg");
};

TEST_F(DecompressThreads, EveryOutputIsTheOutputOfOneThread) {
    struct Output {
        const char *name, *file;
        int (*run)(const char *, const char *, int);
        int code;
    };
    const Output outputs[] = {
        {"tga 16", "o.tga", DecompressToTga, 1},  {"tga 24", "o.tga", DecompressToTga, 2},
        {"tga 32", "o.tga", DecompressToTga, 3},  {"tga 8", "o.tga", DecompressToTga, 0},
        {"bmp 24", "o.bmp", DecompressToBmp, 24}, {"tiff 24", "o.tif", DecompressToTif, 8},
        {"bmp 8", "o.bmp", DecompressToBmp, 5},   {"pcx", "o.pcx", DecompressToPcx, 9},
    };
    // Colour rows into a TGA file, mapped to a palette, into a 24-bit image to be reduced, and
    // through the streaming writers; grey rows stored as levels.
    for (const std::string &cmp : {jpeg_, kivo_, greyJpeg_})
        for (const Output &o : outputs) {
            const std::string out = dir_.file(o.file);
            ASSERT_EQ(o.run(cmp.c_str(), out.c_str(), o.code), IMG_OK) << o.name;
            const std::vector<uint8_t> one = kvtest::ReadFileBytes(out);
            ASSERT_EQ(WithThreads(4, [&] { return o.run(cmp.c_str(), out.c_str(), o.code); }),
                      IMG_OK)
                << o.name;
            EXPECT_TRUE(kvtest::ReadFileBytes(out) == one) << cmp << " " << o.name;
        }
    // The 24-bit image for the screen, in memory and (under a cap that leaves room for the
    // band buffers only) in a swap file.
    const uint64_t saved = host::MemoryLimit();
    for (const bool capped : {false, true}) {
        ImageDesc one, four;
        host::SetMemoryLimit(capped ? host::MemoryInUse() + (uint64_t(5) << 20) : saved);
        const int a = DecompressToImage(jpeg_.c_str(), &one, 3);
        const int b = WithThreads(4, [&] { return DecompressToImage(jpeg_.c_str(), &four, 3); });
        host::SetMemoryLimit(saved);
        ASSERT_EQ(a, IMG_OK) << capped;
        ASSERT_EQ(b, IMG_OK) << capped;
        EXPECT_EQ(bool(four.flags & IMG_SWAPFILE), capped);
        EXPECT_EQ(kvtest::MaxDifference(kvtest::ImageToRgb(&one), kvtest::ImageToRgb(&four)), 0);
        ImageFree(&one);
        ImageFree(&four);
    }
}

// Decompresses to a 24-bit TGA file with `threads` threads while files may grow to `limit`
// bytes.
int DecompressPastALimit(const std::string &cmp, const std::string &out, int64_t limit,
                         int threads) {
    return kvtest::WithFileSizeLimit(limit, [&] {
        return WithThreads(threads, [&] { return DecompressToTga(cmp.c_str(), out.c_str(), 2); });
    });
}

TEST_F(DecompressThreads, AShortWriteGivesTheWriteErrorAndTheSameBytes) {
    for (const int64_t limit : {int64_t(5000), int64_t(1500000), int64_t(2970017)}) {
        SCOPED_TRACE(limit);
        const std::string one = dir_.file("one.tga"), four = dir_.file("four.tga");
        EXPECT_EQ(DecompressPastALimit(jpeg_, one, limit, 1), IMG_ERR_WRITE);
        EXPECT_EQ(DecompressPastALimit(jpeg_, four, limit, 4), IMG_ERR_WRITE);
        const std::vector<uint8_t> a = kvtest::ReadFileBytes(one);
        EXPECT_EQ(int64_t(a.size()), limit);
        EXPECT_TRUE(kvtest::ReadFileBytes(four) == a);
        EXPECT_EQ(CodecState(), CODEC_IDLE);
    }
}

TEST_F(DecompressThreads, ACutFileGivesItsRowsAndTheReadError) {
    std::vector<uint8_t> b = kvtest::ReadFileBytes(jpeg_);
    b.resize(b.size() / 2);
    const std::string cut = dir_.file("cut.jpg"), out = dir_.file("o.tga");
    kvtest::WriteFileBytes(cut, b);
    ASSERT_EQ(DecompressToTga(cut.c_str(), out.c_str(), 2), IMG_ERR_READ);
    const std::vector<uint8_t> one = kvtest::ReadFileBytes(out);
    ASSERT_EQ(one.size(), size_t(18 + 900 * 1100 * 3));
    EXPECT_EQ(WithThreads(4, [&] { return DecompressToTga(cut.c_str(), out.c_str(), 2); }),
              IMG_ERR_READ);
    EXPECT_TRUE(kvtest::ReadFileBytes(out) == one);
    EXPECT_EQ(CodecState(), CODEC_IDLE);
}

// Escape at each of the first polls: -29, the codec idle and the rows written so far the same
// as on one thread.
TEST_F(DecompressThreads, EscapeLeavesTheRowsOfOneThread) {
    host::SetEscapePoll(kvtest::EscapeAfterCountdown);
    for (int polls = 1; polls <= 4; ++polls) {
        SCOPED_TRACE(polls);
        const std::string out = dir_.file("o.tga");
        kvtest::EscapeCountdown() = polls;
        ASSERT_EQ(DecompressToTga(jpeg_.c_str(), out.c_str(), 2), IMG_ERR_CANCELLED);
        const std::vector<uint8_t> one = kvtest::ReadFileBytes(out);
        EXPECT_LT(one.size(), size_t(18 + 900 * 1100 * 3));
        kvtest::EscapeCountdown() = polls;
        EXPECT_EQ(WithThreads(4, [&] { return DecompressToTga(jpeg_.c_str(), out.c_str(), 2); }),
                  IMG_ERR_CANCELLED);
        EXPECT_TRUE(kvtest::ReadFileBytes(out) == one);
        EXPECT_EQ(CodecState(), CODEC_IDLE);
    }
    host::SetEscapePoll(nullptr);
}

} // namespace
