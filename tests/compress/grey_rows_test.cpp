// Grey levels widened to 24-bit pixels: the fast form against the plain one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "compress/grey_rows.h"

namespace {

using namespace kivo;

// Every count up to a few vector steps, at every start offset within a vector, on random
// levels: the same bytes as the plain form, and nothing written past 3 x count.
TEST(GreyRows, TripleLevelsAsThePlainForm) {
    std::mt19937 random(5);
    std::vector<uint8_t> in(16 + 200);
    for (uint8_t &v : in)
        v = uint8_t(random());
    for (int offset = 0; offset < 16; ++offset)
        for (int32_t count = 0; count <= 200; ++count) {
            std::vector<uint8_t> fast(3 * size_t(count) + 64, 0xA5), plain(fast);
            TripleGreyLevels(in.data() + offset, count, fast.data());
            TripleGreyLevelsPlain(in.data() + offset, count, plain.data());
            ASSERT_EQ(fast, plain) << "offset " << offset << " count " << count;
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(plain[3 * size_t(i) + 2], in[size_t(offset + i)]);
            ASSERT_EQ(plain[3 * size_t(count)], 0xA5);
        }
}

} // namespace
