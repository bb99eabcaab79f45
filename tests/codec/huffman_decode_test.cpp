// Lookup tables, the bit reader at stuffing and markers, and the block decoder.
#include "codec/decode_support.h"
#include "codec/huffman_decode.h"
#include "codec/input.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::dec;

namespace {

// Looks a code up the way the decoder does: top a bits, then the sub-table.
uint16_t Lookup(const host::Block &table, int a, uint16_t peek) {
    return uint16_t(LookupEntry(reinterpret_cast<const uint16_t *>(table.data()), a, peek));
}

struct TableCase {
    const char *name;
    const uint8_t *spec;
    int a;
};

class DecoderTableTest : public ::testing::TestWithParam<TableCase> {};

// Every code of the standard tables, followed by any bits, yields its length and symbol; codes
// longer than a bits (the 16-bit AC codes) go through a sub-table.
TEST_P(DecoderTableTest, EveryCodeDecodesToItsLengthAndSymbol) {
    const TableCase &tc = GetParam();
    host::Block table;
    ASSERT_EQ(BuildDecoderTable(tc.spec, tc.a, &table), 0);
    const TestCodes codes = CodesOf(tc.spec);
    int values = 0;
    for (int i = 0; i < 16; ++i)
        values += tc.spec[i];
    int longCodes = 0;
    for (int k = 0; k < values; ++k) {
        const int s = tc.spec[16 + k];
        const int length = codes.length[s];
        longCodes += length > tc.a;
        for (uint16_t tail : {0x0000, 0xFFFF, 0x5A5A}) {
            const uint16_t peek =
                uint16_t((codes.code[s] << (16 - length)) | (tail & ((1u << (16 - length)) - 1)));
            ASSERT_EQ(Lookup(table, tc.a, peek), length * 256 + s) << "symbol " << s;
        }
    }
    if (tc.spec == kStdAcLuma) {
        EXPECT_GT(longCodes, 100); // the 16-bit codes of K.5 are exercised
    }
}

INSTANTIATE_TEST_SUITE_P(StandardTables, DecoderTableTest,
                         ::testing::Values(TableCase{"DcLuma", kStdDcLuma, kDcLookupBits},
                                           TableCase{"DcChroma", kStdDcChroma, kDcLookupBits},
                                           TableCase{"AcLuma", kStdAcLuma, kAcLookupBits},
                                           TableCase{"AcChroma", kStdAcChroma, kAcLookupBits}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DecoderTable, LongestLuminanceDcCodeIsInTheFirstLevelAndUnusedCodesAreEndOfBlock) {
    host::Block table;
    ASSERT_EQ(BuildDecoderTable(kStdDcLuma, kDcLookupBits, &table), 0);
    // K.3: symbol 11 has the 9-bit code 111111110; 111111111 is no code.
    const auto *first = reinterpret_cast<const uint16_t *>(table.data());
    for (int i = 0x7F8; i <= 0x7FB; ++i) // 111111110 followed by two bits
        EXPECT_EQ(first[i], 9 * 256 + 11);
    for (int i = 0x7FC; i <= 0x7FF; ++i)
        EXPECT_EQ(first[i], 0);
    EXPECT_EQ(table.size(), 2048u * 2); // no sub-tables
}

TEST(DecoderTable, OverfullSpecificationKeepsTheCodesThatFit) {
    // Three codes of length 1 cannot exist: only 0 and 1 fit, the third is left out.
    uint8_t spec[28] = {3};
    spec[16] = 4;
    spec[17] = 5;
    spec[18] = 6;
    host::Block table;
    ASSERT_EQ(BuildDecoderTable(spec, kDcLookupBits, &table), 0);
    EXPECT_EQ(Lookup(table, kDcLookupBits, 0x0000), 1 * 256 + 4);
    EXPECT_EQ(Lookup(table, kDcLookupBits, 0x8000), 1 * 256 + 5);
}

// Starts the bit reader on a stream of bytes handed out in pieces of the given size.
void StartOn(const std::vector<uint8_t> &bytes, size_t chunk) {
    UseStream(bytes, chunk);
    const uint8_t *piece = nullptr;
    uint32_t count = UINT32_MAX;
    bool end = false;
    ASSERT_EQ(InputSetTile(bytes.size(), 0, &piece, &count, &end), 0);
    ASSERT_EQ(StartBitReaderAtTile(DecoderBits(), piece, count, end), 0);
}

// Decoder lookup tables of a DC and an AC specification, and the block decoder over them.
struct BlockDecoder {
    host::Block dc, ac;
    BlockDecoder(const uint8_t *dcSpec = kStdDcLuma, const uint8_t *acSpec = kStdAcLuma) {
        EXPECT_EQ(BuildDecoderTable(dcSpec, kDcLookupBits, &dc), 0);
        EXPECT_EQ(BuildDecoderTable(acSpec, kAcLookupBits, &ac), 0);
    }
    int Decode(int16_t *block, int *predictor) {
        return DecodeBlock(DecoderBits(), block, predictor,
                           reinterpret_cast<const uint16_t *>(dc.data()),
                           reinterpret_cast<const uint16_t *>(ac.data()));
    }
};

class BitReaderTest : public ::testing::TestWithParam<size_t> {};

TEST_P(BitReaderTest, StuffedZeroAfterFfGivesEightOnes) {
    StartOn({0x12, 0xFF, 0x00, 0x34, 0xFF, 0x00, 0xFF, 0x00, 0x56, 0x78}, GetParam());
    BitReader &br = DecoderBits();
    EXPECT_EQ(br.window(), 0x12FF34FFu);
    ConsumeBits(br, 12);
    EXPECT_EQ(br.window(), 0xF34FFFF5u);
    ConsumeBits(br, 20);
    EXPECT_EQ(br.window(), 0xFF567800u); // the tile's data ends: zeros come in
    EXPECT_FALSE(br.markerMet);
}

TEST_P(BitReaderTest, MarkerStopsTheBitsAndRestartContinuesBehindIt) {
    StartOn({0xAB, 0xCD, 0xFF, 0xD3, 0x9F, 0xFF, 0x00, 0x11, 0x22}, GetParam());
    BitReader &br = DecoderBits();
    EXPECT_EQ(br.window(), 0xABCD0000u);
    EXPECT_TRUE(br.markerMet);
    ConsumeBits(br, 16);
    EXPECT_EQ(br.window(), 0u);
    EXPECT_EQ(ReadMarkerByte(br), 0xD3);
    ASSERT_EQ(StartBitReader(br), 0);
    EXPECT_FALSE(br.markerMet);
    EXPECT_EQ(br.window(), 0x9FFF1122u);
}

TEST_P(BitReaderTest, MarkersAtTheStartOfATileAreSteppedOver) {
    StartOn({0xFF, 0xD0, 0xFF, 0x00, 0x42, 0x43, 0x44}, GetParam());
    EXPECT_EQ(DecoderBits().window(), 0xFF424344u);
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, BitReaderTest, ::testing::Values(1, 2, 3, 65535));

// A tile of no bytes in a stream that goes on is refused; a tile of fewer than four bytes
// starts with its bits and zeros after them.
TEST(BitReader, TileWithoutBytesIsRefusedAShortOneStarts) {
    for (const uint64_t limit : {0u, 3u}) {
        UseStream({0x11, 0x22, 0x33, 0x44, 0x55});
        const uint8_t *piece = nullptr;
        uint32_t count = UINT32_MAX;
        bool end = false;
        ASSERT_EQ(InputSetTile(limit, 0, &piece, &count, &end), 0);
        const int rc = StartBitReaderAtTile(DecoderBits(), piece, count, end);
        if (limit == 0) {
            EXPECT_EQ(rc, IMG_ERR_TILEDATA);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(DecoderBits().window(), 0x11223300u);
            EXPECT_FALSE(BitsOverrun(DecoderBits())) << "a tile's limit is not the stream's end";
        }
    }
}

// Bits taken past the end of the input show as an overrun; bits up to it do not.
TEST(BitReader, OverrunCountsOnlyBitsPastTheInputsEnd) {
    UseStream({0x12, 0x34, 0x56}, 2);
    const uint8_t *piece = nullptr;
    uint32_t count = UINT32_MAX;
    bool end = false;
    ASSERT_EQ(InputSetTile(kUnlimitedTile, 0, &piece, &count, &end), 0);
    BitReader &br = DecoderBits();
    ASSERT_EQ(StartBitReaderAtTile(br, piece, count, end), 0);
    EXPECT_EQ(br.window(), 0x12345600u);
    ConsumeBits(br, 20);
    EXPECT_FALSE(BitsOverrun(br));
    ConsumeBits(br, 4); // the last real bit
    EXPECT_FALSE(BitsOverrun(br));
    ConsumeBits(br, 1);
    EXPECT_TRUE(BitsOverrun(br));
    EXPECT_EQ(br.error, 0);
}

TEST(BitReader, CallbackErrorReachesTheBlockDecoder) {
    // A stream without tile limit whose callback fails once the first pieces are used.
    UseStream(std::vector<uint8_t>(12, 0), 4);
    const uint8_t *piece = nullptr;
    uint32_t count = UINT32_MAX;
    bool end = false;
    ASSERT_EQ(InputSetTile(kUnlimitedTile, 0, &piece, &count, &end), 0);
    ASSERT_EQ(StartBitReaderAtTile(DecoderBits(), piece, count, end), 0);
    Source().failWith = -7;
    BlockDecoder decoder;
    int16_t block[64];
    int predictor = 0;
    int rc = 0;
    for (int i = 0; i < 40 && rc == 0; ++i)
        rc = decoder.Decode(block, &predictor);
    EXPECT_EQ(rc, -7);
}

struct BlockCase {
    const char *name;
    std::vector<std::pair<int, int>> coefficients; // (zig-zag position, value)
    int predictor;
};

class DecodeBlockTest : public ::testing::TestWithParam<BlockCase> {};

// A block coded by the reference coder decodes to the same coefficients and DC, and takes
// exactly its own bits: the pattern written after it is the next thing in the window.
TEST_P(DecodeBlockTest, DecodesWhatWasCodedAndNoMoreBits) {
    const BlockCase &bc = GetParam();
    int16_t zz[64] = {};
    for (auto [k, v] : bc.coefficients)
        zz[k] = int16_t(v);
    TestBits bits;
    int encPred = bc.predictor;
    EncodeTestBlock(bits, zz, &encPred, CodesOf(kStdDcLuma), CodesOf(kStdAcLuma));
    bits.Put(0xC3A5, 16);
    bits.Put(0, 32);
    StartOn(bits.bytes, 5);
    BlockDecoder decoder;
    int16_t block[64];
    std::memset(block, 0x55, sizeof block);
    int predictor = bc.predictor;
    ASSERT_EQ(decoder.Decode(block, &predictor), 0);
    EXPECT_EQ(std::memcmp(block, zz, sizeof zz), 0);
    EXPECT_EQ(predictor, zz[0]);
    EXPECT_EQ(DecoderBits().peek16(), 0xC3A5u);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, DecodeBlockTest,
    ::testing::Values(BlockCase{"DcOnly", {{0, 37}}, 5}, BlockCase{"DcMinusOne", {{0, -1}}, 0},
                      BlockCase{"DcPlusOne", {{0, 1}}, 0},
                      BlockCase{"LargeDcDifference", {{0, -2000}}, 40},
                      BlockCase{"LastCoefficientNoEndOfBlock", {{0, 3}, {1, -1}, {63, 5}}, 0},
                      BlockCase{"SeventeenZerosThenValue", {{0, 0}, {18, 2}}, 0},
                      BlockCase{
                          "LongRunsAndLongCodes", {{0, 9}, {40, -700}, {41, 1}, {60, 511}}, 0},
                      BlockCase{"NegativeValues", {{0, 0}, {1, -3}, {2, -255}, {5, -1}}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DecodeBlock, FourZeroRunsEndTheBlockPastTheLastPosition) {
    const TestCodes dcCodes = CodesOf(kStdDcLuma), acCodes = CodesOf(kStdAcLuma);
    TestBits bits;
    bits.Put(dcCodes.code[0], dcCodes.length[0]); // DC difference 0
    for (int i = 0; i < 4; ++i)
        bits.Put(acCodes.code[0xF0], acCodes.length[0xF0]); // k: 1 -> 17 -> 33 -> 49 -> 65
    bits.Put(0xBEEF, 16);
    bits.Put(0, 32);
    StartOn(bits.bytes, 65535);
    BlockDecoder decoder;
    int16_t block[64];
    int predictor = 12;
    ASSERT_EQ(decoder.Decode(block, &predictor), 0);
    EXPECT_EQ(block[0], 12);
    for (int k = 1; k < 64; ++k)
        EXPECT_EQ(block[k], 0);
    EXPECT_EQ(DecoderBits().peek16(), 0xBEEFu);
}

TEST(DecodeBlock, InvalidCodesEndTheBlockWithoutReadingOutside) {
    // A table with a single code per class: every other bit pattern reaches no code.
    uint8_t dcSpec[28] = {1};
    dcSpec[16] = 0; // "0" -> DC difference 0
    uint8_t acSpec[178] = {1};
    acSpec[16] = 0x00; // "0" -> end of block
    BlockDecoder decoder(dcSpec, acSpec);
    StartOn(std::vector<uint8_t>(16, 0xEE), 65535);
    int16_t block[64];
    int predictor = 7;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(decoder.Decode(block, &predictor), 0);
    EXPECT_EQ(predictor, 7);
    EXPECT_EQ(block[0], 7);
}

} // namespace
