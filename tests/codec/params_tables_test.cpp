// Built-in tables, QFactor scaling, table-size checks, sampling and pixel layouts, and the
// merging of identical tables.
#include "codec/job_state.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace kivo;
using namespace kivo::codec;

// The expected order is computed here and not copied from the source tables, so a slip in a table
// can't hide in the test. Both forward tables must match it, and the inverse must map each cell
// back to its step.
TEST(BuiltInTables, ZigZagIsTheDiagonalWalkAndItsInverse) {
    // Walk the anti-diagonals, alternating direction, as ITU-T T.81 Figure A.6 draws them.
    int expected[64], k = 0;
    for (int s = 0; s < 15; ++s) {
        for (int i = 0; i <= s; ++i) {
            // On even diagonals the row falls from s to 0, on odd ones it rises. The walk thus
            // starts 0, 1, 8, 16, 9, 2: diagonal 1 visits cells 1 and 8, diagonal 2 visits 16, 9
            // and 2.
            int row = (s % 2 == 0) ? s - i : i;
            int col = s - row;
            // From diagonal 8 on, part of each walk lies outside the 8 x 8 block; those steps are
            // dropped without advancing k.
            if (row < 8 && col < 8)
                expected[k++] = row * 8 + col;
        }
    }
    // Stops the test unless all 64 slots were filled, since the loop below uses the entries as
    // indices into the inverse table.
    ASSERT_EQ(k, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(kZigZag[i], expected[i]) << i;
        EXPECT_EQ(kZigZagWord[i], expected[i]) << i;
        EXPECT_EQ(kZigZagInverse[expected[i]], i) << i;
    }
}

// A specification is 16 counts, one per code length, followed by the symbols. Distinctness, the
// total and the allowed range together pin the exact symbol set without listing it.
TEST(BuiltInTables, HuffmanSpecificationsHoldEverySymbolOnce) {
    struct Spec {
        const uint8_t *table;
        int values;
        bool ac;
    };
    for (Spec s : {Spec{kStdDcLuma, 12, false}, Spec{kStdDcChroma, 12, false},
                   Spec{kStdAcLuma, 162, true}, Spec{kStdAcChroma, 162, true}}) {
        int sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += s.table[i];
        // The sum sets how many symbol bytes are read next, so a wrong total must end the test
        // before that read.
        ASSERT_EQ(sum, s.values);
        std::set<int> seen(s.table + 16, s.table + 16 + sum);
        EXPECT_EQ(int(seen.size()), sum);
        for (int v : seen) {
            // An AC symbol is a zero run in the high nibble and a size of 1 to 10 in the low one,
            // plus 0x00 (end of block) and 0xF0 (sixteen zeros): 16 * 10 + 2 = 162. Twelve
            // distinct DC symbols of at most 11 can only be 0 to 11.
            if (s.ac)
                EXPECT_TRUE(v == 0 || v == 0xF0 || ((v & 15) >= 1 && (v & 15) <= 10)) << v;
            else
                EXPECT_LE(v, 11);
        }
    }
    EXPECT_EQ(kStdQuantLuma[0], 16);
    EXPECT_EQ(kStdQuantLuma[63], 99);
    // Entry 9 is row 1, column 1, which shows that the base tables are stored row by row; in
    // zig-zag order this place would hold 47.
    EXPECT_EQ(kStdQuantChroma[9], 21);
}

// Each output entry is base * QFactor / 50, cut to an integer and held within 2 to 255, and the
// output is in zig-zag order while the base is in row order.
TEST(ScaleQuantTable, Cases) {
    uint8_t out[64];
    // QFactor 50 reproduces K.1 in zig-zag order.
    ASSERT_EQ(ScaleQuantTable(kStdQuantLuma, 50, out), 0);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(out[k], kStdQuantLuma[kZigZag[k]]) << k;
    // 255: every entry of 50 or more saturates.
    ASSERT_EQ(ScaleQuantTable(kStdQuantLuma, 255, out), 0);
    for (int k = 0; k < 64; ++k) {
        // At 255 a base of 49 gives 249 and a base of 50 gives exactly 255, so 50 is where the
        // upper limit begins to act.
        int base = kStdQuantLuma[kZigZag[k]];
        EXPECT_EQ(out[k], base >= 50 ? 255 : base * 255 / 50) << k;
    }
    // 1: every entry is raised to 2.
    ASSERT_EQ(ScaleQuantTable(kStdQuantLuma, 1, out), 0);
    // The largest K.1 entry, 121, gives 121 / 50 = 2, so no entry ends above the lower limit.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(out[k], 2);
    // Truncating division; entries of 1 become 2 at QFactor 50.
    uint8_t base[64];
    // With one value in all places but the first, the expected results don't depend on the zig-zag
    // order; place 0 is the same in both orders.
    for (int i = 0; i < 64; ++i)
        base[i] = uint8_t(i == 0 ? 1 : 33);
    ASSERT_EQ(ScaleQuantTable(base, 50, out), 0);
    EXPECT_EQ(out[0], 2);
    ASSERT_EQ(ScaleQuantTable(base, 3, out), 0);
    EXPECT_EQ(out[1], 2); // 33 * 3 / 50 = 1, raised to 2
    ASSERT_EQ(ScaleQuantTable(base, 100, out), 0);
    EXPECT_EQ(out[1], 66);
    // The accepted QFactors run from 1 to 255; these two calls try the nearest value on either
    // side.
    EXPECT_EQ(ScaleQuantTable(base, 0, out), IMG_ERR_QVALUE);
    EXPECT_EQ(ScaleQuantTable(base, 256, out), IMG_ERR_QVALUE);
}

// A Huffman specification whose counts add up to n.
std::vector<uint8_t> SpecOf(int n) {
    std::vector<uint8_t> s(16 + n, 0);
    int left = n;
    // Each length from 2 up takes at most 2^(len - 1) symbols until none are left: 13 gives counts
    // 2, 4, 7 and 163 gives 2, 4, 8, 16, 32, 64, 37. The counts for the sizes used here fit in a
    // byte.
    for (int len = 2; len < 16 && left > 0; ++len) {
        int c = std::min(left, 1 << (len - 1));
        s[len - 1] = uint8_t(c);
        left -= c;
    }
    for (int i = 0; i < n; ++i)
        s[16 + i] = uint8_t(i);
    return s;
}

TEST(CheckTableSpec, SizesAndLimits) {
    struct Case {
        int kind, values, rc, size;
    };
    // Each kind is tried on both sides of its limits: 2 to 12 symbols for DC, 13 to 162 for AC.
    // The reported size is 16 count bytes plus the symbols, so 12 gives 28.
    const Case cases[] = {
        {TABLE_DC, 1, IMG_ERR_DCTABLE, 0},
        {TABLE_DC, 2, 0, 18},
        {TABLE_DC, 12, 0, 28},
        {TABLE_DC, 13, IMG_ERR_DCTABLE, 0},
        {TABLE_AC, 12, IMG_ERR_ACTABLE, 0},
        {TABLE_AC, 13, 0, 29},
        {TABLE_AC, 162, 0, 178},
        {TABLE_AC, 163, IMG_ERR_ACTABLE, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> s = SpecOf(c.values);
        int size = -1;
        EXPECT_EQ(CheckTableSpec(c.kind, s.data(), &size), c.rc) << c.kind << " " << c.values;
        if (c.rc == 0) {
            EXPECT_EQ(size, c.size);
        }
    }
    uint8_t q[64];
    std::fill(q, q + 64, 7);
    int size = 0;
    EXPECT_EQ(CheckTableSpec(TABLE_QUANT, q, &size), 0);
    EXPECT_EQ(size, 64);
    // A single zero step, even deep in the table, makes a quantisation table invalid.
    q[40] = 0;
    EXPECT_EQ(CheckTableSpec(TABLE_QUANT, q, &size), IMG_ERR_QTABLE);
    EXPECT_EQ(CheckTableSpec(3, q, &size), IMG_ERR_TABLEKIND);
    EXPECT_EQ(CheckTableSpec(-1, q, &size), IMG_ERR_TABLEKIND);
    // A null table is reported with the error of its own kind, not as a bad kind.
    EXPECT_EQ(CheckTableSpec(TABLE_AC, nullptr, &size), IMG_ERR_ACTABLE);
}

TEST(CheckSampling, FactorsAndMcuSize) {
    struct Case {
        int colorSpace;
        uint16_t h[4], v[4];
        int rc, mw, mh;
    };
    // The MCU measures 8 * Hmax by 8 * Vmax pixels. In the 2x1, 1x2, 1x1 row Hmax * Vmax is 4 but
    // no component's own product exceeds 2; in the row after it the products 8 + 2 + 2 exceed the
    // JPEG limit of 10 blocks per MCU.
    const Case cases[] = {
        {0, {2, 1, 1, 0}, {1, 1, 1, 0}, 0, 16, 8},
        {0, {2, 1, 1, 0}, {2, 1, 1, 0}, 0, 16, 16},
        {0, {4, 1, 1, 0}, {1, 1, 1, 0}, 0, 32, 8},
        {0, {1, 1, 1, 0}, {1, 1, 1, 0}, 0, 8, 8},
        {0, {3, 1, 1, 0}, {1, 1, 1, 0}, IMG_ERR_SAMPLING, 0, 0}, // 3 is no factor
        {0, {2, 1, 1, 0}, {1, 2, 1, 0}, IMG_ERR_SAMPLING, 0, 0}, // P != Hmax x Vmax
        {0, {4, 2, 2, 0}, {2, 1, 1, 0}, IMG_ERR_SAMPLING, 0, 0}, // sum of products 12
        {1, {2, 0, 0, 0}, {1, 0, 0, 0}, 0, 16, 8},               // grey row: one slot
        {2, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0},                // no slot at all
        {4, {1, 1, 1, 0}, {1, 1, 1, 0}, IMG_ERR_COLORSPACE, 0, 0},
    };
    for (const Case &c : cases) {
        int mw = -1, mh = -1;
        int rc = CheckSampling(c.colorSpace, c.h, c.v, &mw, &mh);
        EXPECT_EQ(rc, c.rc) << c.h[0] << "x" << c.v[0];
        // Colour space 2 has no component slots, so only its return code is checked and the size
        // in its row is not compared.
        if (rc == 0 && c.colorSpace < 2) {
            EXPECT_EQ(mw, c.mw);
            EXPECT_EQ(mh, c.mh);
        }
    }
}

TEST(PixelLayouts, CountBitsAndMatch) {
    struct Case {
        int pixelFormat, colorSpace;
        uint16_t bits[4], pad[4];
        uint16_t h[4], v[4];
        int countRc, bitsOut, matchRc, bytesPerPixel;
    };
    // The bit count includes padding: 5 + 5 + 5 + 1 = 16. Counting and matching are judged apart,
    // so a row can pass the first and fail the second; the same padding bit is accepted after the
    // third channel but refused after the first.
    const Case cases[] = {
        {0, 0, {8, 8, 8, 0}, {0, 0, 0, 0}, {2, 1, 1, 0}, {1, 1, 1, 0}, 0, 24, 0, 3},
        {0, 0, {8, 8, 8, 0}, {0, 0, 8, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, 0, 32, 0, 4},
        {0, 0, {5, 5, 5, 0}, {0, 0, 1, 0}, {2, 1, 1, 0}, {2, 1, 1, 0}, 0, 16, 0, 2},
        {0, 0, {5, 5, 5, 0}, {1, 0, 0, 0}, {2, 1, 1, 0}, {1, 1, 1, 0}, 0, 16, IMG_ERR_PACKING, 0},
        {0, 0, {8, 8, 8, 0}, {0, 0, 0, 0}, {4, 1, 1, 0}, {1, 1, 1, 0}, 0, 24, IMG_ERR_SAMPLING, 0},
        {0,
         1,
         {8, 8, 8, 0},
         {0, 0, 0, 0},
         {2, 1, 1, 0},
         {1, 1, 1, 0},
         0,
         24,
         IMG_ERR_COLORSPACE,
         0},
        {1,
         0,
         {8, 0, 0, 0},
         {0, 0, 0, 0},
         {2, 1, 1, 0},
         {1, 1, 1, 0},
         0,
         8,
         IMG_ERR_PIXELFORMAT,
         0},
        {2,
         0,
         {8, 8, 8, 0},
         {0, 0, 0, 0},
         {2, 1, 1, 0},
         {1, 1, 1, 0},
         IMG_ERR_PACKING,
         0,
         IMG_ERR_PIXELFORMAT,
         0},
        {3,
         0,
         {8, 8, 8, 0},
         {0, 0, 0, 0},
         {2, 1, 1, 0},
         {1, 1, 1, 0},
         IMG_ERR_PIXELFORMAT,
         0,
         IMG_ERR_PIXELFORMAT,
         0},
    };
    for (const Case &c : cases) {
        int bits = -1, limit = -1;
        EXPECT_EQ(CountPixelBits(c.pixelFormat, c.bits, c.pad, &bits), c.countRc);
        if (c.countRc == 0) {
            EXPECT_EQ(bits, c.bitsOut);
        }
        int rc = MatchLayouts(c.pixelFormat, c.bits, c.pad, c.colorSpace, c.h, c.v, &limit);
        EXPECT_EQ(rc, c.matchRc) << c.bits[0] << " pad " << c.pad[0] << "," << c.pad[2];
        if (rc == 0) {
            // MatchLayouts leaves its result in the shared job state, so it is read straight after
            // a successful call, before the next row replaces it.
            const LayoutValues &lay = Job().layout;
            EXPECT_EQ(lay.bytesPerPixel, c.bytesPerPixel);
            EXPECT_EQ(limit, 2047);
            EXPECT_EQ(lay.mcuRunBytes, lay.bytesPerPixel * lay.mcuWidth);
            EXPECT_EQ(lay.blocks[0], c.h[0] * c.v[0]);
            EXPECT_EQ(lay.blocks[1], 1);
        }
    }
}

// The count goes in as the number of components and comes back as the number of distinct tables,
// so it has to be set again before each call. Equal entries in rep mean that those components
// share a table.
TEST(MergeTables, SharedAndIdenticalTables) {
    int rep[4] = {};
    // Chroma components share one pointer: two distinct tables of each kind.
    const uint8_t *dc[3] = {kStdDcLuma, kStdDcChroma, kStdDcChroma};
    int count = 3;
    ASSERT_EQ(MergeTables(&count, TABLE_DC, dc, rep), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rep[0], 0);
    EXPECT_EQ(rep[1], 1);
    EXPECT_EQ(rep[2], 1);
    // Different pointers to identical bytes share one representative.
    uint8_t copy[64];
    std::copy(kStdQuantLuma, kStdQuantLuma + 64, copy);
    const uint8_t *q[3] = {kStdQuantChroma, kStdQuantLuma, copy};
    count = 3;
    ASSERT_EQ(MergeTables(&count, TABLE_QUANT, q, rep), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rep[2], 1);
    // Three different DC tables stay three (the init turns that into -54).
    std::vector<uint8_t> third = SpecOf(11);
    // Eleven symbols is a valid DC size, so this table passes the check and differs from both
    // built-in ones.
    const uint8_t *dc3[3] = {kStdDcLuma, kStdDcChroma, third.data()};
    count = 3;
    ASSERT_EQ(MergeTables(&count, TABLE_DC, dc3, rep), 0);
    EXPECT_EQ(count, 3);
    // A bad table's code comes back at once; a bad kind is -32.
    std::vector<uint8_t> bad = SpecOf(1);
    // The bad table stands second, so the check has to go beyond the first component to find it.
    const uint8_t *dcBad[2] = {kStdDcLuma, bad.data()};
    count = 2;
    EXPECT_EQ(MergeTables(&count, TABLE_DC, dcBad, rep), IMG_ERR_DCTABLE);
    count = 2;
    EXPECT_EQ(MergeTables(&count, 7, dcBad, rep), IMG_ERR_TABLEKIND);
}

} // namespace
