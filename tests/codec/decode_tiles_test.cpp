// Tiled input: each tile's entropy decoder reads exactly its own bytes, whether the tiles lie
// back to back (read on, with look-ahead) or elsewhere in the file (repositioned), and however
// the caller's callback cuts the stream into pieces. Tiles decoded side by side on several
// threads give the bytes and results of one thread.
#include "codec/decode_support.h"
#include "codec/decode_tiles.h"
#include "codec/workers.h"
#include "host/memory.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

using namespace kivo;
using namespace kivo::codec;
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

// Where a JTIF file of several tiles keeps its tile arrays.
struct TileArrays {
    size_t offsetsAt = 0, countsAt = 0, tiles = 0;
};
TileArrays TileArraysOf(const std::vector<uint8_t> &tif) {
    TileArrays a;
    const size_t entries = size_t(tif[8]) | size_t(tif[9]) << 8;
    for (size_t e = 0; e < entries; ++e) {
        const size_t at = 10 + 12 * e;
        const unsigned tag = tif[at] | tif[at + 1] << 8;
        if (tag == 324) {
            a.tiles = Le32(tif, at + 4);
            a.offsetsAt = Le32(tif, at + 8);
        } else if (tag == 325) {
            a.countsAt = Le32(tif, at + 8);
        }
    }
    return a;
}

// Moves the tiles of a JTIF file into reverse order behind the header, rewriting the tile
// offset array, so that no tile follows the one before it.
std::vector<uint8_t> ReverseTiles(const std::vector<uint8_t> &tif) {
    const auto [offsetsAt, countsAt, tiles] = TileArraysOf(tif);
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

// --- Tiles decoded side by side -------------------------------------------------------------

constexpr int kWidth = 328, kHeight = 200; // tiles of 48, 64 and 96 leave a narrower last column

// A JTIF file of the picture: sampling h x v (K_JTIF files are 2 x 1), square tiles, restarts.
std::vector<uint8_t> EncodeTiles(int h, int v, int tile, int restartInterval) {
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = STREAM_JTIF;
    p.width = kWidth;
    p.height = kHeight;
    p.hSampling[0] = uint16_t(h);
    p.vSampling[0] = uint16_t(v);
    p.tileWidth = p.tileHeight = uint16_t(tile);
    p.restartInterval = uint16_t(restartInterval);
    p.qFactor = 20;
    SetCodecComponents(3);
    return EncodePicture(p, PhotoLikePicture(kWidth, kHeight, 11));
}

// Positioned reads over a stream in memory, as a file read with pread: any thread, any offset.
int64_t ReadAt(void *context, int64_t offset, uint8_t *dest, uint32_t count) {
    const auto &data = *static_cast<const std::vector<uint8_t> *>(context);
    if (offset < 0)
        return IMG_ERR_READ;
    if (size_t(offset) >= data.size())
        return 0;
    const size_t n = std::min(size_t(count), data.size() - size_t(offset));
    std::memcpy(dest, data.data() + offset, n);
    return int64_t(n);
}

// One decode: the window's pixels (0xEE where nothing was stored) and the band loop's result.
struct Result {
    std::vector<uint8_t> pixels;
    int rc = 0;
};

// How a test file is changed after coding.
enum class Damage {
    kNone,
    kCut,         // the file ends at 60 %
    kReversed,    // tiles in reverse order
    kReversedCut, // reversed, and the file ends inside a tile of the middle of the picture
    kCutTileLast, // a tile in the middle of a band moved to the end of the file and cut
    kEmptyTile,   // a tile in the middle of a band without bytes
    kTileOutside, // a tile in the middle of a band placed past the end of the file
    kCorruptTile  // noise and stray markers in a tile
};

struct TileCase {
    const char *name;
    int h, v;        // sampling of component 0
    int tile;        // tile width and height (0xFFFF: one tile)
    int restarts;    // restart interval
    int bandTiles;   // band width in tiles asked of the budget (0: the whole width)
    Damage damage;   // what is done to the file
    BandRect window; // decode window (image coordinates, inclusive)
};
void PrintTo(const TileCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<uint8_t> Damaged(std::vector<uint8_t> tif, Damage d) {
    if (d == Damage::kReversed || d == Damage::kReversedCut)
        tif = ReverseTiles(tif);
    const TileArrays a = TileArraysOf(tif);
    const size_t middle = a.tiles / 2, victim = middle + 1; // victim: not first in its band
    if (d == Damage::kNone || victim >= a.tiles)
        return tif;
    const size_t at = Le32(tif, a.offsetsAt + 4 * victim), n = Le32(tif, a.countsAt + 4 * victim);
    switch (d) {
    case Damage::kCut:
        tif.resize(tif.size() * 6 / 10);
        break;
    case Damage::kReversedCut:
        // The tiles after the middle one in the picture lie before it in the file, whole.
        tif.resize(Le32(tif, a.offsetsAt + 4 * middle) + Le32(tif, a.countsAt + 4 * middle) / 2);
        break;
    case Damage::kCutTileLast: {
        // The tiles after it in its band keep their bytes: one thread stores them black.
        const std::vector<uint8_t> bytes(tif.begin() + long(at), tif.begin() + long(at + n));
        PutLe32(tif, a.offsetsAt + 4 * victim, uint32_t(tif.size()));
        tif.insert(tif.end(), bytes.begin(), bytes.begin() + long(n / 2));
        break;
    }
    case Damage::kEmptyTile:
        PutLe32(tif, a.countsAt + 4 * victim, 0);
        break;
    case Damage::kTileOutside:
        PutLe32(tif, a.offsetsAt + 4 * victim, uint32_t(tif.size() + 100));
        break;
    case Damage::kCorruptTile: {
        std::mt19937 rng(3);
        for (size_t i = n / 4; i < n / 2; ++i)
            tif[at + i] = uint8_t(rng());
        const uint8_t markers[] = {0xFF, 0xD3, 0x12, 0xFF, 0xD9}; // a stray restart, an EOI
        std::memcpy(&tif[at + n / 2], markers, sizeof markers);
        break;
    }
    default:
        break;
    }
    return tif;
}

// Decodes with the given threads (positioned reads offered unless readAt is false), in bands of
// the width the case asks for; stopAfter >= 0 aborts the job after that many bands.
Result Decode(const std::vector<uint8_t> &stream, const TileCase &tc, int threads,
              int stopAfter = -1, bool readAt = true) {
    SetCodecThreads(threads);
    Result res;
    Source() = MemorySource{};
    Source().data = stream;
    Source().chunk = 3000;
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = STREAM_JTIF;
    p.readCallback = MemoryRead;
    if (readAt) {
        p.readAtCallback = ReadAt;
        p.readAtContext = const_cast<std::vector<uint8_t> *>(&stream);
    }
    const uint64_t tileRow = uint64_t(std::min(tc.tile, int(kHeight))) * 3;
    p.memoryBudget = tc.bandTiles ? tileRow * tc.tile * tc.bandTiles : tileRow * kWidth;
    p.windowLeft = tc.window.left;
    p.windowTop = tc.window.top;
    p.windowRight = tc.window.right;
    p.windowBottom = tc.window.bottom;
    if ((res.rc = DecoderInit(&p)) != 0) {
        SetCodecThreads(1);
        return res;
    }
    res.rc = DecodeBands(p, &res.pixels, stopAfter);
    SetCodecThreads(1);
    return res;
}

// Index of the first byte where two decodes differ (their size when none).
size_t FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

constexpr BandRect kWhole{0, 0, 0xFFFF, 0xFFFF};

class DecodeTilesThreads : public ::testing::TestWithParam<TileCase> {};

TEST_P(DecodeTilesThreads, EveryThreadCountGivesTheBytesOfOneThread) {
    const TileCase &tc = GetParam();
    const std::vector<uint8_t> clean = EncodeTiles(tc.h, tc.v, tc.tile, tc.restarts);
    ASSERT_FALSE(clean.empty());
    const std::vector<uint8_t> stream = Damaged(clean, tc.damage);
    const uint64_t start = TilesDecodedSideBySide();
    const Result one = Decode(stream, tc, 1);
    EXPECT_EQ(TilesDecodedSideBySide(), start); // one thread decodes the tiles in turn
    switch (tc.damage) {
    case Damage::kCut:
    case Damage::kReversedCut:
    case Damage::kCutTileLast:
    case Damage::kTileOutside:
        EXPECT_EQ(one.rc, IMG_ERR_READ); // cut short: rows black from the cut on, then -7
        break;
    case Damage::kEmptyTile:
        EXPECT_EQ(one.rc, IMG_ERR_TILEDATA);
        break;
    default:
        EXPECT_EQ(one.rc, 0);
    }
    if (one.rc == IMG_ERR_READ) {
        // The last rows come out, black.
        ASSERT_FALSE(one.pixels.empty());
        EXPECT_TRUE(std::all_of(one.pixels.end() - 3 * kWidth, one.pixels.end(),
                                [](uint8_t b) { return b == 0; }));
    }
    if (tc.damage == Damage::kReversedCut) {
        // The first tile lies past the cut: black, not bytes left over from an earlier read.
        EXPECT_TRUE(std::all_of(one.pixels.begin(), one.pixels.begin() + 3 * tc.tile,
                                [](uint8_t b) { return b == 0; }));
    }
    const bool sideBySide = tc.tile < kWidth;
    for (int threads : {2, 4, 15}) {
        const uint64_t before = TilesDecodedSideBySide();
        const Result many = Decode(stream, tc, threads);
        EXPECT_EQ(TilesDecodedSideBySide() > before, sideBySide) << threads << " threads";
        EXPECT_EQ(many.rc, one.rc) << threads << " threads";
        ASSERT_EQ(many.pixels.size(), one.pixels.size()) << threads << " threads";
        EXPECT_EQ(FirstDifference(many.pixels, one.pixels), one.pixels.size())
            << threads << " threads: first different byte";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DecodeTilesThreads,
    ::testing::Values(TileCase{"kJtif", 2, 1, 64, 0, 0, Damage::kNone, kWhole},
                      TileCase{"jtif444Restarts", 1, 1, 48, 3, 0, Damage::kNone, kWhole},
                      TileCase{"s420", 2, 2, 32, 0, 0, Damage::kNone, kWhole},
                      TileCase{"narrowLastColumn", 2, 1, 96, 5, 0, Damage::kNone, kWhole},
                      TileCase{"bandOfThreeTiles", 2, 1, 32, 0, 3, Damage::kNone, kWhole},
                      TileCase{"windowCutsTiles", 1, 1, 48, 2, 0, Damage::kNone,
                               BandRect{37, 21, 290, 171}},
                      TileCase{"windowInOneTileColumn", 2, 1, 64, 0, 2, Damage::kNone,
                               BandRect{70, 10, 120, 150}},
                      TileCase{"oneTile", 2, 1, 0xFFFF, 4, 0, Damage::kNone, kWhole},
                      TileCase{"cut", 2, 1, 64, 0, 0, Damage::kCut, kWhole},
                      TileCase{"cutRestarts", 1, 1, 48, 4, 0, Damage::kCut, kWhole},
                      TileCase{"reversed", 2, 1, 48, 3, 0, Damage::kReversed, kWhole},
                      TileCase{"reversedCut", 2, 1, 48, 0, 0, Damage::kReversedCut, kWhole},
                      TileCase{"cutTileLast", 1, 1, 48, 3, 0, Damage::kCutTileLast, kWhole},
                      TileCase{"emptyTile", 2, 1, 64, 0, 0, Damage::kEmptyTile, kWhole},
                      TileCase{"tileOutsideTheFile", 1, 1, 64, 0, 0, Damage::kTileOutside, kWhole},
                      TileCase{"corruptTile", 2, 1, 48, 2, 0, Damage::kCorruptTile, kWhole}),
    [](const ::testing::TestParamInfo<TileCase> &info) { return std::string(info.param.name); });

// Without positioned reads, or when the helpers' state cannot be had under a memory cap, the
// tiles are decoded in turn, with the same bytes.
TEST(DecodeTilesThreadsFallback, NoPositionedReadsOrNoMemoryDecodesInTurn) {
    const TileCase tc{"fallback", 2, 1, 48, 3, 0, Damage::kNone, kWhole};
    const std::vector<uint8_t> stream = EncodeTiles(tc.h, tc.v, tc.tile, tc.restarts);
    const Result one = Decode(stream, tc, 1);
    ASSERT_EQ(one.rc, 0);
    uint64_t before = TilesDecodedSideBySide();
    const Result noReadAt = Decode(stream, tc, 4, -1, false);
    EXPECT_EQ(TilesDecodedSideBySide(), before);
    EXPECT_EQ(noReadAt.rc, 0);
    EXPECT_TRUE(noReadAt.pixels == one.pixels);
    // The decoder's tables and buffers exist once the first band is decoded; a cap just above
    // what is then held leaves no room for the helpers' input buffers.
    struct Cap {
        ~Cap() { host::SetMemoryLimit(0); }
    } cap;
    SetCodecThreads(4);
    Source() = MemorySource{};
    Source().data = stream;
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = STREAM_JTIF;
    p.readCallback = MemoryRead;
    p.readAtCallback = ReadAt;
    p.readAtContext = const_cast<std::vector<uint8_t> *>(&stream);
    p.memoryBudget = uint64_t(tc.tile) * kWidth * 3;
    ASSERT_EQ(DecoderInit(&p), 0);
    before = TilesDecodedSideBySide();
    host::SetMemoryLimit(host::MemoryInUse() + 1024);
    std::vector<uint8_t> pixels;
    EXPECT_EQ(DecodeBands(p, &pixels), 0);
    SetCodecThreads(1);
    EXPECT_EQ(TilesDecodedSideBySide(), before);
    EXPECT_TRUE(pixels == one.pixels);
}

// A job aborted in the middle of the picture leaves nothing behind: the next jobs on the same
// thread, of other layouts, give the bytes of one thread.
TEST(DecodeTilesThreadsAcrossJobs, JobsAfterAnAbortGiveTheBytesOfOneThread) {
    const TileCase cases[] = {{"a", 2, 1, 48, 3, 0, Damage::kNone, kWhole},
                              {"b", 1, 1, 64, 0, 2, Damage::kNone, kWhole},
                              {"c", 2, 2, 32, 5, 0, Damage::kCut, kWhole}};
    std::vector<std::vector<uint8_t>> streams;
    std::vector<Result> one;
    for (const TileCase &tc : cases) {
        streams.push_back(Damaged(EncodeTiles(tc.h, tc.v, tc.tile, tc.restarts), tc.damage));
        one.push_back(Decode(streams.back(), tc, 1));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const size_t previous = (i + std::size(cases) - 1) % std::size(cases);
        EXPECT_EQ(Decode(streams[previous], cases[previous], 4, 1).rc, 0) << cases[i].name;
        const Result many = Decode(streams[i], cases[i], 4);
        EXPECT_EQ(many.rc, one[i].rc) << cases[i].name;
        EXPECT_TRUE(many.pixels == one[i].pixels) << cases[i].name;
    }
}

} // namespace
