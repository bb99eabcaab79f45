// The BMP reader on hand-made files: header layouts, palettes, row order, run-length data, bit
// fields, direct access and the refusals.
#include <gtest/gtest.h>

#include "formats/bmp_test_image.h"
#include "formats/formats.h"
#include "host/memory.h"

using namespace kivo;
using kvtest::Bytes;

namespace {

// A BMP file built field by field.
struct BmpSpec {
    uint32_t headerSize = 40; // 12 selects the OS/2 core header
    int32_t width = 4;
    int32_t height = 2; // negative: top-down
    int bits = 8;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> palette; // 0x00RRGGBB entries
    std::vector<uint32_t> masks;   // after a 40-byte header, or inside a larger one
    size_t gap = 0;                // bytes between palette and pixel data
    bool zeroOffset = false;       // write 0 as the pixel-data offset
    std::vector<uint8_t> pixels;   // the pixel data as stored
};

std::vector<uint8_t> BuildBmp(const BmpSpec &s) {
    Bytes info;
    const bool os2 = s.headerSize == 12;
    if (os2) {
        info.u32(12).u16(uint32_t(s.width)).u16(uint32_t(s.height)).u16(1).u16(uint32_t(s.bits));
    } else {
        info.u32(s.headerSize).u32(uint32_t(s.width)).u32(uint32_t(s.height)).u16(1);
        info.u16(uint32_t(s.bits)).u32(s.compression).u32(uint32_t(s.pixels.size()));
        info.u32(2835).u32(2835).u32(s.colorsUsed).u32(0);
        for (size_t i = 0; info.size() < s.headerSize; ++i)
            info.u32(s.headerSize >= 52 && i < s.masks.size() ? s.masks[i] : 0);
        info.v.resize(s.headerSize);
    }
    Bytes extra;
    if (s.headerSize == 40)
        for (uint32_t m : s.masks)
            extra.u32(m);
    for (uint32_t c : s.palette) {
        extra.u8(c).u8(c >> 8).u8(c >> 16);
        if (!os2)
            extra.u8(0);
    }
    extra.zeros(s.gap);
    uint32_t offset = uint32_t(14 + info.size() + extra.size());
    Bytes f;
    f.u8('B').u8('M').u32(uint32_t(offset + s.pixels.size())).u32(0);
    f.u32(s.zeroOffset ? 0 : offset).raw(info.v).raw(extra.v).raw(s.pixels);
    return f.v;
}

struct BmpRead : ::testing::Test {
    kvtest::TempDir dir;
    kvtest::TestImage img;
    std::string Write(const std::vector<uint8_t> &bytes, const std::string &name = "t.bmp") {
        std::string p = dir.file(name);
        kvtest::WriteFileBytes(p, bytes);
        return p;
    }
    int Read(const std::vector<uint8_t> &bytes, int flags = IMG_LOAD, int mode = 0) {
        return ReadBmpFile(Write(bytes).c_str(), img.get(), flags, mode, 0, 0);
    }
    std::vector<uint8_t> Row(int32_t r, int32_t n) { return kvtest::StoredRow(img.get(), r, n); }
};

// Four 8-bit pixels per row, rows bottom first in the file.
const std::vector<uint8_t> kRows8 = {1, 2, 3, 4, 5, 6, 7, 8};

TEST_F(BmpRead, OneBitFileKeepsItsPaletteAndPutsTheLastFileRowFirst) {
    BmpSpec s;
    s.bits = 1;
    s.width = 3;
    s.palette = {0x102030, 0xA0B0C0};
    s.pixels = {0xA0, 0, 0, 0, 0x40, 0, 0, 0}; // bottom row 101, top row 010
    ASSERT_EQ(Read(BuildBmp(s)), IMG_OK);
    EXPECT_EQ(img->bitsPerPixel, 1);
    EXPECT_EQ(img->colorCount, 2);
    EXPECT_EQ(img->rowOrigin, 2);
    EXPECT_EQ(img->fileType, FILE_BMP);
    EXPECT_EQ(img->fileName, "t.bmp");
    EXPECT_EQ(img->palette[1].red, 0xA0);
    EXPECT_EQ(img->palette[1].blue, 0xC0);
    EXPECT_EQ(Row(0, 1)[0], 0x40);
    EXPECT_EQ(Row(1, 1)[0], 0xA0);
}

// Every header layout puts the same picture and palette in the image: palette at 14 + header
// size, pixels at the pixel-data offset.
TEST_F(BmpRead, EveryHeaderLayoutGivesTheSamePicture) {
    struct Case {
        uint32_t headerSize;
        size_t gap;
        uint32_t colorsUsed;
        bool zeroOffset;
    };
    const Case cases[] = {{40, 0, 0, false}, {40, 6, 0, false},  {52, 0, 0, false},
                          {56, 0, 0, false}, {108, 2, 0, false}, {124, 0, 0, false},
                          {64, 0, 0, false}, {16, 0, 0, false},  {40, 0, 9, false},
                          {40, 0, 0, true},  {12, 0, 0, false},  {12, 4, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("header " + std::to_string(c.headerSize) + " gap " + std::to_string(c.gap));
        BmpSpec s;
        s.headerSize = c.headerSize;
        s.colorsUsed = c.colorsUsed;
        s.zeroOffset = c.zeroOffset;
        s.gap = c.gap;
        s.palette.resize(c.colorsUsed ? c.colorsUsed : 256);
        for (size_t i = 0; i < s.palette.size(); ++i)
            s.palette[i] = uint32_t(i * 0x010203);
        s.pixels = kRows8;
        ASSERT_EQ(Read(BuildBmp(s)), IMG_OK);
        EXPECT_EQ(Row(0, 4), std::vector<uint8_t>({5, 6, 7, 8}));
        EXPECT_EQ(Row(1, 4), std::vector<uint8_t>({1, 2, 3, 4}));
        EXPECT_EQ(img->palette[8].red, 8);
        EXPECT_EQ(img->palette[8].green, 16);
        EXPECT_EQ(img->palette[8].blue, 24);
        EXPECT_EQ(img->palette[8].reserved, 0);
        if (c.colorsUsed) {
            EXPECT_EQ(img->palette[9].red, 0) << "entries past the colour count are not read";
        }
        ImageFree(img.get());
    }
}

TEST_F(BmpRead, NegativeHeightStoresRowsTopDown) {
    BmpSpec s;
    s.height = -2;
    s.palette.assign(256, 0);
    s.pixels = kRows8;
    ASSERT_EQ(Read(BuildBmp(s)), IMG_OK);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(Row(0, 4), std::vector<uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(Row(1, 4), std::vector<uint8_t>({5, 6, 7, 8}));
}

// Run-length data with every escape: runs, literal stretches with their padding, deltas, end of
// line and end of bitmap (rows after it stay 0).
TEST_F(BmpRead, RunLengthEscapesDecode) {
    struct Case {
        int bits;
        std::vector<uint8_t> data;
        std::vector<std::vector<uint8_t>> topDownRows; // packed pixels, top row first
    };
    const Case cases[] = {
        // RLE8, 5 x 4: row 0 (bottom) run of 3 x 7 + literal 1 2 (padded? n=3 needs a pad);
        {8,
         {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, // bottom: 7 7 7 1 2 (literal of 3, the third past width)
          0, 2, 1, 1,                   // delta right 1, up 1: the next row is blank
          2, 9, 0, 0,                   // third row from the bottom: starts at column 1
          0, 1},                        // end of bitmap: the top row stays 0
         {{0, 0, 0, 0, 0}, {0, 9, 9, 0, 0}, {0, 0, 0, 0, 0}, {7, 7, 7, 1, 2}}},
        // RLE4, 5 x 2: run of 5 alternating nibbles, then literal of 3 nibbles padded to 2 bytes.
        {4, {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0}, {{0x34, 0x50, 0x00}, {0x12, 0x12, 0x10}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        BmpSpec s;
        s.bits = c.bits;
        s.width = 5;
        s.height = int32_t(c.topDownRows.size());
        s.compression = c.bits == 8 ? 1 : 2;
        s.palette.assign(size_t(1) << c.bits, 0);
        s.pixels = c.data;
        ASSERT_EQ(Read(BuildBmp(s)), IMG_OK);
        for (size_t r = 0; r < c.topDownRows.size(); ++r)
            EXPECT_EQ(Row(int32_t(r), int32_t(c.topDownRows[r].size())), c.topDownRows[r])
                << "row " << r;
        ImageFree(img.get());
    }
}

TEST_F(BmpRead, RunLengthDataThatEndsEarlyFailsAndFreesTheImage) {
    BmpSpec s;
    s.compression = 1;
    s.palette.assign(256, 0);
    s.pixels = {4, 1, 0, 0, 2, 5}; // the second row never ends
    EXPECT_EQ(Read(BuildBmp(s)), IMG_ERR_READ);
    EXPECT_EQ(img->flags & (IMG_MEMORY | IMG_SWAPFILE), 0);
}

// 16- and 32-bit files: plain 5-5-5 stays a 16-bit image, every other layout becomes 24 bits
// with each channel scaled to 8 bits.
TEST_F(BmpRead, SixteenAndThirtyTwoBitLayouts) {
    struct Case {
        const char *name;
        int bits;
        uint32_t compression;
        uint32_t headerSize;
        std::vector<uint32_t> masks;
        std::vector<uint8_t> pixel; // one pixel as stored
        int imageBits;
        std::vector<uint8_t> expect; // the image's pixel bytes
    };
    const Case cases[] = {
        {"plain 16", 16, 0, 40, {}, {0x1F, 0x7C}, 16, {0x1F, 0x7C}},
        {"5-5-5 fields", 16, 3, 40, {0x7C00, 0x3E0, 0x1F}, {0x21, 0x04}, 16, {0x21, 0x04}},
        // 5-6-5: red 31 -> 255, green 32 of 63 -> 130, blue 1 of 31 -> 8.
        {"5-6-5", 16, 3, 40, {0xF800, 0x7E0, 0x1F}, {0x01, 0xFC}, 24, {8, 130, 255}},
        {"5-5-5 with alpha",
         16,
         3,
         56,
         {0x7C00, 0x3E0, 0x1F, 0x8000},
         {0x1F, 0x80},
         24,
         {255, 0, 0}},
        {"plain 32", 32, 0, 40, {}, {10, 20, 30, 40}, 24, {10, 20, 30}},
        // 10-10-10: blue 1023 -> 255, green 512 -> 128, red 0.
        {"10-10-10 in V5",
         32,
         3,
         124,
         {0x3FF00000, 0xFFC00, 0x3FF},
         {0xFF, 0x03, 0x08, 0x00},
         24,
         {255, 128, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.bits = c.bits;
        s.width = 1;
        s.height = 1;
        s.compression = c.compression;
        s.headerSize = c.headerSize;
        s.masks = c.masks;
        s.pixels = c.pixel;
        s.pixels.resize(4, 0);
        ASSERT_EQ(Read(BuildBmp(s)), IMG_OK);
        EXPECT_EQ(img->bitsPerPixel, c.imageBits);
        EXPECT_EQ(img->colorOrder, 1);
        EXPECT_EQ(Row(0, int32_t(c.expect.size())), c.expect);
        ImageFree(img.get());
    }
}

TEST_F(BmpRead, TruncatedPixelDataLoadsWithBlackRows) {
    BmpSpec s;
    s.palette.assign(256, 0);
    s.pixels = {1, 2, 3, 4, 5, 6}; // the top row is cut after two pixels
    ASSERT_EQ(Read(BuildBmp(s)), IMG_OK);
    EXPECT_EQ(Row(0, 4), std::vector<uint8_t>({5, 6, 0, 0}));
    EXPECT_EQ(Row(1, 4), std::vector<uint8_t>({1, 2, 3, 4}));
}

TEST_F(BmpRead, Refusals) {
    BmpSpec good;
    good.palette.assign(256, 0);
    good.pixels = kRows8;
    auto with = [&](auto change) {
        BmpSpec s = good;
        change(s);
        return BuildBmp(s);
    };
    std::vector<uint8_t> notBm = BuildBmp(good);
    notBm[0] = 'X';
    std::vector<uint8_t> cutPalette = BuildBmp(good);
    cutPalette.resize(14 + 40 + 100);
    kvtest::ExpectRefusals(
        ReadBmpFile,
        {
            {"not BM", notBm, IMG_ERR_FORMAT},
            {"palette cut short", cutPalette, IMG_ERR_READ},
            {"3 bits", with([](BmpSpec &s) { s.bits = 3; }), IMG_ERR_TYPE},
            {"JPEG data", with([](BmpSpec &s) { s.compression = 4; }), IMG_ERR_TYPE},
            {"RLE8 at 4 bits", with([](BmpSpec &s) { s.compression = 1, s.bits = 4; }),
             IMG_ERR_TYPE},
            {"top-down RLE", with([](BmpSpec &s) { s.compression = 1, s.height = -2; }),
             IMG_ERR_FORMAT},
            {"width 0", with([](BmpSpec &s) { s.width = 0; }), IMG_ERR_FORMAT},
            {"header size 8", with([](BmpSpec &s) { s.headerSize = 8; }), IMG_ERR_FORMAT},
            {"no masks set", with([](BmpSpec &s) {
                 s.bits = 16, s.compression = 3, s.palette = {}, s.masks = {0, 0, 0};
             }),
             IMG_ERR_FORMAT},
            // 60000 x 60000 pixels claimed by a file of a few hundred bytes.
            {"huge claim", with([](BmpSpec &s) { s.width = 60000, s.height = 60000; }),
             IMG_ERR_READ},
        },
        dir);
}

TEST_F(BmpRead, WithoutTheLoadFlagOnlyTheDescriptorIsFilled) {
    BmpSpec s;
    s.palette.assign(256, 0x123456);
    s.pixels = kRows8;
    ASSERT_EQ(ReadBmpFile(Write(BuildBmp(s)).c_str(), img.get(), 0, 0, 5, 7), IMG_OK);
    EXPECT_EQ(img->width, 4);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(img->originX, 5);
    EXPECT_EQ(img->originY, 7);
    EXPECT_EQ(img->palette[3].red, 0x12);
    EXPECT_EQ(img->flags & (IMG_MEMORY | IMG_SWAPFILE | IMG_DIRECT), 0);
}

TEST_F(BmpRead, DirectAccessServesFileRowsOfDeepFilesOnly) {
    BmpSpec s;
    s.bits = 24;
    s.width = 2;
    s.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    int before = kvtest::OpenFileCount();
    ASSERT_EQ(Read(BuildBmp(s), IMG_LOAD, IMG_MODE_DIRECT), IMG_OK);
    EXPECT_TRUE(img->flags & IMG_DIRECT);
    EXPECT_EQ(img->sourceRowBytes, 8);
    // Rows of a direct image come in file order: row 0 is the file's first (bottom) row.
    EXPECT_EQ(Row(0, 6), std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Row(1, 6), std::vector<uint8_t>({7, 8, 9, 10, 11, 12}));
    ImageFree(img.get());
    EXPECT_EQ(kvtest::OpenFileCount(), before);

    BmpSpec p;
    p.palette.assign(256, 0);
    p.pixels = kRows8;
    EXPECT_EQ(Read(BuildBmp(p), IMG_LOAD, IMG_MODE_DIRECT), IMG_ERR_DIRECT);
    EXPECT_EQ(img->flags & IMG_DIRECT, 0);
    EXPECT_EQ(kvtest::OpenFileCount(), before);
}

} // namespace
