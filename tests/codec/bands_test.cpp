// Band and tile planning: the band shape and size chosen from a proposed band or a memory
// budget, the strip width, and the windows and rectangles of the traversal.
#include "codec/bands.h"
#include "codec/enc_harness.h"
#include "codec/job_state.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

namespace {

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::enc;

// Plans a 24-bit job with sampling h0 x 1 and returns PlanBands' result.
int Plan(uint16_t w, uint16_t h, uint16_t h0, uint16_t tw, uint16_t th, uint16_t bw, uint16_t bh,
         uint64_t budget) {
    CodecJobState &job = Job();
    ResetCodecParams(&job.params);
    CodecParams &p = job.params;
    p.width = w;
    p.height = h;
    p.hSampling[0] = h0;
    p.tileWidth = tw;
    p.tileHeight = th;
    p.bandWidth = bw;
    p.bandHeight = bh;
    p.memoryBudget = budget;
    int limit = 0;
    EXPECT_EQ(MatchLayouts(0, p.componentBits, p.paddingBits, 0, p.hSampling, p.vSampling, &limit),
              0);
    // 24 bits make 3 bytes per pixel, the factor 3 in the budgets of the tests below.
    job.layout.bitsPerPixel = 24;
    return PlanBands();
}

TEST(PlanBands, ShapesAndSizes) {
    struct Case {
        const char *what;
        uint16_t w, h, h0, tw, th, bw, bh;
        uint64_t budget;
        int rc, shape;
        uint32_t BW, BH, S;
    };
    // With h0 = 2 an MCU is 16 x 8 pixels, so 8 * 16 * 3 = 384 bytes hold exactly one and 383 are
    // refused. A budget of 100 * 3 * 24 bytes holds 24 full rows, which is three MCU rows.
    // Proposed bands are rounded down: 20 rows become 16, and a band narrower than the image is
    // cut to one MCU row of 8. In the tiled rows 3072 bytes hold two tiles of 32 x 16, and 9216
    // hold two whole tile rows. The value 112 is the width 100 rounded up to a multiple of 16.
    const Case cases[] = {
        {"whole image fits", 100, 50, 2, 0xFFFF, 0xFFFF, 0, 0, 1 << 20, 0, 3, 100, 50, 112},
        {"caller band 32 wide", 100, 50, 2, 0xFFFF, 0xFFFF, 32, 50, 0, 0, 0, 32, 8, 16},
        {"caller band rows", 100, 50, 2, 0xFFFF, 0xFFFF, 100, 20, 0, 0, 1, 100, 16, 112},
        {"budget of one MCU", 100, 50, 2, 0xFFFF, 0xFFFF, 0, 0, 8 * 16 * 3, 0, 0, 16, 8, 16},
        {"budget below one MCU", 100, 50, 2, 0xFFFF, 0xFFFF, 0, 0, 8 * 16 * 3 - 1, IMG_ERR_BUDGET,
         0, 0, 0, 0},
        {"no budget, no band", 100, 50, 2, 0xFFFF, 0xFFFF, 0, 0, 0, IMG_ERR_BUDGET, 0, 0, 0, 0},
        {"budget of 3 MCU rows", 100, 50, 2, 0xFFFF, 0xFFFF, 0, 0, 100 * 3 * 24, 0, 1, 100, 24,
         112},
        {"tiles: two tiles of budget", 96, 64, 1, 32, 16, 0, 0, 2 * 16 * 32 * 3, 0, 2, 64, 16, 32},
        {"tiles: tile rows of budget", 96, 64, 1, 32, 16, 0, 0, 2 * 16 * 96 * 3, 0, 3, 96, 32, 32},
        {"caller band smaller than MCU", 100, 50, 2, 0xFFFF, 0xFFFF, 8, 8, 0, IMG_ERR_BUDGET, 0, 0,
         0, 0},
        {"tile width 0", 100, 50, 2, 0, 0xFFFF, 0, 0, 1 << 20, IMG_ERR_TILE, 0, 0, 0, 0},
        {"tile width 40", 100, 50, 2, 40, 0xFFFF, 0, 0, 1 << 20, IMG_ERR_TILE, 0, 0, 0, 0},
        {"height 0", 100, 0, 2, 0xFFFF, 0xFFFF, 0, 0, 1 << 20, IMG_ERR_SIZE, 0, 0, 0, 0},
        {"image smaller than an MCU", 5, 3, 2, 0xFFFF, 0xFFFF, 0, 0, 1 << 20, 0, 3, 5, 3, 16},
    };
    for (const Case &c : cases) {
        int rc = Plan(c.w, c.h, c.h0, c.tw, c.th, c.bw, c.bh, c.budget);
        EXPECT_EQ(rc, c.rc) << c.what;
        // After a refused plan the geometry has no meaning, so only the return code is compared.
        if (rc != 0)
            continue;
        const Geometry &g = Job().geo;
        EXPECT_EQ(g.bandShape, c.shape) << c.what;
        EXPECT_EQ(g.BW, c.BW) << c.what;
        EXPECT_EQ(g.BH, c.BH) << c.what;
        EXPECT_EQ(g.S, c.S) << c.what;
        EXPECT_EQ(g.TWr % g.S, 0u) << c.what;
        EXPECT_EQ(g.WW % g.S, 0u) << c.what;
    }
}

TEST(PlanBands, WideRowsAreReplannedFromA64KibBudget) {
    // 30000 pixels of 3 bytes: a row of 90000 bytes. The caller's band of 8 rows becomes a
    // budget of 8 x 65536 bytes, which holds one MCU row of 21840 pixels.
    ASSERT_EQ(Plan(30000, 40, 2, 0xFFFF, 0xFFFF, 30000, 8, 0), 0);
    const Geometry &g = Job().geo;
    EXPECT_EQ(g.bandShape, 0);
    // 8 x 65536 bytes over 8 rows of 3-byte pixels allow 21845 pixels, rounded down to 21840, a
    // multiple of 16. Such a row takes 65520 bytes, just within 64 KiB.
    EXPECT_LE(RowBytes(g.BW), 65536u);
    EXPECT_EQ(g.BH, 8u);
    EXPECT_EQ(g.BW % 16, 0u);
}

TEST(PlanBands, WindowsOfACallerBandAndTheReportedRectangles) {
    // W = 100, MW = 16, a proposed band 32 wide: windows 0-31, 32-63, 64-95, 96-111.
    ASSERT_EQ(Plan(100, 16, 2, 0xFFFF, 0xFFFF, 32, 8, 0), 0);
    Geometry &g = Job().geo;
    // Planning already sets up the first window, so it is recorded before NextWindow is called;
    // each call then moves on to the next one.
    std::vector<std::pair<uint32_t, uint32_t>> windows{{g.x0, g.x1}};
    int result = 0;
    // The limit of 10 ends the loop if the traversal never reports its end. Eight windows are
    // expected: four across, in each of two MCU rows.
    while ((result = NextWindow()) == 0 && windows.size() < 10)
        windows.push_back({g.x0, g.x1});
    EXPECT_EQ(result, WINDOW_DONE);
    const std::vector<std::pair<uint32_t, uint32_t>> expect{{0, 31}, {32, 63}, {64, 95}, {96, 111},
                                                            {0, 31}, {32, 63}, {64, 95}, {96, 111}};
    EXPECT_EQ(windows, expect);

    // Through the encoder: the rectangles asked for end at column 99.
    Pixels px = FromRgb(kvtest::TestPicture(100, 16, 1));
    CodecParams p = TestParams(STREAM_JFIF);
    p.width = 100;
    p.height = 16;
    p.bandWidth = 32;
    p.bandHeight = 8;
    p.memoryBudget = 0;
    p.writeCallback = SinkWrite;
    ResetSink();
    ASSERT_EQ(EncoderInit(&p), 0);
    EXPECT_EQ(p.bandWidth, 32);
    EXPECT_EQ(p.bandHeight, 8);
    // The caller supplies the first rectangle itself. EncodeBand then replaces r with the next one
    // it wants, so the rectangles must be followed in the order it gives. Edges are inclusive: 0
    // to 31 is 32 columns.
    std::vector<BandRect> rects{BandRect{0, 0, 31, 7}};
    BandRect r = rects[0];
    while (!BandFinished(r)) {
        std::vector<const uint8_t *> rows;
        // The row pointers are rebuilt for each band and start at its own left column, 3 bytes per
        // pixel into the picture's row, not at the start of that row.
        for (int y = r.top; y <= r.bottom; ++y)
            rows.push_back(px.row(y) + 3 * r.left);
        ASSERT_EQ(EncodeBand(rows.data(), &r), 0);
        // After the last band r holds the finished mark and not a rectangle, so it must not be
        // recorded.
        if (!BandFinished(r))
            rects.push_back(r);
    }
    ASSERT_EQ(rects.size(), 8u);
    EXPECT_EQ(rects[3].left, 96);
    EXPECT_EQ(rects[3].right, 99);
    EXPECT_EQ(rects[4].left, 0);
    EXPECT_EQ(rects[4].top, 8);
    EXPECT_EQ(rects[7].right, 99);
    EXPECT_EQ(rects[7].bottom, 15);
}

TEST(PlanBands, TilesAreVisitedInRasterOrder) {
    // 3 x 2 tiles of 32 x 16, 1 x 1 sampling: each tile is 4 x 2 MCUs.
    ASSERT_EQ(Plan(96, 32, 1, 32, 16, 0, 0, 1 << 20), 0);
    Geometry &g = Job().geo;
    std::vector<std::pair<uint32_t, uint32_t>> tileStarts{{0, 0}};
    int windows = 1, result;
    // Entering a new tile is a normal step here, so the loop ends only at WINDOW_DONE, with 100 as
    // a guard against a traversal that does not end. The first tile is in place after planning and
    // is therefore listed beforehand.
    while ((result = NextWindow()) != WINDOW_DONE && windows < 100) {
        ++windows;
        if (result == WINDOW_NEW_TILE)
            tileStarts.push_back({g.x0, g.y0});
    }
    EXPECT_EQ(windows, 12); // two windows (MCU rows) per tile
    const std::vector<std::pair<uint32_t, uint32_t>> expect{{0, 0},  {32, 0},  {64, 0},
                                                            {0, 16}, {32, 16}, {64, 16}};
    EXPECT_EQ(tileStarts, expect);
}

} // namespace
