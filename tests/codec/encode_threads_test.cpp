// The encoder with helper threads for one picture: for every layout, restart interval, tile
// size, band shape and output buffer size, the stream written with 2, 4 and 15 threads is byte
// for byte the one-thread stream (which the stream checksum tests pin), and a failure comes at
// the same point, with the same return code and the same bytes written before it.
#include "codec/enc_harness.h"
#include "codec/workers.h"
#include "host/memory.h"

#include <gtest/gtest.h>

namespace {

using namespace kivo;
using namespace kvtest::enc;

// The test picture with a band of noise every 40 rows (long codes, many 0xFF bytes) and flat
// stripes (long zero runs), in the pixel size asked for.
Pixels Picture(int w, int h, int bpp) {
    Pixels px = FromRgb(kvtest::TestPicture(w, h, 7));
    uint32_t seed = 99991u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = px.row(y) + 3 * x;
            seed = seed * 1664525u + 1013904223u;
            if (y % 40 >= 30)
                for (int i = 0; i < 3; ++i)
                    p[i] = uint8_t(seed >> (8 * i + 8));
            else if (x % 50 < 10)
                p[0] = p[1] = p[2] = 128;
        }
    return PackPixels(px, bpp);
}

// Restores one thread and colour after each test.
class EncodeThreads : public ::testing::Test {
protected:
    void TearDown() override {
        (void)AbortCodec();
        codec::SetCodecThreads(1);
        SetCodecComponents(3);
    }
};

struct ThreadCase {
    const char *what;
    int16_t stream;        // stream kind
    int width, height;     // picture size
    int bpp;               // bytes per pixel
    int components;        // 3 colour, 1 grey
    uint16_t h0, v0;       // luminance sampling
    uint16_t restart;      // restart interval
    uint16_t tileW, tileH; // tile size
    uint16_t capacity;     // output buffer capacity
    uint64_t budget;       // band memory budget (0: the band below)
    uint16_t bandW = 0;    // band asked for when the budget is 0
    uint16_t bandH = 0;
};

void PrintTo(const ThreadCase &c, std::ostream *os) {
    *os << c.what;
}

class SameStream : public EncodeThreads, public ::testing::WithParamInterface<ThreadCase> {};

CodecParams ParamsOf(const ThreadCase &c) {
    CodecParams p = TestParams(c.stream, 50);
    p.hSampling[0] = c.h0;
    p.vSampling[0] = c.v0;
    p.restartInterval = c.restart;
    p.tileWidth = c.tileW;
    p.tileHeight = c.tileH;
    p.memoryBudget = c.budget;
    p.bandWidth = c.bandW;
    p.bandHeight = c.bandH;
    SetPixelLayout(p, c.bpp);
    return p;
}

TEST_P(SameStream, AsOneThread) {
    const ThreadCase &c = GetParam();
    SetCodecComponents(c.components);
    const Pixels src = Picture(c.width, c.height, c.bpp);
    const CodecParams p = ParamsOf(c);
    ResetSink(c.capacity);
    ASSERT_EQ(EncodePixels(p, src), 0);
    const std::vector<uint8_t> one = TheSink().bytes;
    ASSERT_GT(one.size(), 100u);
    for (int threads : {2, 4, 15}) {
        codec::SetCodecThreads(threads);
        ResetSink(c.capacity);
        ASSERT_EQ(EncodePixels(p, src), 0) << threads << " threads";
        EXPECT_EQ(CodecState(), CODEC_IDLE);
        ASSERT_EQ(TheSink().bytes.size(), one.size()) << threads << " threads";
        EXPECT_TRUE(TheSink().bytes == one) << threads << " threads";
    }
    // The count may change between bands (a batch lends a job more threads while it runs).
    ResetSink(c.capacity);
    ASSERT_EQ(EncodePixels(p, src, nullptr,
                           [](int band) { codec::SetCodecThreads(band % 3 == 0 ? 1 : 4 * band); }),
              0);
    EXPECT_TRUE(TheSink().bytes == one) << "threads changed between bands";
}

constexpr uint16_t kWhole = 0xFFFF;

INSTANTIATE_TEST_SUITE_P(
    Layouts, SameStream,
    ::testing::Values(ThreadCase{"jfif 444", STREAM_JFIF, 301, 203, 3, 3, 1, 1, 0, kWhole, kWhole,
                                 4096, 1 << 20},
                      ThreadCase{"jfif 422 restart 5", STREAM_JFIF, 301, 203, 3, 3, 2, 1, 5, kWhole,
                                 kWhole, 4096, 1 << 20},
                      ThreadCase{"jfif 420 restart 1 buffer 7", STREAM_JFIF, 150, 97, 3, 3, 2, 2, 1,
                                 kWhole, kWhole, 7, 1 << 20},
                      ThreadCase{"jfif grey restart 3", STREAM_JFIF, 301, 203, 3, 1, 1, 1, 3,
                                 kWhole, kWhole, 4096, 1 << 20},
                      ThreadCase{"jfif 16-bit 422 restart 7", STREAM_JFIF, 203, 99, 2, 3, 2, 1, 7,
                                 kWhole, kWhole, 4096, 1 << 20},
                      ThreadCase{"jfif 32-bit 420", STREAM_JFIF, 203, 99, 4, 3, 2, 2, 0, kWhole,
                                 kWhole, 4096, 1 << 20},
                      ThreadCase{"jtif 422 tiles 32 restart 2", STREAM_JTIF, 301, 203, 3, 3, 2, 1,
                                 2, 32, 32, 1000, 1 << 20},
                      ThreadCase{"jtif 444 tiles 64 x 16", STREAM_JTIF, 301, 203, 3, 3, 1, 1, 0, 64,
                                 16, 4096, 1 << 20},
                      ThreadCase{"jtif 420 tiles 48 restart 4", STREAM_JTIF, 301, 203, 3, 3, 2, 2,
                                 4, 48, 48, 4096, 1 << 20},
                      ThreadCase{"raw 422 bands of 40 rows", STREAM_RAW, 301, 203, 3, 3, 2, 1, 0,
                                 kWhole, kWhole, 4096, 0, 320, 40},
                      ThreadCase{"jfif 444 bands 64 wide", STREAM_JFIF, 301, 203, 3, 3, 1, 1, 6,
                                 kWhole, kWhole, 4096, 0, 64, 16},
                      // One band of the whole picture holds several groups of blocks, which end
                      // inside a tile, or between tiles.
                      ThreadCase{"jfif 444 large band restart 9", STREAM_JFIF, 1500, 900, 3, 3, 1,
                                 1, 9, kWhole, kWhole, 4096, 8 << 20},
                      ThreadCase{"jtif 420 tiles 80 large band restart 5", STREAM_JTIF, 1500, 900,
                                 3, 3, 2, 2, 5, 80, 80, 4096, 8 << 20}));

// A write callback that fails on its k-th call: the threaded encoder stops at the same call,
// with the same bytes out and the same code, and the job ends.
TEST_F(EncodeThreads, WriteFailureAtTheSamePoint) {
    const Pixels src = Picture(301, 203, 3);
    CodecParams p = TestParams(STREAM_JFIF, 50);
    p.restartInterval = 4;
    ResetSink(256);
    ASSERT_EQ(EncodePixels(p, src), 0);
    const int calls = TheSink().calls;
    ASSERT_GT(calls, 20);
    for (int failAt : {1, 2, calls / 3, calls / 2, calls - 1}) {
        std::vector<uint8_t> expected;
        for (int threads : {1, 4, 15}) {
            codec::SetCodecThreads(threads);
            ResetSink(256);
            TheSink().failAfter = failAt;
            EXPECT_EQ(EncodePixels(p, src), -5) << failAt << ", " << threads << " threads";
            EXPECT_EQ(CodecState(), CODEC_IDLE);
            if (threads == 1)
                expected = TheSink().bytes;
            else
                EXPECT_TRUE(TheSink().bytes == expected) << failAt << ", " << threads << " threads";
        }
    }
}

// An AC table without codes for large values: the flat top of the picture codes, the noise
// below needs a missing code. The threaded encoder reports -9 after the same bytes.
TEST_F(EncodeThreads, MissingCodeAtTheSamePoint) {
    Pixels src = Picture(301, 203, 3);
    for (int y = 0; y < 120; ++y)
        std::fill(src.row(y), src.row(y) + 301 * 3, uint8_t(140));
    // Thirteen codes (the fewest an encoder table may hold): EOB, ZRL and small values after
    // short runs only.
    static const uint8_t ac[16 + 13] = {0,    0,    4,    4,    5,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0x00, 0x01, 0x02, 0x03,
                                        0x04, 0x11, 0x12, 0x13, 0x21, 0x22, 0x31, 0x41, 0xF0};
    CodecParams p = TestParams(STREAM_RAW, 50);
    p.restartInterval = 3;
    for (int c = 0; c < 3; ++c)
        p.acTables[c] = ac;
    std::vector<uint8_t> expected;
    for (int threads : {1, 4, 15}) {
        codec::SetCodecThreads(threads);
        ResetSink(512);
        EXPECT_EQ(EncodePixels(p, src), -9) << threads << " threads";
        EXPECT_EQ(CodecState(), CODEC_IDLE);
        if (threads == 1) {
            expected = TheSink().bytes;
            EXPECT_GT(expected.size(), 500u); // the flat rows went out before the failure
        } else {
            EXPECT_TRUE(TheSink().bytes == expected) << threads << " threads";
        }
    }
}

// The buffers of the threaded encoder are returned when a job ends, also when it is abandoned
// after its first band.
TEST_F(EncodeThreads, BuffersAreReturned) {
    const Pixels src = Picture(301, 203, 3);
    FreeCodecTables();
    const uint64_t before = host::MemoryInUse();
    codec::SetCodecThreads(4);
    CodecParams p = TestParams(STREAM_JFIF, 50);
    p.width = uint16_t(src.width);
    p.height = uint16_t(src.height);
    p.memoryBudget = 32 << 10; // bands of a few rows
    p.writeCallback = SinkWrite;
    ResetSink();
    ASSERT_EQ(EncoderInit(&p), 0);
    std::vector<const uint8_t *> rows;
    for (int y = 0; y < p.bandHeight; ++y)
        rows.push_back(src.row(y));
    BandRect r{0, 0, uint16_t(p.bandWidth - 1), uint16_t(p.bandHeight - 1)};
    ASSERT_EQ(EncodeBand(rows.data(), &r), 0);
    ASSERT_EQ(CodecState(), CODEC_ENCODING);
    EXPECT_GT(host::MemoryInUse(), before);
    EXPECT_EQ(AbortCodec(), 0);
    FreeCodecTables();
    EXPECT_EQ(host::MemoryInUse(), before);
    ResetSink();
    ASSERT_EQ(EncodePixels(TestParams(STREAM_JFIF, 50), src), 0);
    FreeCodecTables();
    EXPECT_EQ(host::MemoryInUse(), before);
}

// Under a memory cap that leaves no room for the threaded encoder's buffers the band is coded
// on the job's thread: the job succeeds with the same stream.
TEST_F(EncodeThreads, TightCapCodesOnOneThread) {
    const Pixels src = Picture(301, 203, 3);
    const CodecParams p = TestParams(STREAM_JFIF, 50);
    ResetSink();
    ASSERT_EQ(EncodePixels(p, src), 0);
    const std::vector<uint8_t> one = TheSink().bytes;
    FreeCodecTables();
    const uint64_t limit = host::MemoryLimit();
    host::SetMemoryLimit(host::MemoryInUse() + (256 << 10));
    codec::SetCodecThreads(4);
    ResetSink();
    const int rc = EncodePixels(p, src);
    host::SetMemoryLimit(limit);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(TheSink().bytes == one);
}

} // namespace
