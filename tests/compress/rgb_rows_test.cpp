// Red and blue of 3-byte pixels exchanged: the fast form against the plain one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "compress/rgb_rows.h"

namespace {

using namespace kivo;

// Every pixel count up to a few vector steps, at every start offset within a vector, on random
// bytes: the same bytes as the plain form, each pixel's first and third byte exchanged, and
// nothing touched past 3 x pixels.
TEST(RgbRows, SwapRedBlueAsThePlainForm) {
    std::mt19937 random(11);
    std::vector<uint8_t> row(16 + 3 * 200 + 64);
    for (uint8_t &v : row)
        v = uint8_t(random());
    for (int offset = 0; offset < 16; ++offset)
        for (int32_t pixels = 0; pixels <= 200; ++pixels) {
            std::vector<uint8_t> fast(row), plain(row);
            SwapRedBlue(fast.data() + offset, pixels);
            SwapRedBluePlain(plain.data() + offset, pixels);
            ASSERT_EQ(fast, plain) << "offset " << offset << " pixels " << pixels;
            for (int32_t x = 0; x < pixels; ++x) {
                const size_t at = size_t(offset) + 3 * size_t(x);
                ASSERT_EQ(plain[at], row[at + 2]);
                ASSERT_EQ(plain[at + 1], row[at + 1]);
                ASSERT_EQ(plain[at + 2], row[at]);
            }
            const size_t end = size_t(offset) + 3 * size_t(pixels);
            ASSERT_TRUE(
                std::equal(plain.begin() + long(end), plain.end(), row.begin() + long(end)));
        }
}

} // namespace
