// The decoder's input layer: positioning, refills, callback failures and the tile byte limit.
#include "codec/decode_support.h"
#include "codec/input.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::dec;

namespace {

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + i / 256);
    return v;
}

struct SeekCase {
    const char *name;
    int64_t target;          // offset read after the first 100-byte buffer
    size_t newCalls;         // callback calls the read needs
    int64_t firstCallOffset; // offset of the first of them (when any)
};

class InputReadTest : public ::testing::TestWithParam<SeekCase> {};

// Inside the current buffer the pointer moves; less than 512 bytes beyond its end the stream
// is read on; farther, the callback is asked for that offset.
TEST_P(InputReadTest, PositionsByDistance) {
    const SeekCase &sc = GetParam();
    const auto data = Counting(10000);
    UseStream(data, 100);
    uint8_t first[10];
    ASSERT_EQ(InputRead(first, -1, 10), 0); // buffer 0..99
    const size_t before = Source().calls.size();
    uint8_t got[4];
    ASSERT_EQ(InputRead(got, sc.target, 4), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], data[size_t(sc.target) + i]);
    ASSERT_EQ(Source().calls.size() - before, sc.newCalls);
    if (sc.newCalls > 0) {
        EXPECT_EQ(Source().calls[before].offset, sc.firstCallOffset);
    }
    EXPECT_EQ(InputPosition(), sc.target + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, InputReadTest,
    ::testing::Values(SeekCase{"InsideBuffer", 50, 0, 0}, SeekCase{"BackInsideBuffer", 0, 0, 0},
                      SeekCase{"JustBeyond", 130, 1, -1}, SeekCase{"FourBuffersOn", 450, 4, -1},
                      SeekCase{"FarAhead", 5000, 1, 5000}, SeekCase{"GapOf512", 612, 1, 612}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Input, EmptyOrFailingCallback) {
    UseStream(Counting(10), 100);
    uint8_t buf[20];
    EXPECT_EQ(InputRead(buf, -1, 20), IMG_ERR_NOBUFFER); // the stream ends after 10 bytes
    UseStream(Counting(10), 100);
    Source().failWith = -7;
    EXPECT_EQ(InputRead(buf, -1, 1), -7);
    EXPECT_EQ(InputSkip(5), -7);
}

TEST(Input, SkipReadsOnWithoutSeeking) {
    const auto data = Counting(3000);
    UseStream(data, 64);
    ASSERT_EQ(InputSkip(2000), 0);
    uint8_t b;
    ASSERT_EQ(InputRead(&b, -1, 1), 0);
    EXPECT_EQ(b, data[2000]);
    for (const auto &call : Source().calls)
        EXPECT_EQ(call.offset, -1);
}

// Pieces never run past the tile; requests reach no further than the tile and the tiles that
// follow it back to back, whose bytes are then handed out without another call.
TEST(Input, TileLimitAndLookAhead) {
    const auto data = Counting(200);
    UseStream(data, 65535);
    const uint8_t *piece = nullptr;
    uint32_t count = UINT32_MAX;
    bool end = false;
    ASSERT_EQ(InputSetTile(30, 50, &piece, &count, &end), 0);
    ASSERT_EQ(Source().calls.size(), 1u);
    EXPECT_EQ(Source().calls[0].wanted, 80);
    EXPECT_EQ(count, 30u);
    EXPECT_TRUE(end);
    EXPECT_EQ(piece[0], data[0]);
    count = UINT32_MAX;
    ASSERT_EQ(InputNext(&piece, &count, &end), 0);
    EXPECT_EQ(count, 0u); // the tile is used up
    EXPECT_TRUE(end);
    count = 10; // a smaller piece asked for
    ASSERT_EQ(InputSetTile(50, 0, &piece, &count, &end), 0);
    EXPECT_EQ(count, 10u);
    EXPECT_FALSE(end);
    EXPECT_EQ(piece[0], data[30]);
    EXPECT_EQ(Source().calls.size(), 1u);
    EXPECT_EQ(InputTileBytesLeft(), 40u);
}

} // namespace
