// The bit reader's word-at-a-time refill against the bytes it stands for: random entropy-coded
// data full of 0xFF 0x00 pairs (some split across input pieces), read in random bit counts,
// must give the destuffed bits in order, then the bits up to a marker and zeros after it.
#include "codec/decode_support.h"
#include "codec/huffman_decode.h"
#include "codec/input.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace kivo::codec;
using kvtest::dec::UseStream;

TEST(SimdBitReader, WordRefillGivesTheDestuffedBits) {
    std::mt19937 rng(31);
    for (size_t chunk : {size_t(1), size_t(3), size_t(7), size_t(9), size_t(64), size_t(65535)}) {
        for (int trial = 0; trial < 20; ++trial) {
            // The data bytes, their stuffed stream, then a marker and bytes the reader must not
            // deliver.
            std::vector<uint8_t> data, stream;
            const int count = 50 + int(rng() % 400);
            for (int i = 0; i < count; ++i) {
                const uint8_t b = rng() % 4 == 0 ? 0xFF : uint8_t(rng());
                data.push_back(b);
                stream.push_back(b);
                if (b == 0xFF)
                    stream.push_back(0x00);
            }
            for (uint8_t b : {0xFF, 0xD5, 0x12, 0x34, 0x56, 0x78, 0x9A})
                stream.push_back(b);
            UseStream(stream, chunk);
            const uint8_t *piece = nullptr;
            uint32_t pieceCount = UINT32_MAX;
            bool end = false;
            ASSERT_EQ(InputSetTile(stream.size(), 0, &piece, &pieceCount, &end), 0);
            BitReader &br = DecoderBits();
            ASSERT_EQ(StartBitReaderAtTile(br, piece, pieceCount, end), 0);
            // Compare bit by bit in random steps of 1..32, 32 bits past the data's end.
            const size_t total = data.size() * 8;
            size_t at = 0;
            while (at < total + 32) {
                const int n = 1 + int(rng() % 32);
                const uint32_t got = br.window() >> (32 - n);
                uint32_t expect = 0;
                for (int i = 0; i < n; ++i) {
                    const size_t bit = at + size_t(i);
                    const int v = bit < total ? (data[bit / 8] >> (7 - bit % 8)) & 1 : 0;
                    expect = expect << 1 | uint32_t(v);
                }
                ASSERT_EQ(got, expect) << "chunk " << chunk << ", bit " << at;
                ConsumeBits(br, n);
                at += size_t(n);
            }
            EXPECT_TRUE(br.markerMet) << "chunk " << chunk;
            EXPECT_EQ(ReadMarkerByte(br), 0xD5);
        }
    }
}

} // namespace
