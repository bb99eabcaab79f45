// The decoder's block kernels against the plain ones they stand in for, bit for bit: the block
// decoder's natural-order and compact forms against the zig-zag block decoder, and the inverse
// transform with the dequantisation folded in (natural order, the last position's cheap paths,
// two blocks at a time, SSE2 and AVX2) against the plain dequantiser and transform.
#include "codec/avx2_dct.h"
#include "codec/cpu_features.h"
#include "codec/decode_support.h"
#include "codec/huffman_decode.h"
#include "codec/input.h"
#include "codec/inverse.h"
#include "codec/params_tables.h"
#include "codec/simd_dct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::dec;

// A coefficient block in zig-zag order with nonzero values up to position last, of the kinds
// the decoder meets and of the extremes: last 0 (DC alone), the 4 x 4 corner (last <= 9),
// and every other length, with values over the whole 16-bit range or of a few bits.
struct ZigZagBlock {
    int16_t coef[64];
    int last;
};
ZigZagBlock RandomBlock(std::mt19937 &rng) {
    ZigZagBlock b{};
    const int kind = int(rng() % 4);
    b.last = kind == 0 ? 0 : kind == 1 ? int(rng() % (kLowLast + 1)) : int(rng() % 64);
    const int bits = 1 + int(rng() % 16); // magnitude of the values
    for (int k = 0; k <= b.last; ++k) {
        if (k != b.last && k != 0 && rng() % 3 == 0)
            continue; // zeros before the last position
        int v = int(int32_t(rng()) >> (32 - bits));
        if (k == b.last && k != 0 && v == 0)
            v = 1;
        b.coef[k] = int16_t(v);
    }
    if (rng() % 64 == 0)
        for (int k = 0; k <= b.last; ++k)
            b.coef[k] = int16_t(rng() % 2 ? 32767 : -32768);
    return b;
}

// Zig-zag quantisation tables: flat ones at the ends of the range (0 included, as a
// degenerate table) and random ones.
std::vector<std::vector<uint8_t>> Tables() {
    std::vector<std::vector<uint8_t>> tables;
    for (int q : {0, 1, 2, 16, 255})
        tables.push_back(std::vector<uint8_t>(64, uint8_t(q)));
    std::mt19937 rng(7);
    for (int n = 0; n < 5; ++n) {
        std::vector<uint8_t> t(64);
        for (auto &v : t)
            v = uint8_t(1 + rng() % 255);
        tables.push_back(t);
    }
    return tables;
}

// The plain decoder path of a zig-zag block: dequantise into natural order, transform.
void PlainInverse(const ZigZagBlock &b, const int16_t *quant, int16_t *out) {
    Dequantise(b.coef, quant, out);
    Idct8x8(out);
}

// The block in natural order, as the block decoder now delivers it.
void Natural(const ZigZagBlock &b, int16_t *natural) {
    for (int k = 0; k < 64; ++k)
        natural[kZigZag[k]] = b.coef[k];
}

TEST(DecodeKernels, FoldedInverseTransformMatchesThePlainKernels) {
    std::mt19937 rng(2024);
    for (const auto &table : Tables()) {
        int16_t quant[kDecoderQuantWords];
        BuildDecoderQuant(table.data(), quant);
        for (int n = 0; n < 100000; ++n) {
            const ZigZagBlock a = RandomBlock(rng), b = RandomBlock(rng);
            int16_t plainA[64], plainB[64], fastA[64], fastB[64], ref[64];
            PlainInverse(a, quant, plainA);
            PlainInverse(b, quant, plainB);
            // The plain natural-order form, the dispatching form and the pair.
            Natural(a, ref);
            InverseDctNaturalPlain(ref, quant);
            ASSERT_EQ(std::memcmp(plainA, ref, sizeof ref), 0) << "plain, last " << a.last;
            Natural(a, fastA);
            InverseDctNatural(fastA, quant, a.last);
            ASSERT_EQ(std::memcmp(plainA, fastA, sizeof ref), 0) << "last " << a.last;
            Natural(a, fastA);
            Natural(b, fastB);
            InverseDctNaturalPair(fastA, quant, a.last, fastB, quant, b.last);
            ASSERT_EQ(std::memcmp(plainA, fastA, sizeof ref), 0) << "pair, last " << a.last;
            ASSERT_EQ(std::memcmp(plainB, fastB, sizeof ref), 0) << "pair, last " << b.last;
            // The SSE2 kernel, whatever the processor offers.
            const bool low = a.last <= kLowLast;
            Natural(a, fastA);
            IdctDequantBaseline(fastA, quant, low);
            ASSERT_EQ(std::memcmp(plainA, fastA, sizeof ref), 0) << "SSE2, last " << a.last;
#if KV_CODEC_AVX2
            if (ProcessorHasAvx2()) {
                Natural(a, fastA);
                IdctDequantAvx2(fastA, quant, low);
                ASSERT_EQ(std::memcmp(plainA, fastA, sizeof ref), 0) << "AVX2, last " << a.last;
                Natural(a, fastA);
                Natural(b, fastB);
                IdctDequantPairAvx2(fastA, quant, fastB, quant, false);
                ASSERT_EQ(std::memcmp(plainA, fastA, sizeof ref), 0) << "AVX2 pair";
                ASSERT_EQ(std::memcmp(plainB, fastB, sizeof ref), 0) << "AVX2 pair";
            }
#endif
        }
    }
}

// Codes random blocks with the standard luminance tables, then decodes the stream three times:
// with the zig-zag block decoder, the natural-order one and the compact one. Every block, its
// last position and the DC prediction must agree, and each form must take the same bits.
TEST(DecodeKernels, BlockDecoderFormsMatchTheZigZagDecoder) {
    const TestCodes dcCodes = CodesOf(kStdDcLuma), acCodes = CodesOf(kStdAcLuma);
    std::mt19937 rng(77);
    std::vector<ZigZagBlock> blocks(60000);
    TestBits bits;
    int predictor = 0;
    for (auto &b : blocks) {
        b = RandomBlock(rng);
        for (int k = 0; k < 64; ++k) // values the standard tables can code (11 bits at most)
            b.coef[k] = int16_t(std::clamp<int>(b.coef[k], -1023, 1023));
        b.coef[0] = int16_t(std::clamp<int>(b.coef[0], predictor - 2047 + 1024, predictor + 1023));
        if (b.last != 0 && b.coef[b.last] == 0)
            b.coef[b.last] = 1;
        EncodeTestBlock(bits, b.coef, &predictor, dcCodes, acCodes);
    }
    bits.PadWithOnes();
    host::Block dc, ac;
    ASSERT_EQ(BuildDecoderTable(kStdDcLuma, kDcLookupBits, &dc), 0);
    ASSERT_EQ(BuildDecoderTable(kStdAcLuma, kAcLookupBits, &ac), 0);
    const auto *dcTable = reinterpret_cast<const uint16_t *>(dc.data());
    const auto *acTable = reinterpret_cast<const uint16_t *>(ac.data());
    auto start = [&] {
        UseStream(bits.bytes, 1000); // small pieces: refills cross piece boundaries
        const uint8_t *piece = nullptr;
        uint32_t count = UINT32_MAX;
        bool end = false;
        ASSERT_EQ(InputSetTile(bits.bytes.size(), 0, &piece, &count, &end), 0);
        ASSERT_EQ(StartBitReaderAtTile(DecoderBits(), piece, count, end), 0);
    };
    std::vector<std::vector<int16_t>> zigzag(blocks.size(), std::vector<int16_t>(64));
    start();
    int p1 = 0;
    for (auto &z : zigzag)
        ASSERT_EQ(DecodeBlock(DecoderBits(), z.data(), &p1, dcTable, acTable), 0);
    const uint32_t window1 = DecoderBits().window();
    start();
    int p2 = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        int16_t natural[64];
        int last = -1;
        ASSERT_EQ(DecodeBlockNatural(DecoderBits(), natural, &p2, dcTable, acTable, &last), 0);
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(natural[kZigZag[k]], zigzag[i][k]) << "block " << i << ", position " << k;
        ASSERT_EQ(last, blocks[i].last) << "block " << i;
    }
    EXPECT_EQ(DecoderBits().window(), window1);
    EXPECT_EQ(p2, p1);
    start();
    int p3 = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        uint16_t pairs[kMaxPairWords];
        ASSERT_EQ(DecodeBlockPairs(DecoderBits(), pairs, &p3, dcTable, acTable), 0);
        int16_t natural[64];
        int last = -1;
        UnpackPairs(pairs, natural, &last);
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(natural[kZigZag[k]], zigzag[i][k]) << "block " << i << ", position " << k;
        ASSERT_EQ(last, blocks[i].last) << "block " << i;
    }
    EXPECT_EQ(DecoderBits().window(), window1);
    EXPECT_EQ(p3, p1);
}

} // namespace
