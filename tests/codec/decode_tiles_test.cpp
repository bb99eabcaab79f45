// Tiled input: each tile's entropy decoder reads exactly its own bytes, whether the tiles lie
// back to back (read on, with look-ahead) or elsewhere in the file (repositioned), and however
// the caller's callback cuts the stream into pieces.
#include "codec/decode_support.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kivo;
using namespace kvtest::dec;

namespace {

uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
void PutLe32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Moves the tiles of a JTIF file into reverse order behind the header, rewriting the tile
// offset array, so that no tile follows the one before it.
std::vector<uint8_t> ReverseTiles(const std::vector<uint8_t> &tif) {
    const size_t entries = size_t(tif[8]) | size_t(tif[9]) << 8;
    size_t offsetsAt = 0, countsAt = 0, tiles = 0;
    for (size_t e = 0; e < entries; ++e) {
        const size_t at = 10 + 12 * e;
        const unsigned tag = tif[at] | tif[at + 1] << 8;
        if (tag == 324) {
            tiles = Le32(tif, at + 4);
            offsetsAt = Le32(tif, at + 8);
        } else if (tag == 325) {
            countsAt = Le32(tif, at + 8);
        }
    }
    std::vector<uint8_t> out(tif.begin(), tif.begin() + long(Le32(tif, offsetsAt)));
    for (size_t t = tiles; t-- > 0;) {
        const uint32_t from = Le32(tif, offsetsAt + 4 * t), count = Le32(tif, countsAt + 4 * t);
        PutLe32(out, offsetsAt + 4 * t, uint32_t(out.size()));
        out.insert(out.end(), tif.begin() + from, tif.begin() + from + count);
    }
    return out;
}

TEST(TiledInput, EveryTileReadsItsOwnBytes) {
    // 3 x 2 tiles of 16 x 16 with restart markers inside the tiles and after their last MCU.
    const auto tif = EncodeWithCodec(STREAM_JTIF, 40, 24, 16, 16, 2);
    ASSERT_FALSE(tif.empty());
    const auto jfif = EncodeWithCodec(STREAM_JFIF, 40, 24, 0xFFFF, 0xFFFF, 0);
    Decoded reference;
    ASSERT_EQ(DecodeWithEntryPoints(jfif, STREAM_JFIF, &reference), 0);
    Decoded first;
    ASSERT_EQ(DecodeWithEntryPoints(tif, STREAM_JTIF, &first), 0);
    // The tiles pad their own edges, so the pictures differ a little, not in whole tiles.
    ASSERT_EQ(first.pixels.size(), reference.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < first.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(first.pixels[i]) - int(reference.pixels[i])));
    EXPECT_LT(worst, 40);
    const auto reversed = ReverseTiles(tif);
    for (size_t chunk : {size_t(1), size_t(5), size_t(64), size_t(700), size_t(65535)}) {
        Decoded again;
        ASSERT_EQ(DecodeWithEntryPoints(tif, STREAM_JTIF, &again, chunk), 0) << chunk;
        EXPECT_EQ(again.pixels, first.pixels) << "back to back, pieces of " << chunk;
        ASSERT_EQ(DecodeWithEntryPoints(reversed, STREAM_JTIF, &again, chunk), 0) << chunk;
        EXPECT_EQ(again.pixels, first.pixels) << "reversed, pieces of " << chunk;
    }
}

// A tile with no bytes in a file that goes on is refused; a tile of a few bytes is only small
// (a flat tile codes in two or three bytes) and decodes.
TEST(TiledInput, TileWithoutBytesIsRefused) {
    auto tif = EncodeWithCodec(STREAM_JTIF, 40, 24, 16, 16, 0);
    ASSERT_FALSE(tif.empty());
    const size_t entries = size_t(tif[8]) | size_t(tif[9]) << 8;
    for (const uint32_t bytes : {0u, 3u}) {
        for (size_t e = 0; e < entries; ++e) {
            const size_t at = 10 + 12 * e;
            if ((tif[at] | tif[at + 1] << 8) == 325)
                PutLe32(tif, Le32(tif, at + 8) + 4 * 4, bytes); // tile 4
        }
        Decoded out;
        EXPECT_EQ(DecodeWithEntryPoints(tif, STREAM_JTIF, &out), bytes == 0 ? IMG_ERR_TILEDATA : 0)
            << bytes;
        EXPECT_EQ(CodecState(), CODEC_IDLE);
    }
}

} // namespace
