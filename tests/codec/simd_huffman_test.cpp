// The block coder's word-at-a-time bit writer against a bit-string model of ITU-T T.81
// F.1.2 (codes and value bits appended as characters, then packed with 0xFF stuffing, restart
// markers after 1-padding, 0-padding at the end): random blocks of every density, long zero
// runs, values that make 0xFF bytes, restart markers between them, and output buffers from
// one byte up, so that word stores meet every buffer edge and every stuffing position. Every
// entry point is checked: blocks in zig-zag order, and in natural order with a zig-zag mask
// (also in the form compiled for AVX2 processors).
#include "codec/cpu_features.h"
#include "codec/enc_harness.h"
#include "codec/huffman_encode.h"
#include "codec/job_state.h"
#include "codec/output.h"
#include "codec/params_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>

namespace {

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::enc;

// The stream model: bits as characters, packed into stuffed bytes at each marker and the end.
struct Model {
    std::vector<uint8_t> bytes;
    std::string bits;

    void Append(unsigned code, int length) {
        for (int i = length - 1; i >= 0; --i)
            bits += ((code >> i) & 1) ? '1' : '0';
    }
    void Pack(char pad) {
        while (bits.size() % 8)
            bits += pad;
        for (size_t i = 0; i < bits.size(); i += 8) {
            const uint8_t b = uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2));
            bytes.push_back(b);
            if (b == 0xFF)
                bytes.push_back(0);
        }
        bits.clear();
    }
    void Value(int v, int s) { Append(unsigned(v < 0 ? v - 1 : v) & ((1u << s) - 1), s); }
    void Block(const int16_t *b, int *pred, const HuffCodeTable &dc, const HuffCodeTable &ac) {
        const int d = b[0] - *pred;
        *pred = b[0];
        const int s = std::bit_width(unsigned(d < 0 ? -d : d));
        Append(dc.code[s], dc.length[s]);
        Value(d, s);
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            if (b[k] == 0) {
                ++run;
                continue;
            }
            for (; run >= 16; run -= 16)
                Append(ac.code[0xF0], ac.length[0xF0]);
            const int size = std::bit_width(unsigned(b[k] < 0 ? -b[k] : b[k]));
            Append(ac.code[run * 16 + size], ac.length[run * 16 + size]);
            Value(b[k], size);
            run = 0;
        }
        if (run > 0)
            Append(ac.code[0], ac.length[0]);
    }
};

TEST(SimdHuffman, WordWriterMatchesTheBitStringModel) {
    HuffCodeTable dc{}, ac{};
    BuildEncoderCodes(kStdDcLuma, &dc);
    BuildEncoderCodes(kStdAcLuma, &ac);
    // 0: zig-zag order, 1: natural order, 2: natural order, AVX2 form.
    const int forms = KV_CODEC_AVX2 && ProcessorHasAvx2() ? 3 : 2;
    for (int form = 0; form < forms; ++form)
        for (uint16_t capacity : {1, 2, 3, 4, 5, 7, 8, 9, 13, 64, 4096}) {
            std::mt19937 rng(capacity);
            ResetSink(capacity);
            Job().params.writeCallback = SinkWrite;
            Job().bits = BitWriter{};
            OutputReset();
            ASSERT_EQ(BeginTileData(), 0);
            Model model;
            int pred = 0, modelPred = 0;
            for (int n = 0; n < 600; ++n) {
                int16_t b[64] = {};
                b[0] = int16_t(int(rng() % 2047) - 1023);
                const int kind = n % 4;
                if (kind == 1) { // dense, values of every size up to 10 bits
                    for (int k = 1; k < 64; ++k)
                        b[k] = int16_t(int(rng() % 2047) - 1023) >> (rng() % 10);
                } else if (kind == 2) { // a few coefficients after long runs
                    for (int j = 0; j < 3; ++j)
                        b[1 + rng() % 63] = int16_t(rng() % 2 ? 1023 : -1);
                } else if (kind == 3) { // all ones: many 0xFF bytes
                    for (int k = 1; k < 64; ++k)
                        b[k] = int16_t(rng() % 3 == 0 ? -1024 + 1 : 1023);
                }
                if (form > 0) {
                    int16_t nat[64];
                    uint64_t mask = 0;
                    for (int k = 0; k < 64; ++k) {
                        nat[kZigZag[k]] = b[k];
                        mask |= uint64_t(b[k] != 0) << k;
                    }
#if KV_CODEC_AVX2
                    if (form == 2) {
                        ASSERT_EQ(EncodeBlockNaturalAvx2(nat, mask, &pred, &dc, &ac), 0);
                    } else
#endif
                    {
                        ASSERT_EQ(EncodeBlockNatural(nat, mask, &pred, &dc, &ac), 0);
                    }
                } else {
                    ASSERT_EQ(EncodeBlock(b, &pred, &dc, &ac), 0);
                }
                model.Block(b, &modelPred, dc, ac);
                if (n % 97 == 96) {
                    const int m = 0xD0 + (n / 97) % 8;
                    ASSERT_EQ(EmitRestart(m), 0);
                    model.Pack('1');
                    model.bytes.push_back(0xFF);
                    model.bytes.push_back(uint8_t(m));
                }
            }
            ASSERT_EQ(EndTileData(), 0);
            ASSERT_EQ(FinishOutput(), 0);
            model.Pack('0');
            ASSERT_EQ(TheSink().bytes, model.bytes) << "capacity " << capacity << ", form " << form;
            EXPECT_EQ(Job().out.tileBytes, model.bytes.size()) << "capacity " << capacity;
        }
}

} // namespace
