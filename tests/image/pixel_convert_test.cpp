// The in-place row converters between packed depths and between pixel sizes.
#include <vector>

#include "image/image_desc.h"
#include "support/test_support.h"

namespace {

using namespace kivo;
using Bytes = std::vector<uint8_t>;

struct BitsCase {
    int from, to;
    int32_t width;
    Bytes in, out; // packed rows, most significant bits first
};

TEST(ConvertRowBits, ConvertsEveryPairInPlace) {
    const BitsCase cases[] = {
        // 8 -> 1: 1 from 16 on (15 -> 0, 16 -> 1)
        {8, 1, 8, {15, 16, 0, 255, 4, 20, 1, 200}, {0x55}},
        // 4 -> 1: 1 from 4 on (3 -> 0, 4 -> 1); values 3 4 0 15 7 8 1 2
        {4, 1, 8, {0x34, 0x0F, 0x78, 0x12}, {0x5C}},
        // 8 -> 4: the upper four bits (0xAB -> 0xA)
        {8, 4, 4, {0xAB, 0x10, 0x0F, 0xFF}, {0xA1, 0x0F}},
        {1, 4, 8, {0xA5}, {0x10, 0x10, 0x01, 0x01}},
        {1, 8, 3, {0xA0}, {1, 0, 1}},
        {4, 8, 3, {0x3C, 0x70}, {3, 12, 7}},
        // 2-bit rows: 2 -> 1 from 2 on, 4 -> 2 value / 4, 8 -> 2 value / 64
        {2, 1, 4, {0x1B}, {0x30}},
        {1, 2, 4, {0xA0}, {0x44}},
        {2, 4, 4, {0x1B}, {0x01, 0x23}},
        {4, 2, 4, {0x0F, 0x48}, {0x36}},
        {2, 8, 4, {0xE4}, {3, 2, 1, 0}},
        {8, 2, 4, {63, 64, 128, 255}, {0x1B}},
        // odd widths: the padding bits after the last pixel are cleared
        {8, 4, 3, {0x12, 0x34, 0x56}, {0x13, 0x50}},
        {8, 1, 3, {200, 0, 99, 0xFF}, {0xA0}},
        {1, 4, 3, {0xFF}, {0x11, 0x10}},
        // equal depths and other pairs leave the row alone
        {8, 8, 2, {7, 9}, {7, 9}},
        {8, 24, 2, {7, 9}, {7, 9}},
        {16, 8, 2, {7, 9}, {7, 9}},
        {3, 8, 2, {7, 9}, {7, 9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " width " << c.width);
        Bytes buf(4 * size_t(c.width) + 8, 0xCC);
        std::copy(c.in.begin(), c.in.end(), buf.begin());
        ConvertRowBits(buf.data(), c.to, c.from, c.width);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.out.size()), c.out);
    }
}

TEST(ConvertRowBits, LongRowsSurviveTheInPlaceWalk) {
    // 301 nibbles widened to bytes and narrowed back: every value lands in its own place.
    const int32_t w = 301;
    Bytes packed((w + 1) / 2, 0), buf(4 * w);
    for (int32_t i = 0; i < w; i++)
        packed[size_t(i / 2)] |= uint8_t(((i * 7) & 15) << (i % 2 ? 0 : 4));
    std::copy(packed.begin(), packed.end(), buf.begin());
    ConvertRowBits(buf.data(), 8, 4, w);
    for (int32_t i = 0; i < w; i++)
        ASSERT_EQ(buf[size_t(i)], (i * 7) & 15) << i;
    for (int32_t i = 0; i < w; i++)
        buf[size_t(i)] = uint8_t(buf[size_t(i)] << 4 | 0x0F); // upper bits carry the value
    ConvertRowBits(buf.data(), 4, 8, w);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + packed.size()), packed);
}

struct SizeCase {
    int from, to;
    int32_t count;
    Bytes in, out;
};

TEST(ConvertPixelSize, ConvertsEveryPairInPlace) {
    const SizeCase cases[] = {
        // 2 -> 3: fields 31, 1, 0 -> 255, 15, 0
        {2, 3, 1, {0x3F, 0x00}, {255, 15, 0}},
        {2, 4, 1, {0x3F, 0x00}, {255, 15, 0, 0}},
        // 3 -> 1: (10 + 20 + 31 + 2) / 3 = 21
        {3, 1, 1, {10, 20, 31}, {21}},
        {4, 1, 1, {10, 20, 31, 99}, {21}},
        // 1 -> 2: grey / 8 in each field (255 -> 0x7FFF, 8 -> 0x0421)
        {1, 2, 2, {255, 8}, {0xFF, 0x7F, 0x21, 0x04}},
        {1, 3, 2, {7, 200}, {7, 7, 7, 200, 200, 200}},
        {1, 4, 1, {7}, {7, 7, 7, 0}},
        // 2 -> 1: ((f0 + f1 + f2 + 2) / 3) x 8
        {2, 1, 2, {0xFF, 0x7F, 0x01, 0x00}, {248, 8}},
        // 3 -> 2: fields b / 8, bit 15 clear; 4 -> 2: bit 15 = b3 / 128
        {3, 2, 1, {255, 8, 7}, {0x3F, 0x00}},
        {4, 2, 2, {255, 8, 7, 128, 255, 8, 7, 127}, {0x3F, 0x80, 0x3F, 0x00}},
        {3, 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}},
        {4, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 5, 6, 7, 9, 10, 11}},
        {3, 3, 1, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Bytes buf(4 * size_t(c.count) + 4, 0xCC);
        std::copy(c.in.begin(), c.in.end(), buf.begin());
        EXPECT_EQ(ConvertPixelSize(buf.data(), c.count, c.from, c.to), int64_t(c.count) * c.to);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.out.size()), c.out);
    }
}

TEST(ConvertPixelSize, FiveBitFieldsWidenByEightWithSevenAdded) {
    for (unsigned f = 0; f < 32; f++) {
        uint16_t word = uint16_t(f | (31 - f) << 5 | f << 10);
        uint8_t buf[4] = {uint8_t(word), uint8_t(word >> 8), 0, 0};
        ASSERT_EQ(ConvertPixelSize(buf, 1, 2, 3), 3);
        auto widen = [](unsigned v) { return v ? v * 8 + 7 : 0; };
        EXPECT_EQ(buf[0], widen(f));
        EXPECT_EQ(buf[1], widen(31 - f));
        EXPECT_EQ(buf[2], widen(f));
    }
}

TEST(ConvertPixelSize, UnsupportedSizesLeaveTheBufferAlone) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ConvertPixelSize(buf, 2, 5, 3), 10);
    EXPECT_EQ(ConvertPixelSize(buf, 2, 3, 0), 6);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[7], 8);
}

} // namespace
