// The PCX run-length decoder over a byte source that ends early.
#include <gtest/gtest.h>

#include <vector>

#include "formats/pcx_rle.h"

namespace {

using namespace kivo;

// A source of a few bytes that counts how often it is asked.
struct CountingSource {
    std::vector<uint8_t> bytes; // what it holds
    size_t position = 0;        // next byte handed out
    int calls = 0;              // fills asked for
};

int64_t Fill(void *source, uint8_t *buffer, uint32_t size) {
    auto *s = static_cast<CountingSource *>(source);
    ++s->calls;
    uint32_t n = 0;
    while (n < size && s->position < s->bytes.size())
        buffer[n++] = s->bytes[s->position++];
    return n;
}

// A header claiming thousands of lines past a short file's end: the lines after the end are
// zero, and the source is not asked again once it has ended (one read per line made the
// reading of such files take seconds).
TEST(PcxLineDecoder, ASourceThatEndedIsNotAskedAgain) {
    CountingSource src;
    src.bytes = {0xC3, 7, 9}; // a run of three 7s, then a literal 9
    uint8_t input[16];
    PcxLineDecoder d;
    d.buffer = input;
    d.size = sizeof input;
    std::vector<uint8_t> line(4, 0xEE);
    EXPECT_EQ(PcxDecodeLine(&d, Fill, &src, line.data(), 4), 4);
    EXPECT_EQ(line, (std::vector<uint8_t>{7, 7, 7, 9}));
    for (int i = 0; i < 5000; ++i) {
        line.assign(4, 0xEE);
        ASSERT_EQ(PcxDecodeLine(&d, Fill, &src, line.data(), 4), 0);
        ASSERT_EQ(line, std::vector<uint8_t>(4, 0));
    }
    EXPECT_EQ(src.calls, 2); // the bytes, then the end
}

} // namespace
