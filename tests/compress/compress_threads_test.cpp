// The compress driver with threads for one picture: every compressed file is byte for byte the
// file of one thread, and a cut source, a short write and Escape end the job as they do on one
// thread, leaving the same bytes behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec/codec.h"
#include "codec/workers.h"
#include "compress/compress.h"
#include "compress/compress_driver.h"
#include "compress_fixtures.h"
#include "host/hooks.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

using Entry = int (*)(const char *, const char *, int, int, int);

// Compresses with `threads` threads for one picture, then goes back to one.
int CompressWith(int threads, Entry entry, const std::string &src, const std::string &out, int type,
                 int qFactor) {
    codec::SetCodecThreads(threads);
    const int rc = entry(src.c_str(), out.c_str(), type, qFactor, 1);
    codec::SetCodecThreads(1);
    return rc;
}

// Pictures of several bands (the driver's bands hold about a megabyte).
constexpr int kWidth = 900, kHeight = 1100;

class CompressThreads : public ::testing::Test {
protected:
    void SetUp() override {
        pic_ = kvtest::TestPicture(kWidth, kHeight, 8);
        kvtest::WriteTgaByHand(tga_, pic_, 24, false, true);
    }
    kvtest::TempDir dir_;
    Rgb pic_;
    const std::string tga_ = dir_.file("s.tga");
};

TEST_F(CompressThreads, EveryFileIsTheFileOfOneThread) {
    ImageDesc colour, mapped, grey;
    ASSERT_TRUE(kvtest::MakeImage(pic_, 24, &colour));
    ASSERT_TRUE(kvtest::MakeImage(pic_, 8, &mapped));
    ASSERT_TRUE(kvtest::MakeImage(pic_, 8, &grey, true));
    struct Source {
        const char *name, *file;
        std::function<void(const std::string &)> make;
        Entry entry;
    };
    const Source sources[] = {
        {"tga top-down (read by the driver)", "s.tga", [](auto) {}, CompressTga},
        {"tga bottom-up", "b.tga",
         [&](auto f) { kvtest::WriteTgaByHand(f, pic_, 24, false, false); }, CompressTga},
        {"tga run-length", "r.tga",
         [&](auto f) { kvtest::WriteTgaByHand(f, pic_, 32, true, true); }, CompressTga},
        {"tga run-length bottom-up", "rb.tga",
         [&](auto f) { kvtest::WriteTgaByHand(f, pic_, 24, true, false); }, CompressTga},
        {"tga 8-bit grey", "g.tga",
         [&](auto f) { ASSERT_GT(WriteTgaFile(f.c_str(), &grey, 8), 0); }, CompressTga},
        {"tga 8-bit run-length", "gr.tga",
         [&](auto f) { kvtest::WriteTgaByHand(f, pic_, 8, true, false, true); }, CompressTga},
        {"bmp", "s.bmp", [&](auto f) { ASSERT_GT(WriteBmpFile(f.c_str(), &colour, 24, 1), 0); },
         CompressBmp},
        {"tiff", "s.tif", [&](auto f) { ASSERT_GT(WriteTiffFile(f.c_str(), &colour, 24), 0); },
         CompressTif},
        {"pcx", "s.pcx", [&](auto f) { ASSERT_GT(WritePcxFile(f.c_str(), &mapped, 8), 0); },
         CompressPcx},
    };
    struct Type {
        int type, qFactor;
    };
    // QFactor -7 halves the rows of a KIVO file.
    const Type types[] = {{COMP_JFIF, 30}, {COMP_K_JTIF, 30}, {COMP_KIVO, 30}, {COMP_KIVO, -7}};
    for (const Source &s : sources) {
        const std::string src = dir_.file(s.file), out = dir_.file("o.cmp");
        s.make(src);
        for (const Type &t : types) {
            SCOPED_TRACE(std::string(s.name) + " type " + std::to_string(t.type) + " q " +
                         std::to_string(t.qFactor));
            ASSERT_EQ(CompressWith(1, s.entry, src, out, t.type, t.qFactor), IMG_OK);
            const std::vector<uint8_t> one = kvtest::ReadFileBytes(out);
            ASSERT_EQ(CompressWith(4, s.entry, src, out, t.type, t.qFactor), IMG_OK);
            EXPECT_TRUE(kvtest::ReadFileBytes(out) == one);
        }
    }
    // An image of a window, compressed from memory.
    const std::string out = dir_.file("m.jpg");
    ASSERT_EQ(CompressImage(&colour, out.c_str(), COMP_JFIF, 30, 0), IMG_OK);
    const std::vector<uint8_t> one = kvtest::ReadFileBytes(out);
    codec::SetCodecThreads(4);
    EXPECT_EQ(CompressImage(&colour, out.c_str(), COMP_JFIF, 30, 0), IMG_OK);
    codec::SetCodecThreads(1);
    EXPECT_TRUE(kvtest::ReadFileBytes(out) == one);
    ImageFree(&colour);
    ImageFree(&mapped);
    ImageFree(&grey);
}

// Sources cut in their pixels: -7 and the same partial file with either thread count.
TEST_F(CompressThreads, ACutSourceGivesTheReadErrorAndTheSameBytes) {
    std::vector<uint8_t> b = kvtest::ReadFileBytes(tga_);
    b.resize(b.size() * 2 / 3);
    const std::string cut = dir_.file("cut.tga"), out = dir_.file("o.jpg");
    kvtest::WriteFileBytes(cut, b);
    for (const int type : {COMP_JFIF, COMP_KIVO}) {
        ASSERT_EQ(CompressWith(1, CompressTga, cut, out, type, 5), IMG_ERR_READ) << type;
        const std::vector<uint8_t> one = kvtest::ReadFileBytes(out);
        EXPECT_GT(one.size(), 1000u) << type;
        EXPECT_EQ(CompressWith(4, CompressTga, cut, out, type, 5), IMG_ERR_READ) << type;
        EXPECT_TRUE(kvtest::ReadFileBytes(out) == one) << type;
        EXPECT_EQ(CodecState(), CODEC_IDLE) << type;
    }
}

// Compresses with `threads` threads while files may grow to `limit` bytes.
int CompressPastALimit(int threads, const std::string &src, const std::string &out, int64_t limit) {
    return kvtest::WithFileSizeLimit(
        limit, [&] { return CompressWith(threads, CompressTga, src, out, COMP_JFIF, 5); });
}

TEST_F(CompressThreads, AShortWriteGivesTheWriteErrorAndTheSameBytes) {
    const std::string one = dir_.file("one.jpg"), four = dir_.file("four.jpg");
    for (const int64_t limit : {int64_t(3000), int64_t(200000)}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(CompressPastALimit(1, tga_, one, limit), IMG_ERR_WRITE);
        EXPECT_EQ(CompressPastALimit(4, tga_, four, limit), IMG_ERR_WRITE);
        const std::vector<uint8_t> a = kvtest::ReadFileBytes(one);
        EXPECT_LE(int64_t(a.size()), limit);
        EXPECT_TRUE(kvtest::ReadFileBytes(four) == a);
        EXPECT_EQ(CodecState(), CODEC_IDLE);
    }
}

// Escape at each of the first polls: -29 and the same partial file as on one thread.
TEST_F(CompressThreads, EscapeLeavesTheFileOfOneThread) {
    host::SetEscapePoll(kvtest::EscapeAfterCountdown);
    const std::string out = dir_.file("o.jpg");
    for (int polls = 1; polls <= 4; ++polls) {
        SCOPED_TRACE(polls);
        kvtest::EscapeCountdown() = polls;
        ASSERT_EQ(CompressWith(1, CompressTga, tga_, out, COMP_JFIF, 30), IMG_ERR_CANCELLED);
        const std::vector<uint8_t> one = kvtest::ReadFileBytes(out);
        kvtest::EscapeCountdown() = polls;
        EXPECT_EQ(CompressWith(4, CompressTga, tga_, out, COMP_JFIF, 30), IMG_ERR_CANCELLED);
        EXPECT_TRUE(kvtest::ReadFileBytes(out) == one);
        EXPECT_EQ(CodecState(), CODEC_IDLE);
    }
    host::SetEscapePoll(nullptr);
}

// Polls of Escape left before the job's thread is given four threads (a batch lends a running
// job the processors of its finished neighbours the same way, between bands).
int &PollsBeforeThreads() {
    static int polls = 0;
    return polls;
}
bool ThreadsAfterCountdown() {
    if (--PollsBeforeThreads() == 0)
        codec::SetCodecThreads(4);
    return false;
}

// A job given threads while it runs reads its remaining bands ahead on a lane, and its file is
// still the file of one thread, whole or cut.
TEST_F(CompressThreads, ThreadsGivenWhileTheJobRunsGiveTheFileOfOneThread) {
    const std::string bottomUp = dir_.file("b.tga"), cut = dir_.file("cut.tga");
    kvtest::WriteTgaByHand(bottomUp, pic_, 24, false, false);
    std::vector<uint8_t> b = kvtest::ReadFileBytes(tga_);
    b.resize(b.size() * 2 / 3);
    kvtest::WriteFileBytes(cut, b);
    struct Case {
        const char *name;
        std::string src;
        int type, rc;
        int polls;       // the job polls at least this often before it ends
        bool readsAhead; // a band is left to read ahead once the threads come
    };
    const Case cases[] = {{"top-down", tga_, COMP_JFIF, IMG_OK, 3, true},
                          {"bottom-up", bottomUp, COMP_K_JFIF, IMG_OK, 3, true},
                          // Two bands of halved rows: the second is read before the
                          // threads are seen, and none is left to read ahead.
                          {"halved KIVO", tga_, COMP_KIVO, IMG_OK, 3, false},
                          {"cut", cut, COMP_JFIF, IMG_ERR_READ, 2, true}};
    const std::string out = dir_.file("o.cmp");
    host::SetEscapePoll(ThreadsAfterCountdown);
    for (const Case &c : cases) {
        const int qFactor = c.type == COMP_KIVO ? -7 : 30;
        PollsBeforeThreads() = 0;
        ASSERT_EQ(CompressWith(1, CompressTga, c.src, out, c.type, qFactor), c.rc) << c.name;
        const std::vector<uint8_t> one = kvtest::ReadFileBytes(out);
        for (int polls = 1; polls <= c.polls; ++polls) {
            SCOPED_TRACE(std::string(c.name) + ", threads from poll " + std::to_string(polls));
            const uint64_t ahead = BandsReadAhead();
            PollsBeforeThreads() = polls;
            EXPECT_EQ(CompressWith(1, CompressTga, c.src, out, c.type, qFactor), c.rc);
            EXPECT_TRUE(kvtest::ReadFileBytes(out) == one);
            EXPECT_EQ(BandsReadAhead() > ahead, c.readsAhead);
            EXPECT_EQ(CodecState(), CODEC_IDLE);
        }
    }
    host::SetEscapePoll(nullptr);
}

} // namespace
