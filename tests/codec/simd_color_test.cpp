// The vector colour conversions of the encoder against the plain ones, bit for bit, for every
// pixel packing: random MCUs (every component value, so every table entry and the adjusted
// entries at 3 and 253), MCUs of black and white (the largest sums) and of alternating
// extremes (the largest chroma differences between the rows that 2 x 2 sampling averages).
// The AVX2 forms compute the colour parts by arithmetic: every table entry is checked against
// that arithmetic.
#include "codec/avx2_color.h"
#include "codec/cpu_features.h"
#include "codec/forward.h"
#include "codec/simd_color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kivo::codec;

using Convert = void (*)(const uint8_t *const *, int, int16_t (*)[64]);

struct Variant {
    const char *what;
    Convert plain, vector;
    int rows;   // MCU height
    int blocks; // blocks filled
};

void CheckVariants(const std::vector<Variant> &variants) {
    std::mt19937 rng(17);
    for (const Variant &v : variants) {
        for (int bpp : {2, 3, 4}) {
            for (int n = 0; n < 400; ++n) {
                // 16 rows of 16 pixels of up to 4 bytes.
                std::vector<uint8_t> px(16 * 16 * 4);
                for (size_t i = 0; i < px.size(); ++i) {
                    if (n == 0)
                        px[i] = 255;
                    else if (n == 1)
                        px[i] = 0;
                    else if (n == 2)
                        px[i] = ((i / 64) & 1) ? 255 : 0; // rows alternate
                    else if (n == 3)
                        px[i] = (i % 3 == 0) ? 255 : 0; // saturated blue, zero red and green
                    else if (n == 4)
                        px[i] = (i & 1) ? 3 : 253; // the adjusted table entries
                    else
                        px[i] = uint8_t(rng());
                }
                const uint8_t *rows[16];
                for (int r = 0; r < 16; ++r)
                    rows[r] = px.data() + 64 * r;
                alignas(32) int16_t plain[6][64], vec[6][64];
                std::memset(plain, 0x11, sizeof plain);
                std::memset(vec, 0x11, sizeof vec);
                v.plain(rows, bpp, plain);
                v.vector(rows, bpp, vec);
                ASSERT_EQ(std::memcmp(plain, vec, sizeof(int16_t) * 64 * v.blocks), 0)
                    << v.what << ", " << bpp << " bytes, MCU " << n;
            }
        }
    }
}

TEST(SimdColor, ConversionsMatchThePlainKernels) {
    CheckVariants({
        {"grey", ConvertMcuGrey, ConvertMcuGreyVector, 8, 1},
        {"1x1", ConvertMcu1x1, ConvertMcu1x1Vector, 8, 3},
        {"2x1", ConvertMcu2x1, ConvertMcu2x1Vector, 8, 4},
        {"2x2", ConvertMcu2x2, ConvertMcu2x2Vector, 16, 6},
    });
}

#if KV_CODEC_AVX2
TEST(SimdColor, Avx2ArithmeticGivesEveryTableEntry) {
    if (!ProcessorHasAvx2())
        GTEST_SKIP() << "the processor has no AVX2";
    ForwardColorTables parts;
    std::memset(&parts, 0x55, sizeof parts);
    ColorPartsAvx2(&parts);
    const ForwardColorTables &t = ForwardColors();
    const ColorPart *plain[3] = {t.blue, t.green, t.red};
    const ColorPart *fast[3] = {parts.blue, parts.green, parts.red};
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(fast[c][v].y, plain[c][v].y) << "component " << c << ", value " << v;
            ASSERT_EQ(fast[c][v].cb, plain[c][v].cb) << "component " << c << ", value " << v;
            ASSERT_EQ(fast[c][v].cr, plain[c][v].cr) << "component " << c << ", value " << v;
        }
    }
    // The adjusted entries are among them.
    EXPECT_EQ(parts.red[3].y, -4783);
    EXPECT_EQ(parts.green[253].y, 9391);
}

TEST(SimdColor, Avx2ConversionsMatchThePlainKernels) {
    if (!ProcessorHasAvx2())
        GTEST_SKIP() << "the processor has no AVX2";
    CheckVariants({
        {"grey", ConvertMcuGrey, ConvertMcuGreyAvx2, 8, 1},
        {"1x1", ConvertMcu1x1, ConvertMcu1x1Avx2, 8, 3},
        {"2x1", ConvertMcu2x1, ConvertMcu2x1Avx2, 8, 4},
        {"2x2", ConvertMcu2x2, ConvertMcu2x2Avx2, 16, 6},
    });
}

// Two MCUs side by side against the plain conversion of each.
TEST(SimdColor, Avx2PairConversionsMatchThePlainKernels) {
    if (!ProcessorHasAvx2())
        GTEST_SKIP() << "the processor has no AVX2";
    struct Pair {
        const char *what;
        Convert plain, pair;
        int blocks; // blocks of one MCU
    };
    const Pair pairs[] = {{"grey", ConvertMcuGrey, ConvertMcuPairGreyAvx2, 1},
                          {"1x1", ConvertMcu1x1, ConvertMcuPair1x1Avx2, 3}};
    std::mt19937 rng(23);
    for (const Pair &v : pairs) {
        for (int bpp : {2, 3, 4}) {
            for (int n = 0; n < 400; ++n) {
                std::vector<uint8_t> px(8 * 16 * 4);
                for (auto &b : px)
                    b = n == 0 ? 255 : n == 1 ? 0 : uint8_t(rng());
                const uint8_t *rows[8], *right[8];
                for (int r = 0; r < 8; ++r) {
                    rows[r] = px.data() + 64 * r;
                    right[r] = rows[r] + 8 * bpp;
                }
                alignas(32) int16_t plain[6][64], vec[6][64];
                std::memset(plain, 0x11, sizeof plain);
                std::memset(vec, 0x22, sizeof vec);
                v.plain(rows, bpp, plain);
                v.plain(right, bpp, plain + v.blocks);
                v.pair(rows, bpp, vec);
                ASSERT_EQ(std::memcmp(plain, vec, sizeof(int16_t) * 64 * 2 * v.blocks), 0)
                    << v.what << ", " << bpp << " bytes, MCU " << n;
            }
        }
    }
}
#endif

} // namespace
