// The output layer over the write callback: buffer changes, writes at earlier offsets inside
// and outside the current buffer, the final flush up to the highest byte written, and the
// independence of the stream from the buffer capacity.
#include "codec/enc_harness.h"
#include "codec/job_state.h"
#include "codec/output.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::enc;

void Start(uint16_t capacity) {
    ResetSink(capacity);
    Job().params.writeCallback = SinkWrite;
    OutputReset();
}

TEST(OutputLayer, WriteInsideTheBufferOverwritesInPlace) {
    Start(64);
    std::vector<uint8_t> data(10);
    std::iota(data.begin(), data.end(), 1);
    ASSERT_EQ(OutputWrite(data.data(), -1, 10), 0);
    const uint8_t patch[2] = {0xA0, 0xA1};
    ASSERT_EQ(OutputWrite(patch, 3, 2), 0);
    EXPECT_EQ(OutputPosition(), 10);
    ASSERT_EQ(FinishOutput(), 0);
    std::vector<uint8_t> expect = data;
    expect[3] = 0xA0;
    expect[4] = 0xA1;
    EXPECT_EQ(TheSink().bytes, expect);
    EXPECT_EQ(TheSink().seeks, 0);
}

TEST(OutputLayer, WriteBeforeTheBufferSeeksAndLaterBytesSurvive) {
    Start(8);
    std::vector<uint8_t> data(30);
    std::iota(data.begin(), data.end(), 1);
    ASSERT_EQ(OutputWrite(data.data(), -1, 30), 0); // spans four buffers
    const uint8_t patch[3] = {0xB0, 0xB1, 0xB2};
    ASSERT_EQ(OutputWrite(patch, 6, 3), 0); // across a buffer boundary of the past
    ASSERT_EQ(FinishOutput(), 0);
    std::vector<uint8_t> expect = data;
    expect[6] = 0xB0;
    expect[7] = 0xB1;
    expect[8] = 0xB2;
    EXPECT_EQ(TheSink().bytes, expect);
    EXPECT_GE(TheSink().seeks, 1);
}

TEST(OutputLayer, CallbackErrorsAndEmptyBuffersComeBack) {
    Start(16);
    TheSink().failAfter = 0;
    const uint8_t b[1] = {1};
    EXPECT_EQ(OutputWrite(b, -1, 1), -5);
    Start(16);
    TheSink().capacity = 0; // the callback offers no room
    EXPECT_EQ(OutputWrite(b, -1, 1), IMG_ERR_NOBUFFER);
}

TEST(OutputLayer, StreamDoesNotDependOnTheBufferCapacity) {
    Pixels px = FromRgb(kvtest::TestPicture(70, 45, 3));
    CodecParams p = TestParams(STREAM_JFIF);
    p.restartInterval = 2;
    std::vector<uint8_t> streams[3];
    const uint16_t capacities[3] = {5, 333, 65535};
    for (int i = 0; i < 3; ++i) {
        ResetSink(capacities[i]);
        ASSERT_EQ(EncodePixels(p, px), 0);
        streams[i] = TheSink().bytes;
    }
    EXPECT_EQ(streams[0], streams[2]);
    EXPECT_EQ(streams[1], streams[2]);
    // No stale byte of the buffer reached the stream.
    for (size_t i = 0; i + 1 < streams[0].size(); ++i)
        ASSERT_FALSE(streams[0][i] == 0xEE && streams[0][i + 1] == 0xEE) << i;
}

} // namespace
