// The vector transform kernels against the plain ones, bit for bit: random blocks over the
// whole 16-bit range (where the arithmetic wraps and saturates), blocks of extreme values, the
// sample range the encoder feeds, and sparse coefficient blocks as the decoder sees them.
#include "codec/avx2_dct.h"
#include "codec/cpu_features.h"
#include "codec/forward.h"
#include "codec/inverse.h"
#include "codec/params_tables.h"
#include "codec/simd_dct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kivo::codec;

using Block = std::vector<int16_t>;

// Blocks to feed a kernel: constant blocks of the extreme and boundary values, alternating
// extremes, then random blocks over the full range, over the encoder's sample range (Q7,
// -16384..16383) and sparse ones with a few nonzero values of every size.
std::vector<Block> TestBlocks(uint32_t seed) {
    std::vector<Block> blocks;
    for (int v : {0, 1, -1, 4095, 4096, -4096, -4097, 16383, -16384, 32767, -32768})
        blocks.push_back(Block(64, int16_t(v)));
    Block alternating(64);
    for (int i = 0; i < 64; ++i)
        alternating[i] = ((i + i / 8) & 1) ? 32767 : -32768;
    blocks.push_back(alternating);
    std::mt19937 rng(seed);
    for (int n = 0; n < 3000; ++n) {
        Block b(64, 0);
        const int kind = n % 3;
        for (int i = 0; i < 64; ++i) {
            if (kind == 0)
                b[i] = int16_t(rng());
            else if (kind == 1)
                b[i] = int16_t(int(rng() % 32768) - 16384);
        }
        if (kind == 2) {
            const int count = int(rng() % 6);
            for (int j = 0; j < count; ++j)
                b[rng() % 64] = int16_t(int(rng()) >> (rng() % 31 + 1));
            b[0] = int16_t(int(rng() % 4096) - 2048);
        }
        blocks.push_back(b);
    }
    return blocks;
}

// Zig-zag quantisation tables: flat ones at the ends of the range (0 included, as a
// degenerate table) and random ones.
std::vector<std::vector<uint8_t>> TestTables() {
    std::vector<std::vector<uint8_t>> tables;
    for (int q : {0, 1, 2, 16, 255})
        tables.push_back(std::vector<uint8_t>(64, uint8_t(q)));
    std::mt19937 rng(99);
    for (int n = 0; n < 6; ++n) {
        std::vector<uint8_t> t(64);
        for (auto &v : t)
            v = uint8_t(1 + rng() % 255);
        tables.push_back(t);
    }
    return tables;
}

TEST(SimdDct, NonzeroMaskMarksEveryNonzeroCoefficient) {
    for (const Block &b : TestBlocks(1)) {
        uint64_t expected = 0;
        for (int k = 0; k < 64; ++k)
            expected |= uint64_t(b[k] != 0) << k;
        ASSERT_EQ(NonzeroMask(b.data()), expected);
    }
    Block one(64, 0);
    for (int k = 0; k < 64; ++k) {
        one.assign(64, 0);
        one[k] = int16_t(k == 0 ? -32768 : 1);
        ASSERT_EQ(NonzeroMask(one.data()), uint64_t(1) << k) << k;
    }
}

TEST(SimdDct, ForwardTransformMatchesThePlainKernel) {
    for (const Block &b : TestBlocks(2)) {
        int16_t plain[64], vec[64];
        Fdct8x8(b.data(), plain);
        Fdct8x8Vector(b.data(), vec);
        ASSERT_EQ(std::memcmp(plain, vec, sizeof plain), 0) << "first sample " << b[0];
    }
}

TEST(SimdDct, QuantiserMatchesThePlainKernel) {
    for (const auto &table : TestTables()) {
        int16_t pairs[128];
        FillEncoderQuant(table.data(), pairs);
        for (const Block &b : TestBlocks(3)) {
            int16_t plain[64], vec[64];
            Quantise(b.data(), pairs, plain);
            QuantiseVector(b.data(), pairs, vec);
            ASSERT_EQ(std::memcmp(plain, vec, sizeof plain), 0) << "table entry " << +table[0];
            // The natural-order form and its zig-zag mask, as the encoder's strip loop uses.
            int16_t natural[64];
            QuantiseNaturalVector(b.data(), pairs, natural);
            for (int k = 0; k < 64; ++k)
                ASSERT_EQ(natural[kZigZag[k]], plain[k]) << k;
            ASSERT_EQ(ZigZagMask(NonzeroMask(natural)), NonzeroMask(plain));
        }
        // Every coefficient at the edge of the dead zone, and one either side of it.
        for (int n = 0; n < 64; ++n) {
            for (int d : {-1, 0, 1}) {
                int16_t coef[64] = {}, plain[64], vec[64];
                coef[n] = int16_t(pairs[n] + d);
                coef[(n + 1) % 64] = int16_t(-pairs[n] - d);
                Quantise(coef, pairs, plain);
                QuantiseVector(coef, pairs, vec);
                ASSERT_EQ(std::memcmp(plain, vec, sizeof plain), 0) << n << " " << d;
            }
        }
    }
}

TEST(SimdDct, InverseTransformMatchesThePlainKernel) {
    for (const Block &b : TestBlocks(4)) {
        int16_t plain[64], vec[64];
        std::memcpy(plain, b.data(), sizeof plain);
        std::memcpy(vec, b.data(), sizeof vec);
        Idct8x8(plain);
        Idct8x8Baseline(vec);
        ASSERT_EQ(std::memcmp(plain, vec, sizeof plain), 0) << "first coefficient " << b[0];
#if KV_CODEC_AVX2
        if (ProcessorHasAvx2()) {
            std::memcpy(vec, b.data(), sizeof vec);
            Idct8x8Avx2(vec);
            ASSERT_EQ(std::memcmp(plain, vec, sizeof plain), 0) << "AVX2, first " << b[0];
        }
#endif
    }
}

TEST(SimdDct, SparseDequantiserMatchesThePlainKernel) {
    for (const auto &table : TestTables()) {
        int16_t quant[kDecoderQuantWords];
        BuildDecoderQuant(table.data(), quant);
        for (const Block &b : TestBlocks(5)) {
            int16_t plain[64], sparse[64];
            Dequantise(b.data(), quant, plain);
            std::memset(sparse, 0x5A, sizeof sparse); // stale contents must be cleared
            DequantiseSparse(b.data(), NonzeroMask(b.data()), quant, sparse);
            ASSERT_EQ(std::memcmp(plain, sparse, sizeof plain), 0) << "table entry " << +table[0];
        }
    }
}

// The decoder's whole inverse step, with its flat-block shortcut, against the plain
// dequantiser and transform: every DC value alone, and the test blocks.
TEST(SimdDct, InverseDctMatchesThePlainKernels) {
    std::vector<Block> blocks = TestBlocks(6);
    for (int dc = -32768; dc <= 32767; dc += 7)
        blocks.push_back([&] {
            Block b(64, 0);
            b[0] = int16_t(dc);
            return b;
        }());
    for (const auto &table : TestTables()) {
        int16_t quant[kDecoderQuantWords];
        BuildDecoderQuant(table.data(), quant);
        for (const Block &b : blocks) {
            int16_t plain[64], fast[64];
            Dequantise(b.data(), quant, plain);
            Idct8x8(plain);
            std::memcpy(fast, b.data(), sizeof fast);
            InverseDct(fast, quant);
            ASSERT_EQ(std::memcmp(plain, fast, sizeof plain), 0)
                << "table entry " << +table[0] << ", DC " << b[0];
        }
    }
}

#if KV_CODEC_AVX2
// The plain forward path of one block: the quantised coefficients in natural order and their
// nonzero mask in zig-zag order.
uint64_t PlainForward(const int16_t *samples, const int16_t *pairs, int16_t *natural) {
    int16_t coef[64], zigzag[64];
    Fdct8x8(samples, coef);
    Quantise(coef, pairs, zigzag);
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        natural[kZigZag[k]] = zigzag[k];
        mask |= uint64_t(zigzag[k] != 0) << k;
    }
    return mask;
}

TEST(SimdDct, Avx2ForwardPathMatchesThePlainKernels) {
    if (!ProcessorHasAvx2())
        GTEST_SKIP() << "the processor has no AVX2";
    const auto tables = TestTables();
    std::vector<std::vector<int16_t>> pairs;
    for (const auto &t : tables) {
        pairs.emplace_back(128);
        FillEncoderQuant(t.data(), pairs.back().data());
    }
    const std::vector<Block> blocks = TestBlocks(7);
    // Single blocks and pairs, each member of a pair with its own table.
    for (size_t t = 0; t < pairs.size(); ++t) {
        const int16_t *pa = pairs[t].data(), *pb = pairs[(t + 1) % pairs.size()].data();
        for (size_t i = 0; i < blocks.size(); ++i) {
            const Block &a = blocks[i], &b = blocks[(i * 7 + 1) % blocks.size()];
            int16_t plainA[64], plainB[64], one[64], twoA[64], twoB[64];
            const uint64_t maskA = PlainForward(a.data(), pa, plainA);
            const uint64_t maskB = PlainForward(b.data(), pb, plainB);
            std::memcpy(one, a.data(), sizeof one);
            ASSERT_EQ(ForwardQuantiseAvx2(one, pa), maskA) << "table " << t << ", block " << i;
            ASSERT_EQ(std::memcmp(one, plainA, sizeof one), 0) << "table " << t << ", block " << i;
            std::memcpy(twoA, a.data(), sizeof twoA);
            std::memcpy(twoB, b.data(), sizeof twoB);
            uint64_t ma = 0, mb = 0;
            ForwardQuantisePairAvx2(twoA, pa, twoB, pb, &ma, &mb);
            ASSERT_EQ(ma, maskA) << "table " << t << ", block " << i;
            ASSERT_EQ(mb, maskB) << "table " << t << ", block " << i;
            ASSERT_EQ(std::memcmp(twoA, plainA, sizeof twoA), 0)
                << "table " << t << ", block " << i;
            ASSERT_EQ(std::memcmp(twoB, plainB, sizeof twoB), 0)
                << "table " << t << ", block " << i;
        }
    }
}

// A million random blocks of the encoder's sample range through the pair kernel, with the
// luminance table of the default QFactor.
TEST(SimdDct, Avx2ForwardPathMatchesOnAMillionSampleBlocks) {
    if (!ProcessorHasAvx2())
        GTEST_SKIP() << "the processor has no AVX2";
    uint8_t zigzag[64];
    ASSERT_EQ(ScaleQuantTable(kStdQuantLuma, 50, zigzag), 0);
    int16_t pairs[128];
    FillEncoderQuant(zigzag, pairs);
    std::mt19937 rng(8);
    for (int n = 0; n < 500000; ++n) {
        int16_t a[64], b[64], plainA[64], plainB[64];
        for (int i = 0; i < 64; ++i) {
            a[i] = int16_t(int(rng() % 32768) - 16384);
            b[i] = int16_t(int(rng() % 32768) - 16384);
        }
        const uint64_t maskA = PlainForward(a, pairs, plainA);
        const uint64_t maskB = PlainForward(b, pairs, plainB);
        uint64_t ma = 0, mb = 0;
        ForwardQuantisePairAvx2(a, pairs, b, pairs, &ma, &mb);
        ASSERT_TRUE(ma == maskA && mb == maskB && std::memcmp(a, plainA, sizeof a) == 0 &&
                    std::memcmp(b, plainB, sizeof b) == 0)
            << "pair " << n;
    }
}

// A million random coefficient blocks through the AVX2 inverse transform: dequantised values
// of every size (the full 16-bit range at the widest), as sparse as decoded blocks often are or
// dense.
TEST(SimdDct, Avx2InverseTransformMatchesOnAMillionBlocks) {
    if (!ProcessorHasAvx2())
        GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937 rng(10);
    for (int n = 0; n < 1000000; ++n) {
        int16_t plain[64] = {}, fast[64];
        const int count = n % 2 ? 64 : int(rng() % 8) + 1;
        const int shift = int(rng() % 16);
        for (int j = 0; j < count; ++j)
            plain[count == 64 ? j : rng() % 64] = int16_t(int16_t(rng()) >> shift);
        std::memcpy(fast, plain, sizeof fast);
        Idct8x8(plain);
        Idct8x8Avx2(fast);
        ASSERT_EQ(std::memcmp(plain, fast, sizeof plain), 0) << "block " << n;
    }
}
#endif

} // namespace
