// The decoder's vector colour conversions against the plain ones, bit for bit, for every pixel
// size: random luminance and chroma over the whole 16-bit range (every table entry, every
// clamping case: in range, below zero, past 255), and blocks at the boundaries of the clamp.
// The rows sit in a buffer with stale bytes around and between them, so that a byte written
// outside a pixel, or a fourth byte not kept, shows up as a difference.
#include "codec/inverse.h"
#include "codec/simd_color_back.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kivo::codec;

using Convert = void (*)(const int16_t *, const int16_t *, const int16_t *, uint8_t *const *, int);

struct Variant {
    const char *what;
    Convert plain, vector;
    int rows;       // pixel rows written
    int width;      // pixels per row
    int lumaBlocks; // luminance blocks read
};

TEST(SimdColorBack, ConversionsMatchThePlainKernels) {
    // Grey takes no chroma: wrapped to the colour variants' signature.
    const Convert greyPlain = [](const int16_t *luma, const int16_t *, const int16_t *,
                                 uint8_t *const *rows,
                                 int bpp) { ConvertBackGreyPlain(luma, rows, bpp); };
    const Convert greyVector = [](const int16_t *luma, const int16_t *, const int16_t *,
                                  uint8_t *const *rows,
                                  int bpp) { ConvertBackGreyVector(luma, rows, bpp); };
    const Variant variants[] = {
        {"grey", greyPlain, greyVector, 8, 8, 1},
        {"1x1", ConvertBack1x1Plain, ConvertBack1x1Vector, 8, 8, 1},
        {"2x1", ConvertBack2x1Plain, ConvertBack2x1Vector, 8, 16, 2},
        {"2x2", ConvertBack2x2Plain, ConvertBack2x2Vector, 16, 16, 4},
    };
    // Luminance values around the clamp's edges (Y / 2 + 16384 crossing 0x8000 and 0xC000).
    const int16_t edges[] = {-32768, -32767, -1, 0, 1, 32511, 32512, 32767, -256, 255, 16383};
    std::mt19937 rng(23);
    for (const Variant &v : variants) {
        for (int bpp : {1, 2, 3, 4}) {
            for (int n = 0; n < 300; ++n) {
                std::vector<int16_t> luma(64 * 4), cb(64), cr(64);
                for (auto &x : luma)
                    x = n < 40 ? edges[rng() % std::size(edges)] : int16_t(rng());
                for (auto &x : cb)
                    x = n % 3 == 0 ? int16_t(int(rng() % 2048) - 1024) : int16_t(rng());
                for (auto &x : cr)
                    x = n % 3 == 0 ? int16_t(int(rng() % 2048) - 1024) : int16_t(rng());
                // Rows 80 bytes apart with 8 stale bytes on each side.
                const int stride = 80;
                std::vector<uint8_t> stale(size_t(stride) * 16 + 16);
                for (auto &b : stale)
                    b = uint8_t(rng());
                std::vector<uint8_t> plain = stale, vec = stale;
                uint8_t *plainRows[16], *vecRows[16];
                for (int r = 0; r < 16; ++r) {
                    plainRows[r] = plain.data() + 8 + size_t(r) * stride;
                    vecRows[r] = vec.data() + 8 + size_t(r) * stride;
                }
                v.plain(luma.data(), cb.data(), cr.data(), plainRows, bpp);
                v.vector(luma.data(), cb.data(), cr.data(), vecRows, bpp);
                ASSERT_EQ(plain, vec) << v.what << ", " << bpp << " bytes, case " << n;
            }
        }
    }
}

} // namespace
