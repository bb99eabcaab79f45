// Huffman block coding and the bit writer: code generation, DC differences, runs, end of
// block, byte stuffing, restart markers and the padding at a tile's end, checked against bit
// strings written out by hand from the tables.
#include "codec/enc_harness.h"
#include "codec/huffman_encode.h"
#include "codec/job_state.h"
#include "codec/output.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::enc;

// Bytes of a string of '0'/'1' characters: padded with pad bits to a whole byte, each 0xFF
// followed by a stuffed 0x00.
std::vector<uint8_t> Bytes(std::string bits, char pad = '0') {
    while (bits.size() % 8)
        bits += pad;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2));
        out.push_back(b);
        if (b == 0xFF)
            out.push_back(0);
    }
    return out;
}

class BlockCoder : public ::testing::Test {
protected:
    void SetUp() override {
        BuildEncoderCodes(kStdDcLuma, &dc_);
        BuildEncoderCodes(kStdAcLuma, &ac_);
        ResetSink(64);
        Job().params.writeCallback = SinkWrite;
        Job().bits = BitWriter{};
        OutputReset();
        ASSERT_EQ(BeginTileData(), 0);
    }
    // Closes the tile and returns the stream.
    std::vector<uint8_t> Finish() {
        EXPECT_EQ(EndTileData(), 0);
        EXPECT_EQ(FinishOutput(), 0);
        return TheSink().bytes;
    }
    int Code(const int16_t *block) { return EncodeBlock(block, &pred_, &dc_, &ac_); }
    HuffCodeTable dc_{}, ac_{};
    int pred_ = 0;
};

TEST(BuildEncoderCodes, AnnexKTables) {
    HuffCodeTable t{};
    BuildEncoderCodes(kStdDcLuma, &t);
    struct Code {
        int symbol, length;
        unsigned code;
    };
    for (Code c : {Code{0, 2, 0b00}, Code{1, 3, 0b010}, Code{5, 3, 0b110}, Code{6, 4, 0b1110},
                   Code{11, 9, 0b111111110}}) {
        EXPECT_EQ(t.length[c.symbol], c.length) << c.symbol;
        EXPECT_EQ(t.code[c.symbol], c.code) << c.symbol;
    }
    EXPECT_EQ(t.length[12], 0); // no code for size 12 in K.3
    BuildEncoderCodes(kStdAcLuma, &t);
    for (Code c : {Code{0x01, 2, 0b00}, Code{0x03, 3, 0b100}, Code{0x00, 4, 0b1010},
                   Code{0x11, 4, 0b1100}, Code{0xF0, 11, 0b11111111001}, Code{0xFA, 16, 0xFFFE}}) {
        EXPECT_EQ(t.length[c.symbol], c.length) << c.symbol;
        EXPECT_EQ(t.code[c.symbol], c.code) << c.symbol;
    }
}

TEST_F(BlockCoder, DcDifferencesOfOneAndMinusOne) {
    int16_t b[64] = {};
    b[0] = -1;
    ASSERT_EQ(Code(b), 0); // size 1, value bit 0, end of block
    b[0] = 0;
    ASSERT_EQ(Code(b), 0); // difference +1: size 1, value bit 1
    EXPECT_EQ(pred_, 0);
    EXPECT_EQ(Finish(), Bytes("010"
                              "0"
                              "1010"
                              "010"
                              "1"
                              "1010"));
}

TEST_F(BlockCoder, RunsOfSixteenAndNoEndOfBlockAfterALastCoefficient) {
    int16_t b[64] = {};
    b[18] = 1;  // 17 zeros, then 1: one ZRL, then run 1 size 1
    b[20] = -3; // run 1 size 2, value bits 00
    ASSERT_EQ(Code(b), 0);
    int16_t c[64] = {};
    c[63] = 2; // 62 zeros: three ZRL, run 14 size 2 (0xE2), no end of block
    ASSERT_EQ(Code(c), 0);
    HuffCodeTable t{};
    BuildEncoderCodes(kStdAcLuma, &t);
    auto code = [&](int sym) {
        std::string s;
        for (int i = t.length[sym] - 1; i >= 0; --i)
            s += ((t.code[sym] >> i) & 1) ? '1' : '0';
        return s;
    };
    const std::string zrl = code(0xF0);
    std::string expect = "00" + zrl + code(0x11) + "1" + code(0x12) + "00" + code(0x00);
    expect += "00" + zrl + zrl + zrl + code(0xE2) + "10";
    EXPECT_EQ(Finish(), Bytes(expect));
}

TEST_F(BlockCoder, CompletedFfByteIsStuffed) {
    int16_t b[64] = {};
    b[0] = 2047; // DC size 11: code 111111110, then eleven 1 bits
    ASSERT_EQ(Code(b), 0);
    std::vector<uint8_t> s = Finish();
    EXPECT_EQ(s, Bytes("111111110"
                       "11111111111"
                       "1010"));
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0], 0xFF);
    EXPECT_EQ(s[1], 0x00);
}

TEST_F(BlockCoder, RestartPadsWithOnesAndIsNotStuffed) {
    int16_t b[64] = {};
    ASSERT_EQ(Code(b), 0); // 6 bits: 00 1010
    ASSERT_EQ(EmitRestart(0xD3), 0);
    ASSERT_EQ(Code(b), 0); // the tile end pads these 6 bits with zeros
    std::vector<uint8_t> expect = Bytes("001010", '1');
    expect.push_back(0xFF);
    expect.push_back(0xD3);
    std::vector<uint8_t> tail = Bytes("001010", '0');
    expect.insert(expect.end(), tail.begin(), tail.end());
    EXPECT_EQ(Finish(), expect);
}

TEST_F(BlockCoder, SymbolWithoutCodeIsAnError) {
    int16_t b[64] = {};
    b[0] = 3000; // size 12: K.3 has no code for it
    EXPECT_EQ(Code(b), IMG_ERR_FORMAT);
}

TEST_F(BlockCoder, TileByteCountCountsStuffedBytesAndTheLastPartialByte) {
    int16_t b[64] = {};
    b[0] = 2047;
    ASSERT_EQ(Code(b), 0);
    std::vector<uint8_t> s = Finish();
    EXPECT_EQ(Job().out.tileBytes, s.size());
}

} // namespace
