// Grey levels one byte a pixel into the encoder: every form of the grey-level conversion gives,
// for each level v, exactly the luminance blocks the 3-byte pixel v, v, v gives through the
// conversions of 24-bit rows (grey 1 x 1, colour 2 x 1 and 2 x 2), over all 256 levels, at
// every place in the MCU, and on random MCUs.
#include "codec/cpu_features.h"
#include "codec/forward.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kivo::codec;

// One MCU of grey levels (16 x 16 at most) as one-byte rows and as 3-byte rows.
struct GreyMcu {
    uint8_t levels[16][16];
    uint8_t bgr[16][48];
    const uint8_t *levelRows[16];
    const uint8_t *bgrRows[16];
    GreyMcu() {
        for (int y = 0; y < 16; ++y) {
            levelRows[y] = levels[y];
            bgrRows[y] = bgr[y];
        }
    }
    void Set(int x, int y, uint8_t v) {
        levels[y][x] = v;
        std::memset(&bgr[y][3 * x], v, 3);
    }
};

// One MCU layout: its luminance blocks, size and the 3-byte conversion that is the reference.
struct Layout {
    const char *name;
    int lumaBlocks, width, height;
    McuConversionKernel reference;
};
const Layout kLayouts[] = {
    {"grey 1 x 1", 1, 8, 8, ConvertMcuGrey},
    {"2 x 1", 2, 16, 8, ConvertMcu2x1},
    {"2 x 2", 4, 16, 16, ConvertMcu2x2},
};

// The forms of this processor.
std::vector<ConversionForm> Forms() {
    std::vector<ConversionForm> f{ConversionForm::Plain, ConversionForm::Vector};
    if (CpuHasAvx2())
        f.push_back(ConversionForm::Avx2);
    return f;
}

// Fills the MCU with `fill` and checks every form against the reference; returns the MCUs
// that differed.
template <class Fill> int Mismatches(const Layout &l, Fill fill) {
    GreyMcu m;
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            m.Set(x, y, fill(x, y));
    alignas(32) int16_t want[6][64], got[6][64];
    l.reference(m.bgrRows, 3, want);
    int bad = 0;
    for (const ConversionForm form : Forms()) {
        std::memset(got, 0x55, sizeof got);
        GreyLevelConversion(l.lumaBlocks, form)(m.levelRows, 1, got);
        bad += std::memcmp(want, got, sizeof(int16_t) * 64 * size_t(l.lumaBlocks)) != 0;
    }
    return bad;
}

TEST(GreyLevelConversion, EqualsTheThreeBytePixelOfEveryLevel) {
    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(l.name);
        // Every level at every place: the levels shifted by each offset across the MCU.
        for (int offset = 0; offset < 256; ++offset)
            EXPECT_EQ(
                Mismatches(l,
                           [&](int x, int y) { return uint8_t((y * l.width + x + offset) % 256); }),
                0)
                << "offset " << offset;
        std::mt19937 rng(5);
        int bad = 0;
        for (int i = 0; i < 20000; ++i)
            bad += Mismatches(l, [&](int, int) { return uint8_t(rng()); });
        // Flat MCUs and the edge levels, including the adjusted entries at 3 and 253.
        for (const int v : {0, 1, 2, 3, 4, 127, 128, 129, 252, 253, 254, 255})
            bad += Mismatches(l, [&](int, int) { return uint8_t(v); });
        EXPECT_EQ(bad, 0);
    }
}

} // namespace
