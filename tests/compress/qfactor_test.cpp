// QFactor resolution and the job setup of a compression.
#include <gtest/gtest.h>

#include "compress/compress.h"

namespace {

using namespace kivo;

// Checks how CompressSetup turns a type, a QFactor and a palette choice into the fields of the
// shared Job() record. Both tests walk a table: they put unwanted values into Job(), call the
// setup and compare the fields. As the record outlives each call, this shows that values left by
// an earlier job are replaced, even when the call is rejected.
struct QCase {
    int type;       // compressed type
    // Negative values from -1 to -9 select presets for KIVO; the JFIF and K_JTIF rows expect them
    // to be refused.
    int qFactor;    // the user's value
    int rc;         // result of CompressSetup
    // KIVO adds 6 up to 100, so 100 gives 106, and halves larger values rounding down, so 101
    // gives 50 and 255 gives 127. The other types keep the value.
    int q;          // Q after resolution (when rc is 1)
    int halveRows;  // halving
    int fullChroma; // full chroma
};

TEST(ResolveQFactor, ValuesAndPresets) {
    // Neighbouring rows sit on either side of a limit: -9 and -10, 255 and 256, 100 and 101, 7 and
    // 8. Presets -1 and -2 share Q 5 and differ in full chroma alone.
    const QCase cases[] = {
        {COMP_KIVO, -10, IMG_ERR_QFACTOR, 0, 0, 0},
        {COMP_KIVO, 256, IMG_ERR_QFACTOR, 0, 0, 0},
        {COMP_JFIF, -3, IMG_ERR_QFACTOR, 0, 0, 0},
        {COMP_K_JTIF, -9, IMG_ERR_QFACTOR, 0, 0, 0},
        {COMP_KIVO, 100, IMG_OK, 106, 0, 0},
        {COMP_KIVO, 101, IMG_OK, 50, 1, 0},
        {COMP_KIVO, 255, IMG_OK, 127, 1, 0},
        {COMP_KIVO, 0, IMG_OK, 6, 0, 1},
        {COMP_KIVO, 7, IMG_OK, 13, 0, 1},
        {COMP_KIVO, 8, IMG_OK, 14, 0, 0},
        {COMP_JFIF, 0, IMG_OK, 0, 0, 0},
        {COMP_JTIF, 255, IMG_OK, 255, 0, 0},
        {COMP_K_JFIF, 101, IMG_OK, 101, 0, 0},
        {COMP_KIVO, -1, IMG_OK, 5, 0, 1},
        {COMP_KIVO, -2, IMG_OK, 5, 0, 0},
        {COMP_KIVO, -3, IMG_OK, 15, 0, 0},
        {COMP_KIVO, -4, IMG_OK, 30, 0, 0},
        {COMP_KIVO, -5, IMG_OK, 51, 0, 0},
        {COMP_KIVO, -6, IMG_OK, 110, 0, 0},
        {COMP_KIVO, -7, IMG_OK, 55, 1, 0},
        {COMP_KIVO, -8, IMG_OK, 93, 1, 0},
        {COMP_KIVO, -9, IMG_OK, 120, 1, 0},
    };
    for (const QCase &c : cases) {
        // A previous job's options must not survive into this one.
        Job().halveRows = Job().fullChroma = 1;
        const int rc = CompressSetup(c.type, c.qFactor, 0);
        EXPECT_EQ(rc, c.rc) << c.type << " " << c.qFactor;
        // Compared for refused values too: both options must be back at 0 even when the setup
        // returns an error.
        EXPECT_EQ(Job().halveRows, c.halveRows) << c.type << " " << c.qFactor;
        EXPECT_EQ(Job().fullChroma, c.fullChroma) << c.type << " " << c.qFactor;
        if (rc == IMG_OK) {
            EXPECT_EQ(Job().q, c.q) << c.type << " " << c.qFactor;
        }
    }
}

TEST(CompressSetup, TypeAndPaletteChoice) {
    struct Case {
        int type, choice, rc, isKivo, tiffWrapped, noPalette;
    };
    // The -1 entries in the refused rows are fillers, never compared because the loop skips on.
    const Case cases[] = {
        {-1, 1, IMG_ERR_FORMAT, -1, -1, -1}, {5, 1, IMG_ERR_FORMAT, -1, -1, -1},
        {COMP_KIVO, 1, IMG_OK, 1, 0, 0},     {COMP_KIVO, 2, IMG_OK, 1, 0, 1},
        {COMP_KIVO, 0, IMG_OK, 1, 0, 1},     {COMP_JFIF, 1, IMG_OK, 0, 0, 1},
        {COMP_JTIF, 1, IMG_OK, 0, 1, 1},     {COMP_K_JFIF, 1, IMG_OK, 0, 0, 1},
        {COMP_K_JTIF, 1, IMG_OK, 0, 1, 1},
    };
    for (const Case &c : cases) {
        Job().components = 1;
        Job().sourceBits = 8;
        EXPECT_EQ(CompressSetup(c.type, 50, c.choice), c.rc) << c.type;
        // Checked before the result is looked at, so a refused type must restore these defaults as
        // well.
        EXPECT_EQ(Job().components, 3);
        EXPECT_EQ(Job().sourceBits, 24);
        if (c.rc != IMG_OK)
            continue;
        EXPECT_EQ(Job().isKivo, c.isKivo) << c.type;
        EXPECT_EQ(Job().tiffWrapped, c.tiffWrapped) << c.type;
        // Stays 0 for KIVO with choice 1 alone; choices 0 and 2 and the other types set it.
        EXPECT_EQ(Job().noPalette, c.noPalette) << c.type << " choice " << c.choice;
    }
}

} // namespace
