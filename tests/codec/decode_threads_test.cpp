// Decoding with helper threads gives exactly the bytes and results of one thread: colour
// pictures of every sampling, grey, restart intervals, a cut stream (black from the cut on and
// -7), a decode window and JTIF tiles, each decoded with 1, 2, 4 and 15 threads in bands small
// enough that every band goes through several batches of the pipeline; and jobs one after the
// other on one thread, with aborted ones between them.
#include "codec/codec.h"
#include "codec/decode_support.h"
#include "codec/decode_threads.h"
#include "codec/workers.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::dec;

// One way of coding and decoding a test picture.
struct ThreadCase {
    const char *name;
    int16_t streamType;  // STREAM_JFIF or STREAM_JTIF
    int h, v;            // sampling factors of component 0
    int components;      // 3 colour, 1 grey
    int restartInterval; // MCUs between restart markers, 0 = none
    int tile;            // tile width and height, 0xFFFF = one tile
    double cut;          // fraction of the stream kept (1 = whole)
    BandRect window;     // decode window (image coordinates, inclusive)
};

void PrintTo(const ThreadCase &c, std::ostream *os) {
    *os << c.name;
}

constexpr int kWidth = 328, kHeight = 200; // not whole MCUs either way

// The encoder's output, grown as the callback hands buffers back.
thread_local std::vector<uint8_t> tOut;
thread_local std::vector<uint8_t> tBuffer(4096);
thread_local size_t at = 0; // stream position of the next byte written
int Write(uint8_t **buffer, int64_t position, uint16_t *length, uint16_t) {
    if (position != -1)
        at = size_t(position);
    if (*length) {
        if (tOut.size() < at + *length)
            tOut.resize(at + *length);
        std::memcpy(&tOut[at], tBuffer.data(), *length);
        at += *length;
    }
    *buffer = tBuffer.data();
    *length = uint16_t(tBuffer.size());
    return 0;
}

// A photo-like picture (blue, green, red): smooth ramps with noise and a few sharp edges, so
// that blocks carry a spread of coefficients.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> px(size_t(kWidth) * kHeight * 3);
    std::mt19937 rng(5);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                const int edge = ((x / 23 + y / 17) % 4 == 0) ? 70 : 0;
                px[(size_t(y) * kWidth + x) * 3 + c] =
                    uint8_t((x * (c + 1) + y * (3 - c) + edge + int(rng() % 24)) & 0xFF);
            }
    return px;
}

std::vector<uint8_t> Encode(const ThreadCase &tc, const std::vector<uint8_t> &px) {
    tOut.clear();
    at = 0;
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = tc.streamType;
    p.width = kWidth;
    p.height = kHeight;
    p.hSampling[0] = uint16_t(tc.h);
    p.vSampling[0] = uint16_t(tc.v);
    p.tileWidth = p.tileHeight = uint16_t(tc.tile);
    p.restartInterval = uint16_t(tc.restartInterval);
    p.qFactor = 30;
    p.memoryBudget = 1 << 20;
    p.writeCallback = Write;
    SetCodecComponents(tc.components);
    EXPECT_EQ(EncoderInit(&p), 0);
    BandRect r{0, 0, uint16_t(p.bandWidth - 1), uint16_t(p.bandHeight - 1)};
    r.right = uint16_t(std::min<int>(r.right, kWidth - 1));
    r.bottom = uint16_t(std::min<int>(r.bottom, kHeight - 1));
    std::vector<const uint8_t *> rows;
    while (!BandFinished(r)) {
        rows.clear();
        for (int y = r.top; y <= r.bottom; ++y)
            rows.push_back(&px[(size_t(y) * kWidth + r.left) * 3]);
        EXPECT_EQ(EncodeBand(rows.data(), &r), 0);
    }
    SetCodecComponents(3);
    return tOut;
}

// What one decode gives: the window's pixels (filled with 0xEE where nothing was stored) and
// the result of the band loop.
struct Result {
    std::vector<uint8_t> pixels;
    int rc = 0;
};

// Threads value of Decode that changes the count from band to band (1, 3, 15, 1, ...), as a
// batch does when it lends a running job the threads of idle workers.
constexpr int kChangingThreads = -1;

// Decodes the stream with the given threads; with stopAfter >= 0 the job is aborted after
// that many bands, as a caller that gives up does.
Result Decode(const std::vector<uint8_t> &stream, const ThreadCase &tc, int threads,
              int stopAfter = -1) {
    SetCodecThreads(threads == kChangingThreads ? 1 : threads);
    Result res;
    Source() = MemorySource{};
    Source().data = stream;
    Source().chunk = 3000;
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = tc.streamType;
    p.readCallback = MemoryRead;
    p.memoryBudget = 64 * kWidth * 3; // bands of 64 rows: several batches each
    p.windowLeft = tc.window.left;
    p.windowTop = tc.window.top;
    p.windowRight = tc.window.right;
    p.windowBottom = tc.window.bottom;
    if ((res.rc = DecoderInit(&p)) != 0) {
        SetCodecThreads(1);
        return res;
    }
    const int w = p.windowRight - p.windowLeft + 1, h = p.windowBottom - p.windowTop + 1;
    res.pixels.assign(size_t(w) * h * 3, 0xEE);
    std::vector<uint8_t> band(size_t(p.bandWidth) * p.bandHeight * 3);
    std::vector<uint8_t *> rows(p.bandHeight);
    for (int i = 0; i < p.bandHeight; ++i)
        rows[i] = &band[size_t(i) * p.bandWidth * 3];
    for (int bands = 0;; ++bands) {
        if (bands == stopAfter) {
            res.rc = AbortCodec();
            break;
        }
        if (threads == kChangingThreads)
            SetCodecThreads(bands % 3 == 0 ? 1 : bands % 3 == 1 ? 3 : 15);
        std::fill(band.begin(), band.end(), 0xEE); // what the codec leaves alone stays visible
        BandRect r;
        if ((res.rc = DecodeBand(rows.data(), &r)) != 0 || BandFinished(r))
            break;
        for (int y = r.top; y <= r.bottom; ++y)
            std::memcpy(&res.pixels[(size_t(y) * w + r.left) * 3], rows[y - r.top],
                        size_t(r.right - r.left + 1) * 3);
    }
    SetCodecThreads(1);
    return res;
}

class DecodeThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(DecodeThreads, EveryThreadCountGivesTheBytesOfOneThread) {
    const ThreadCase &tc = GetParam();
    std::vector<uint8_t> stream = Encode(tc, Picture());
    ASSERT_FALSE(stream.empty());
    if (tc.cut < 1)
        stream.resize(size_t(stream.size() * tc.cut));
    const uint64_t start = PipelinedMcus();
    const Result one = Decode(stream, tc, 1);
    EXPECT_EQ(PipelinedMcus(), start); // one thread keeps everything on the job's thread
    ASSERT_EQ(one.rc, tc.cut < 1 ? IMG_ERR_READ : 0);
    ASSERT_FALSE(one.pixels.empty());
    for (int threads : {2, 4, 15}) {
        const uint64_t before = PipelinedMcus();
        const Result many = Decode(stream, tc, threads);
        // With more than one thread colour pixels go through the helper threads; grey ones
        // stay on the job's thread.
        if (tc.components == 1)
            EXPECT_EQ(PipelinedMcus(), before) << threads << " threads";
        else
            EXPECT_GT(PipelinedMcus(), before) << threads << " threads";
        EXPECT_EQ(many.rc, one.rc) << threads << " threads";
        ASSERT_EQ(many.pixels.size(), one.pixels.size());
        size_t differ = 0;
        while (differ < one.pixels.size() && many.pixels[differ] == one.pixels[differ])
            ++differ;
        EXPECT_EQ(differ, one.pixels.size()) << threads << " threads: first different byte";
    }
    const Result changing = Decode(stream, tc, kChangingThreads);
    EXPECT_EQ(changing.rc, one.rc);
    EXPECT_TRUE(changing.pixels == one.pixels) << "threads changed between bands";
}

constexpr BandRect kWhole{0, 0, 0xFFFF, 0xFFFF};

// The pixel threads and batches a thread keeps from job to job serve the next job whatever it
// is: pictures of other layouts one after the other, and a job after one aborted in the middle
// of the picture, each give the bytes of one thread.
TEST(DecodeThreadsAcrossJobs, JobsOneAfterTheOtherAndAfterAnAbortGiveTheBytesOfOneThread) {
    const ThreadCase s444{"s444", STREAM_JFIF, 1, 1, 3, 0, 0xFFFF, 1, kWhole};
    const ThreadCase s420{"s420", STREAM_JFIF, 2, 2, 3, 0, 0xFFFF, 1, kWhole};
    const ThreadCase grey{"grey", STREAM_JFIF, 1, 1, 1, 0, 0xFFFF, 1, kWhole};
    const std::vector<uint8_t> px = Picture();
    const ThreadCase *order[] = {&s444, &s420, &grey, &s444};
    std::vector<std::vector<uint8_t>> streams;
    std::vector<Result> one;
    for (const ThreadCase *tc : order) {
        streams.push_back(Encode(*tc, px));
        one.push_back(Decode(streams.back(), *tc, 1));
        ASSERT_EQ(one.back().rc, 0) << tc->name;
    }
    const uint64_t before = PipelinedMcus();
    for (size_t i = 0; i < std::size(order); ++i) {
        // Each job but the first follows one aborted after its first band.
        if (i > 0) {
            EXPECT_EQ(Decode(streams[i - 1], *order[i - 1], 4, 1).rc, 0) << order[i]->name;
        }
        const Result many = Decode(streams[i], *order[i], 4);
        EXPECT_EQ(many.rc, 0) << order[i]->name;
        EXPECT_TRUE(many.pixels == one[i].pixels) << order[i]->name;
    }
    EXPECT_GT(PipelinedMcus(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeThreads,
    ::testing::Values(
        ThreadCase{"s444", STREAM_JFIF, 1, 1, 3, 0, 0xFFFF, 1, kWhole},
        ThreadCase{"s422", STREAM_JFIF, 2, 1, 3, 0, 0xFFFF, 1, kWhole},
        ThreadCase{"s420", STREAM_JFIF, 2, 2, 3, 0, 0xFFFF, 1, kWhole},
        ThreadCase{"grey", STREAM_JFIF, 1, 1, 1, 0, 0xFFFF, 1, kWhole},
        ThreadCase{"restarts", STREAM_JFIF, 2, 1, 3, 7, 0xFFFF, 1, kWhole},
        ThreadCase{"cut", STREAM_JFIF, 2, 2, 3, 0, 0xFFFF, 0.6, kWhole},
        ThreadCase{"cutRestarts", STREAM_JFIF, 1, 1, 3, 5, 0xFFFF, 0.45, kWhole},
        ThreadCase{"window", STREAM_JFIF, 2, 2, 3, 0, 0xFFFF, 1, BandRect{13, 9, 250, 170}},
        ThreadCase{"jtif", STREAM_JTIF, 2, 1, 3, 0, 64, 1, kWhole},
        ThreadCase{"jtifWindow", STREAM_JTIF, 1, 1, 3, 3, 96, 1, BandRect{40, 30, 300, 199}}),
    [](const ::testing::TestParamInfo<ThreadCase> &info) { return std::string(info.param.name); });

} // namespace
