// The chroma contributions computed by arithmetic (AVX2) against every entry of the inverse
// colour tables, the entries held one nearer to zero included: each of the 65536 sample
// values as Cb and as Cr, and random pairs for the green sum of both.
#include "codec/cpu_features.h"
#include "codec/decode_color_avx2.h"
#include "codec/inverse.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace kivo::codec;

#if KV_CODEC_AVX2
// The table entries of one sample value.
const ChromaPair &CbEntry(int16_t c) {
    return ColorBack().cb[(c >> 6) & 1023];
}
const ChromaPair &CrEntry(int16_t c) {
    return ColorBack().cr[(c >> 6) & 1023];
}

TEST(DecodeColor, ArithmeticGivesEveryTableEntry) {
    if (!ProcessorHasAvx2())
        GTEST_SKIP() << "the processor has no AVX2";
    std::vector<int16_t> all(65536), zero(65536, 0), blue(65536), green(65536), red(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = int16_t(i - 32768);
    // Every value as Cb (Cr 0), then as Cr (Cb 0).
    ChromaContributionsAvx2(all.data(), zero.data(), 65536, blue.data(), green.data(), red.data());
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(blue[i], CbEntry(all[i]).first) << "Cb " << all[i];
        ASSERT_EQ(green[i], CbEntry(all[i]).second + CrEntry(0).first) << "Cb " << all[i];
    }
    ChromaContributionsAvx2(zero.data(), all.data(), 65536, blue.data(), green.data(), red.data());
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(red[i], CrEntry(all[i]).second) << "Cr " << all[i];
        ASSERT_EQ(green[i], CbEntry(0).second + CrEntry(all[i]).first) << "Cr " << all[i];
    }
    // The held red entries, named: s = 125 gives 5671 and s = -125 gives -5543.
    const int16_t held[2] = {125 * 64, -125 * 64};
    int16_t b[16], g[16], r[16], cb[16] = {}, cr[16] = {held[0], held[1]};
    ChromaContributionsAvx2(cb, cr, 16, b, g, r);
    EXPECT_EQ(r[0], 5671);
    EXPECT_EQ(r[1], -5543);
    // Random pairs: the green parts of both samples together.
    std::mt19937 rng(3);
    std::vector<int16_t> a(4096), c(4096);
    for (int i = 0; i < 4096; ++i) {
        a[i] = int16_t(rng());
        c[i] = int16_t(rng());
    }
    ChromaContributionsAvx2(a.data(), c.data(), 4096, blue.data(), green.data(), red.data());
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(green[i], CbEntry(a[i]).second + CrEntry(c[i]).first) << i;
}
#endif

} // namespace
