// The vector colour conversions of the encoder against the plain ones, bit for bit, for every
// pixel packing: random MCUs (every component value, so every table entry and the adjusted
// entries at 3 and 253), MCUs of black and white (the largest sums) and of alternating
// extremes (the largest chroma differences between the rows that 2 x 2 sampling averages).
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

TEST(SimdColor, ConversionsMatchThePlainKernels) {
    const Variant variants[] = {
        {"grey", ConvertMcuGrey, ConvertMcuGreyVector, 8, 1},
        {"1x1", ConvertMcu1x1, ConvertMcu1x1Vector, 8, 3},
        {"2x1", ConvertMcu2x1, ConvertMcu2x1Vector, 8, 4},
        {"2x2", ConvertMcu2x2, ConvertMcu2x2Vector, 16, 6},
    };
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

} // namespace
