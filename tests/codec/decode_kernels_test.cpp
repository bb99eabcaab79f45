// The decoder's block kernels against the plain ones they stand in for, bit for bit: the block
// decoder's natural-order, compact and whole-MCU forms against the zig-zag block decoder, and the
// inverse transform with the dequantisation folded in (natural order, the last position's cheap
// paths, two blocks at a time, SSE2 and AVX2) against the plain dequantiser and transform.
#include "codec/avx2_dct.h"
#include "codec/cpu_features.h"
#include "codec/decode_support.h"
#include "codec/huffman_decode.h"
#include "codec/input.h"
#include "codec/inverse.h"
#include "codec/params_tables.h"
#include "codec/simd_dct.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Decodes count blocks of the entropy-coded bytes three times: with the zig-zag block decoder
// (every code the two-step way), the natural-order one and the compact one (short codes
// through the combined lookup). Every block, its last position and the DC prediction must
// agree, and each form must take the same bits. Returns the zig-zag blocks.
std::vector<std::vector<int16_t>> DecodeInEveryForm(const std::vector<uint8_t> &bytes, size_t count,
                                                    const uint8_t *dcSpec, const uint8_t *acSpec) {
    host::Block dc, ac;
    EXPECT_EQ(BuildDecoderTable(dcSpec, kDcLookupBits, &dc), 0);
    EXPECT_EQ(BuildDecoderTable(acSpec, kAcLookupBits, &ac), 0);
    const auto *dcTable = reinterpret_cast<const uint16_t *>(dc.data());
    const auto *acTable = reinterpret_cast<const uint16_t *>(ac.data());
    auto start = [&] {
        UseStream(bytes, 1000); // small pieces: refills cross piece boundaries
        const uint8_t *piece = nullptr;
        uint32_t n = UINT32_MAX;
        bool end = false;
        EXPECT_EQ(InputSetTile(bytes.size(), 0, &piece, &n, &end), 0);
        EXPECT_EQ(StartBitReaderAtTile(DecoderBits(), piece, n, end), 0);
    };
    // The last position of a zig-zag block, as the natural forms report it.
    auto lastOf = [](const std::vector<int16_t> &z) {
        int last = 0;
        for (int k = 1; k < 64; ++k)
            last = z[k] != 0 ? k : last;
        return last;
    };
    std::vector<std::vector<int16_t>> zigzag(count, std::vector<int16_t>(64));
    start();
    int p1 = 0;
    for (auto &z : zigzag)
        EXPECT_EQ(DecodeBlock(DecoderBits(), z.data(), &p1, dcTable, acTable), 0);
    const uint32_t window1 = DecoderBits().window();
    const int bits1 = DecoderBits().bits;
    // Form 2 decodes MCUs of 1 to 6 blocks in turn, every block with the one predictor.
    McuTables mcuTables{};
    for (int b = 0; b < kMcuTableBlocks; ++b) {
        mcuTables.dc[b] = dcTable;
        mcuTables.ac[b] = acTable;
    }
    for (int form = 0; form < 3; ++form) {
        start();
        int p2 = 0;
        for (int *&predictor : mcuTables.predictor)
            predictor = &p2;
        int16_t mcu[kMcuTableBlocks][64];
        uint8_t mcuLast[kMcuTableBlocks];
        size_t mcuStart = 0, mcuEnd = 0; // blocks of the MCU decoded last
        for (size_t i = 0; i < count; ++i) {
            int16_t natural[64];
            int last = -1;
            if (form == 0) {
                EXPECT_EQ(DecodeBlockNatural(DecoderBits(), natural, &p2, dcTable, acTable, &last),
                          0);
            } else if (form == 1) {
                uint16_t pairs[kMaxPairWords];
                EXPECT_EQ(DecodeBlockPairs(DecoderBits(), pairs, &p2, dcTable, acTable), 0);
                UnpackPairs(pairs, natural, &last);
            } else {
                if (i == mcuEnd) {
                    mcuStart = i;
                    mcuEnd = std::min(count, i + 1 + (i / 7) % kMcuTableBlocks);
                    EXPECT_EQ(DecodeMcuNatural(DecoderBits(), int(mcuEnd - mcuStart), mcuTables,
                                               mcu, mcuLast),
                              0);
                }
                std::memcpy(natural, mcu[i - mcuStart], sizeof natural);
                last = mcuLast[i - mcuStart];
            }
            for (int k = 0; k < 64; ++k)
                if (natural[kZigZag[k]] != zigzag[i][k]) {
                    ADD_FAILURE() << "form " << form << ", block " << i << ", position " << k;
                    return zigzag;
                }
            if (last != lastOf(zigzag[i])) {
                ADD_FAILURE() << "form " << form << ", block " << i << ": last " << last;
                return zigzag;
            }
        }
        EXPECT_EQ(DecoderBits().window(), window1) << "form " << form;
        EXPECT_EQ(DecoderBits().bits, bits1) << "form " << form;
        EXPECT_EQ(p2, p1) << "form " << form;
    }
    return zigzag;
}

struct SpecPair {
    const char *name;
    const uint8_t *dc, *ac;
};
void PrintTo(const SpecPair &sp, std::ostream *os) {
    *os << sp.name;
}
class DecodeKernelsBlockForms : public ::testing::TestWithParam<SpecPair> {};
class DecodeKernelsArbitraryBits : public ::testing::TestWithParam<SpecPair> {};

// Codes random blocks (values of 1 to 11 bits, so short codes with short values and long ones
// alternate), then decodes them in every form: each must give the blocks coded.
TEST_P(DecodeKernelsBlockForms, CodedBlocksComeBackInEveryForm) {
    const SpecPair &sp = GetParam();
    const TestCodes dcCodes = CodesOf(sp.dc), acCodes = CodesOf(sp.ac);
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
    const auto decoded = DecodeInEveryForm(bits.bytes, blocks.size(), sp.dc, sp.ac);
    for (size_t i = 0; i < blocks.size(); ++i)
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(decoded[i][k], blocks[i].coef[k]) << "block " << i << ", position " << k;
}

// Random entropy-coded bytes (a 0xFF always stuffed, so no marker ends them): every code of
// the table comes up, with runs past position 63, runs of 16, codes no table entry holds and
// the longest codes, and the forms must still agree block for block.
TEST_P(DecodeKernelsArbitraryBits, DecodeAlikeInEveryForm) {
    const SpecPair &sp = GetParam();
    std::mt19937 rng(5);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 400000; ++i) {
        bytes.push_back(uint8_t(rng()));
        if (bytes.back() == 0xFF)
            bytes.push_back(0x00);
    }
    DecodeInEveryForm(bytes, 40000, sp.dc, sp.ac);
}

// An AC table of a few codes (lengths 1, 2, 3, 4 and 16): most short bit patterns are no code
// at all and decode as an end of block that takes no bits.
constexpr uint8_t kSparseAc[16 + 5] = {1, 1, 1, 1, 0, 0,    0,    0,    0,    0,   0,
                                       0, 0, 0, 0, 1, 0x01, 0x00, 0xF0, 0x23, 0x0A};

const SpecPair kLuminance{"Luminance", kStdDcLuma, kStdAcLuma};
const SpecPair kChrominance{"Chrominance", kStdDcChroma, kStdAcChroma};
auto SpecName = [](const auto &info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Tables, DecodeKernelsBlockForms,
                         ::testing::Values(kLuminance, kChrominance), SpecName);
INSTANTIATE_TEST_SUITE_P(Tables, DecodeKernelsArbitraryBits,
                         ::testing::Values(kLuminance, kChrominance,
                                           SpecPair{"Sparse", kStdDcLuma, kSparseAc}),
                         SpecName);

} // namespace
