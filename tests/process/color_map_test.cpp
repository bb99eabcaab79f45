#include "process/color_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "process/palette_gen.h"

namespace {

using kivo::BuildColorMap;
using kivo::MapRow;

// Maps single 24-bit red-green-blue pixels through the current table.
std::vector<int> MapPixels(const std::vector<std::vector<uint8_t>> &pixels, int count) {
    std::vector<uint8_t> row;
    for (const auto &p : pixels)
        row.insert(row.end(), p.begin(), p.end());
    std::vector<uint8_t> out(pixels.size(), 0xEE);
    MapRow(row.data(), int32_t(pixels.size()), 24, out.data(), count, 0);
    return std::vector<int>(out.begin(), out.end());
}

TEST(ColorMap, ExactColoursMapToTheirOwnNumbers) {
    const uint8_t palette[] = {10, 20, 30, 255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128, 0, 0, 0};
    BuildColorMap(palette, 6);
    // Colours equal to 5 bits per channel are equal: (15, 23, 31) is (10, 20, 30).
    EXPECT_EQ(MapPixels({{10, 20, 30},
                         {255, 0, 0},
                         {0, 255, 0},
                         {0, 0, 255},
                         {128, 128, 128},
                         {0, 0, 0},
                         {15, 23, 31},
                         {135, 133, 130}},
                        6),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 4}));
}

TEST(ColorMap, MissingColoursTakeTheNeighbourSharingTheMostHighBits) {
    const uint8_t blackWhite[] = {0, 0, 0, 255, 255, 255};
    BuildColorMap(blackWhite, 2);
    EXPECT_EQ(MapPixels({{200, 200, 200}, {40, 40, 40}, {130, 0, 0}, {127, 127, 127}}, 2),
              (std::vector<int>{1, 0, 1, 0}));

    // Red, green, blue and grey: a dark red shares its top code bits with red.
    const uint8_t four[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128};
    BuildColorMap(four, 4);
    EXPECT_EQ(MapPixels({{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {150, 140, 130}}, 4),
              (std::vector<int>{0, 1, 2, 3}));
}

TEST(ColorMap, EqualCodesKeepTheLaterColourFirst) {
    // Colours 0 and 1 have the same code; the later one is inserted before the earlier one.
    // With two entries the search stops at place 0 (colour 1); with white added it stops at
    // place 1 (colour 0). Inserting after equal codes would give the opposite answers.
    const uint8_t twins[] = {64, 64, 64, 66, 65, 67, 255, 255, 255};
    BuildColorMap(twins, 2);
    EXPECT_EQ(MapPixels({{64, 64, 64}}, 2), std::vector<int>{1});
    BuildColorMap(twins, 3);
    EXPECT_EQ(MapPixels({{64, 64, 64}}, 3), std::vector<int>{0});
}

TEST(ColorMap, EntriesBeyondTheCountNeverTakePart) {
    // A table of four colours, then one of two: the old entries that lie beyond the new count
    // must not be chosen, whatever their codes.
    const uint8_t many[] = {0, 0, 0, 8, 8, 8, 255, 255, 255, 248, 0, 0};
    BuildColorMap(many, 4);
    const uint8_t two[] = {0, 0, 0, 16, 16, 16};
    BuildColorMap(two, 2);
    for (int v : MapPixels({{255, 255, 255}, {248, 0, 0}, {8, 8, 8}, {0, 0, 0}}, 2))
        EXPECT_LT(v, 2);
    // The count passed to MapRow limits the table in the same way.
    BuildColorMap(many, 4);
    EXPECT_EQ(MapPixels({{255, 255, 255}}, 4), std::vector<int>{2});
    EXPECT_EQ(MapPixels({{255, 255, 255}}, 1), std::vector<int>{0});
}

TEST(ColorMap, TakesChannelsLikeTheHistogramForEveryDepth) {
    const uint8_t palette[] = {248, 0, 0, 0, 0, 248};
    BuildColorMap(palette, 2);
    struct Case {
        std::vector<uint8_t> row;
        int bits, order, index;
    };
    const Case cases[] = {
        {{248, 0, 0}, 24, 0, 0},  {{248, 0, 0}, 24, 1, 1},  {{0, 0, 248, 9}, 32, 1, 0},
        {{0x00, 0x7C}, 16, 0, 0}, {{0x1F, 0x00}, 16, 1, 1},
    };
    for (const auto &c : cases) {
        uint8_t out = 0xEE;
        MapRow(c.row.data(), 1, c.bits, &out, 2, c.order);
        EXPECT_EQ(out, c.index) << c.bits << " bits, order " << c.order;
    }
    uint8_t out[2] = {0xEE, 0xEE};
    MapRow(palette, 2, 8, out, 2, 0);
    EXPECT_EQ(out[0], 0xEE); // other depths leave the output untouched
}

TEST(ColorMap, ANewTableReplacesTheOld) {
    const uint8_t first[] = {0, 0, 0, 255, 255, 255};
    BuildColorMap(first, 2);
    EXPECT_EQ(MapPixels({{250, 250, 250}}, 2), std::vector<int>{1});
    const uint8_t second[] = {255, 255, 255, 0, 0, 0};
    BuildColorMap(second, 2);
    EXPECT_EQ(MapPixels({{250, 250, 250}}, 2), std::vector<int>{0});
}

} // namespace
