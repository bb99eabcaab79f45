// The decoder's vector colour conversions (SSE2, and AVX2 where the processor has it) against
// the plain ones, bit for bit, for every pixel size: random luminance and chroma over the whole
// 16-bit range (every table entry, every clamping case: in range, below zero, past 255), flat
// chroma blocks, and blocks at the boundaries of the clamp. The rows sit in a buffer with stale
// bytes around and between them, so that a byte written outside a pixel, or a fourth byte not kept,
// shows up as a difference. Then the clamp of every form over every luminance value with every
// chroma sample, against the sums taken in full width.
#include "codec/cpu_features.h"
#include "codec/decode_color_avx2.h"
#include "codec/inverse.h"
#include "codec/simd_color_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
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

// Sixteen pixel rows 80 bytes apart in a buffer of random stale bytes, 8 of them on each side.
struct StaleRows {
    static constexpr int kStride = 80; // bytes from one row to the next
    std::vector<uint8_t> bytes;        // the buffer
    explicit StaleRows(std::mt19937 &rng) : bytes(size_t(kStride) * 16 + 16) {
        for (auto &b : bytes)
            b = uint8_t(rng());
    }
    // The row pointers into this buffer.
    uint8_t *const *Rows() {
        for (int r = 0; r < 16; ++r)
            rows[r] = bytes.data() + 8 + size_t(r) * kStride;
        return rows;
    }

private:
    uint8_t *rows[16];
};

TEST(SimdColorBack, ConversionsMatchThePlainKernels) {
    // Grey takes no chroma: wrapped to the colour variants' signature.
    const Convert greyPlain = [](const int16_t *luma, const int16_t *, const int16_t *,
                                 uint8_t *const *rows,
                                 int bpp) { ConvertBackGreyPlain(luma, rows, bpp); };
    const Convert greyVector = [](const int16_t *luma, const int16_t *, const int16_t *,
                                  uint8_t *const *rows,
                                  int bpp) { ConvertBackGreyVector(luma, rows, bpp); };
    std::vector<Variant> variants = {
        {"grey", greyPlain, greyVector, 8, 8, 1},
        {"1x1", ConvertBack1x1Plain, ConvertBack1x1Vector, 8, 8, 1},
        {"2x1", ConvertBack2x1Plain, ConvertBack2x1Vector, 8, 16, 2},
        {"2x2", ConvertBack2x2Plain, ConvertBack2x2Vector, 16, 16, 4},
    };
#if KV_CODEC_AVX2
    if (ProcessorHasAvx2()) {
        variants.push_back({"1x1 AVX2", ConvertBack1x1Plain, ConvertBack1x1Avx2, 8, 8, 1});
        variants.push_back({"2x1 AVX2", ConvertBack2x1Plain, ConvertBack2x1Avx2, 8, 16, 2});
        variants.push_back({"2x2 AVX2", ConvertBack2x2Plain, ConvertBack2x2Avx2, 16, 16, 4});
    }
#endif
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
                // Flat chroma (a block with its DC alone) in both blocks, in one, or in both
                // but for the last sample.
                const int flat = n % 8;
                if (flat == 1 || flat == 2 || flat == 4)
                    std::fill(cb.begin(), cb.end(), cb[5]);
                if (flat == 1 || flat == 3 || flat == 4)
                    std::fill(cr.begin(), cr.end(), cr[9]);
                if (flat == 4)
                    cr[63] = int16_t(cr[63] + 64 * (1 + int(rng() % 8))); // another table entry
                StaleRows plain(rng), vec = plain;
                v.plain(luma.data(), cb.data(), cr.data(), plain.Rows(), bpp);
                v.vector(luma.data(), cb.data(), cr.data(), vec.Rows(), bpp);
                ASSERT_EQ(plain.bytes, vec.bytes) << v.what << ", " << bpp << " bytes, case " << n;
            }
        }
    }
}

// The flat chroma forms (samples instead of blocks) against the plain kernels on blocks filled
// with the samples, in every pixel size, with stale bytes around the rows.
TEST(SimdColorBack, FlatChromaFormsMatchThePlainKernels) {
    using FlatConvert = void (*)(const int16_t *, int16_t, int16_t, uint8_t *const *, int);
    struct FlatVariant {
        const char *what;
        Convert plain;
        FlatConvert flat;
    };
    const FlatVariant variants[] = {{"1x1", ConvertBack1x1Plain, ConvertBack1x1Flat},
                                    {"2x1", ConvertBack2x1Plain, ConvertBack2x1Flat},
                                    {"2x2", ConvertBack2x2Plain, ConvertBack2x2Flat}};
    std::mt19937 rng(31);
    for (const FlatVariant &v : variants) {
        for (int bpp : {1, 2, 3, 4}) {
            for (int n = 0; n < 400; ++n) {
                std::vector<int16_t> luma(64 * 4);
                for (auto &x : luma)
                    x = int16_t(rng());
                const int16_t cb = n % 2 ? int16_t(rng()) : int16_t(int(rng() % 2048) - 1024);
                const int16_t cr = n % 2 ? int16_t(rng()) : int16_t(int(rng() % 2048) - 1024);
                const std::vector<int16_t> cbBlock(64, cb), crBlock(64, cr);
                StaleRows plain(rng), flat = plain;
                v.plain(luma.data(), cbBlock.data(), crBlock.data(), plain.Rows(), bpp);
                v.flat(luma.data(), cb, cr, flat.Rows(), bpp);
                ASSERT_EQ(plain.bytes, flat.bytes) << v.what << ", " << bpp << " bytes, case " << n;
            }
        }
    }
}

// The level a channel must get: the luminance base plus the chroma contributions, at 128 per
// level, taken in full width and clamped to 0..255.
int ExpectedLevel(int16_t y, int contribution) {
    const int base = (uint16_t(y) >> 1) ^ 0x4000; // Y / 2 + 16384
    return std::clamp((base + contribution) >> 7, 0, 255);
}

// Every luminance value (all 65536) with every Cb sample and every Cr sample (each of the 1024
// table entries, the other chroma at the middle and at both extremes): each channel of both
// forms equals the clamped full-width sum. A 16-bit sum wraps a dark pixel with a strong blue
// contribution to 255 and a bright one with a strong negative contribution to 0.
TEST(SimdColorBack, ClampHoldsOverTheWholeInputRange) {
    const ColorBackTables &t = ColorBack();
    std::vector<Convert> forms = {ConvertBack1x1Plain, ConvertBack1x1Vector};
#if KV_CODEC_AVX2
    if (ProcessorHasAvx2())
        forms.push_back(ConvertBack1x1Avx2);
#endif
    // Chroma sample of table entry i (the value c with (c >> 6) & 1023 == i).
    auto sample = [](int i) { return int16_t((i < 512 ? i : i - 1024) * 64); };
    uint8_t pixels[8][24];
    uint8_t *rows[8];
    for (int r = 0; r < 8; ++r)
        rows[r] = pixels[r];
    int16_t luma[64], cb[64], cr[64];
    int wrong = 0;
    for (const bool sweepCb : {true, false}) {
        for (const int other : {511, 512}) { // green at both extremes
            for (int i = 0; i < 1024 && wrong == 0; ++i) {
                const int cbIndex = sweepCb ? i : other, crIndex = sweepCb ? other : i;
                std::fill(std::begin(cb), std::end(cb), sample(cbIndex));
                std::fill(std::begin(cr), std::end(cr), sample(crIndex));
                const int blue = t.cb[cbIndex].first;
                const int green = t.cb[cbIndex].second + t.cr[crIndex].first;
                const int red = t.cr[crIndex].second;
                for (int first = -32768; first < 32768; first += 64) {
                    for (int k = 0; k < 64; ++k)
                        luma[k] = int16_t(first + k);
                    for (const Convert convert : forms) {
                        convert(luma, cb, cr, rows, 3);
                        for (int k = 0; k < 64; ++k) {
                            const uint8_t *p = &pixels[k / 8][3 * (k % 8)];
                            wrong += p[0] != ExpectedLevel(luma[k], blue) ||
                                     p[1] != ExpectedLevel(luma[k], green) ||
                                     p[2] != ExpectedLevel(luma[k], red);
                        }
                    }
                }
                EXPECT_EQ(wrong, 0) << "Cb entry " << cbIndex << ", Cr entry " << crIndex;
            }
        }
    }
}

} // namespace
