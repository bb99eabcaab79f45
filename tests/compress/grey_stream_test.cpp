// Grey streams decoded to the 8-bit TGA, BMP and TIFF outputs: the files are pinned by checksums
// of their bytes, on one thread and with threads for the picture, and a short write or a cut
// file ends the job with its error.
#include <gtest/gtest.h>

#include <string>

#include "codec/codec.h"
#include "codec/workers.h"
#include "compress/compress.h"
#include "compress_fixtures.h"

namespace {

using namespace kivo;

// One grey stream of the fixture.
struct GreyStream {
    const char *name;
    int type;    // compressed type code
    int qFactor; // 150 halves the rows of a KIVO file
};

const GreyStream kStreams[] = {
    {"jfif", COMP_JFIF, 30},         // top row first
    {"jtif", COMP_JTIF, 30},         // three components (JTIF): the whole-picture path
    {"kivo", COMP_KIVO, 30},         // bottom row first
    {"kivo halved", COMP_KIVO, 150}, // rows doubled on the way out
};

// One 8-bit output.
struct GreyOutput {
    const char *name, *file;
    int (*run)(const char *, const char *, int);
    int code;
};

const GreyOutput kOutputs[] = {
    {"tga 8", "o.tga", DecompressToTga, 0},         {"bmp 8", "o.bmp", DecompressToBmp, 5},
    {"bmp 8 os2", "o2.bmp", DecompressToBmp, 108},  {"tiff 8", "o.tif", DecompressToTif, 7},
    {"pcx", "o.pcx", DecompressToPcx, 9},           {"bmp 4", "o4.bmp", DecompressToBmp, 4},
    {"bmp 4 os2", "o42.bmp", DecompressToBmp, 104},
};

// Grey streams of a picture of several bands, its width odd (padded BMP rows).
class GreyStreamOutputs : public ::testing::Test {
protected:
    static constexpr int kWidth = 901, kHeight = 1300;
    void SetUp() override {
        ImageDesc grey;
        ASSERT_TRUE(kvtest::MakeImage(kvtest::TestPicture(kWidth, kHeight, 7), 8, &grey, true));
        for (const GreyStream &s : kStreams)
            ASSERT_EQ(CompressImage(&grey, File(s).c_str(), s.type, s.qFactor, 0), IMG_OK);
        ImageFree(&grey);
    }
    std::string File(const GreyStream &s) { return dir_.file(std::string(s.name) + ".cmp"); }
    kvtest::TempDir dir_;
};

// Runs an output with `threads` threads for the picture.
int RunWith(int threads, const GreyOutput &o, const std::string &cmp, const std::string &out) {
    codec::SetCodecThreads(threads);
    const int rc = o.run(cmp.c_str(), out.c_str(), o.code);
    codec::SetCodecThreads(1);
    return rc;
}

TEST_F(GreyStreamOutputs, ThreadsGiveThePinnedBytesOfEveryOutput) {
    // Rows of kStreams, columns of kOutputs.
    const uint64_t expected[4][7] = {
        {0x578996ff658fed24, 0x4f84c38f8799473f, 0x2b1c1cda1e686ce8, 0x25bb42b9843c24f4,
         0xe7cd00cd12e5948e, 0x61cb74d79b2eede6, 0x78532428d2bf86bb},
        {0xab70a0e28e6d0771, 0x6f15d8e846484fa2, 0xcfe961d6133d4431, 0x753e15ad271457b3,
         0x2644dbf6d903b1a6, 0xdfad6c40191148e2, 0x8166e0881a6ecbbb},
        {0x41817fa5be6a5226, 0x22a9bd187d8e91f9, 0x98c2e0b809ea7a4e, 0xad880aa119b2381e,
         0x5e169a7a987e3fb8, 0xd187e919f059b2d6, 0xd0d43c7342ec5fb7},
        {0x2af08616a62c233c, 0x54895fa604ccb8fb, 0x229c796adcba2ca8, 0x3c8bf9f714b6e53c,
         0xfc31760084b97d77, 0xf81ad7512ff39dcd, 0x1fdaf6e7346c8288},
    };
    for (int s = 0; s < 4; ++s)
        for (int o = 0; o < 7; ++o)
            for (const int threads : {1, 4}) {
                const std::string out = dir_.file(kOutputs[o].file);
                ASSERT_EQ(RunWith(threads, kOutputs[o], File(kStreams[s]), out), IMG_OK)
                    << kStreams[s].name << " " << kOutputs[o].name;
                const uint64_t sum = kvtest::Checksum(kvtest::ReadFileBytes(out));
                EXPECT_EQ(sum, expected[s][o])
                    << kStreams[s].name << " " << kOutputs[o].name << " threads " << threads
                    << std::hex << " 0x" << sum;
            }
}

// A write that falls short ends the job with -5, and a cut stream decodes with the rows it holds
// (the rest black) and -7: the file is whole, as the 24-bit TGA output of a cut stream is (a PCX
// file ends with its palette). With threads the results and the bytes left are those of one
// thread.
TEST_F(GreyStreamOutputs, ThreadsEndAShortWriteAndACutStreamAsOneThreadDoes) {
    const std::string jpeg = File(kStreams[0]);
    std::vector<uint8_t> b = kvtest::ReadFileBytes(jpeg);
    b.resize(b.size() / 2);
    const std::string cut = dir_.file("cut.jpg");
    kvtest::WriteFileBytes(cut, b);
    // Whole file sizes of kOutputs: TGA header and map, BMP headers and palettes, BMP rows
    // padded to 904 bytes; TIFF: the rows behind the header; PCX: coded rows; 4-bit BMP: 16
    // palette entries, rows of 451 bytes padded to 452.
    const int64_t pixels = int64_t(kWidth) * kHeight;
    const int64_t sizes[] = {
        18 + 768 + pixels,       54 + 1024 + 904 * kHeight, 26 + 768 + 904 * kHeight, -1, -1,
        54 + 64 + 452 * kHeight, 26 + 48 + 452 * kHeight};
    for (int o = 0; o < 7; ++o) {
        SCOPED_TRACE(kOutputs[o].name);
        const std::string out = dir_.file(kOutputs[o].file);
        std::vector<uint8_t> left[2];
        for (const int threads : {1, 4}) {
            EXPECT_EQ(RunWith(threads, kOutputs[o], cut, out), IMG_ERR_READ);
            left[threads == 4] = kvtest::ReadFileBytes(out);
        }
        if (sizes[o] > 0) {
            EXPECT_EQ(int64_t(left[0].size()), sizes[o]);
        } else if (kOutputs[o].run == DecompressToPcx) {
            ASSERT_GT(left[0].size(), size_t(128 + 769));
            EXPECT_EQ(left[0][left[0].size() - 769], 12);
        } else {
            EXPECT_GT(int64_t(left[0].size()), pixels);
        }
        EXPECT_TRUE(left[0] == left[1]);
        ASSERT_EQ(RunWith(1, kOutputs[o], jpeg, out), IMG_OK);
        const int64_t whole = int64_t(kvtest::ReadFileBytes(out).size());
        for (const int64_t limit : {int64_t(500), whole / 2}) {
            for (const int threads : {1, 4}) {
                EXPECT_EQ(kvtest::WithFileSizeLimit(
                              limit, [&] { return RunWith(threads, kOutputs[o], jpeg, out); }),
                          IMG_ERR_WRITE)
                    << limit << " threads " << threads;
                left[threads == 4] = kvtest::ReadFileBytes(out);
            }
            EXPECT_EQ(int64_t(left[0].size()), limit);
            EXPECT_TRUE(left[0] == left[1]) << limit;
        }
        EXPECT_EQ(CodecState(), CODEC_IDLE);
    }
}

} // namespace
