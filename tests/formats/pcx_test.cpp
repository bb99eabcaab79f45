// The PCX run-length coder, reader and writer on hand-made files.
#include <gtest/gtest.h>

#include "formats/bmp_test_image.h"
#include "formats/formats.h"
#include "formats/pcx_rle.h"

using namespace kivo;
using kvtest::Bytes;

namespace {

TEST(PcxRle, EncodeLine) {
    struct Case {
        const char *name;
        std::vector<uint8_t> line;
        std::vector<uint8_t> code;
    };
    std::vector<uint8_t> v64(64, 5), v64hi(64, 200);
    const Case cases[] = {
        {"64 equal bytes: runs of 63 and 1", v64, {192 | 63, 5, 5}},
        {"64 equal high bytes", v64hi, {192 | 63, 200, 193, 200}},
        {"a single 200", {200, 1}, {193, 200, 1}},
        {"literals and a run", {1, 2, 2, 2, 3, 3}, {1, 195, 2, 194, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(2 * c.line.size());
        int32_t n = RleEncodeLine(c.line.data(), out.data(), int32_t(c.line.size()));
        out.resize(size_t(n));
        EXPECT_EQ(out, c.code);
    }
}

TEST(PcxRle, ReadLineCarriesRunsAcrossLinesAndStopsAtTheEnd) {
    kvtest::TempDir dir;
    std::string p = dir.file("rle");
    kvtest::WriteFileBytes(p, {192 | 5, 7, 1, 2, 192 | 10, 9});
    host::File f;
    ASSERT_TRUE(f.Open(p, host::FILE_READ));
    ASSERT_EQ(RleReadStart(), 1);
    std::vector<uint8_t> a(4), b(4), c(8, 0xEE);
    EXPECT_EQ(RleReadLine(a.data(), &f, 4), 4);
    EXPECT_EQ(RleReadLine(b.data(), &f, 4), 4);
    EXPECT_EQ(RleReadLine(c.data(), &f, 8), 8);
    EXPECT_EQ(RleReadLine(c.data(), &f, 8), 1); // the file ends: the rest is cleared
    RleReadEnd();
    EXPECT_EQ(a, std::vector<uint8_t>({7, 7, 7, 7}));
    EXPECT_EQ(b, std::vector<uint8_t>({7, 1, 2, 9}));
    EXPECT_EQ(c, std::vector<uint8_t>({9, 0, 0, 0, 0, 0, 0, 0}));
}

// A PCX file built field by field; lines are stored literally (bytes below 192).
struct PcxSpec {
    int bits = 8, planes = 1;
    int xmin = 0, ymin = 0, xmax = 3, ymax = 1;
    int lineBytes = 4;
    std::vector<uint8_t> headerPalette; // up to 48 bytes, red, green, blue
    std::vector<uint8_t> data;          // encoded lines
    bool palette256 = true;             // append the 256-colour palette (for 8 bits)
    uint8_t paletteMark = 12;
};

std::vector<uint8_t> BuildPcx(const PcxSpec &s) {
    Bytes b;
    b.u8(10).u8(5).u8(1).u8(uint32_t(s.bits));
    b.u16(uint32_t(s.xmin)).u16(uint32_t(s.ymin)).u16(uint32_t(s.xmax)).u16(uint32_t(s.ymax));
    b.u16(72).u16(72);
    std::vector<uint8_t> pal = s.headerPalette;
    pal.resize(48, 0);
    b.raw(pal).u8(0).u8(uint32_t(s.planes)).u16(uint32_t(s.lineBytes)).u16(1).zeros(58);
    b.raw(s.data);
    if (s.bits == 8 && s.planes == 1 && s.palette256) {
        b.u8(s.paletteMark);
        for (int i = 0; i < 256; ++i)
            b.u8(uint32_t(i)).u8(uint32_t(255 - i)).u8(uint32_t(i / 2));
    }
    return b.v;
}

struct Pcx : ::testing::Test {
    kvtest::TempDir dir;
    kvtest::TestImage img;
    std::string path = dir.file("t.pcx");
    int Read(const std::vector<uint8_t> &bytes, int flags = IMG_LOAD, int mode = 0) {
        kvtest::WriteFileBytes(path, bytes);
        return ReadPcxFile(path.c_str(), img.get(), flags, mode, 0, 0);
    }
    std::vector<uint8_t> Row(int32_t r, int32_t n) { return kvtest::StoredRow(img.get(), r, n); }
};

TEST_F(Pcx, EightBitFileWithItsTrailingPalette) {
    PcxSpec s;
    s.xmin = 2; // width = 5 - 2 + 1 = 4
    s.xmax = 5;
    s.data = {1, 2, 3, 4, 195, 9, 8};
    ASSERT_EQ(Read(BuildPcx(s)), IMG_OK);
    EXPECT_EQ(img->width, 4);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(img->rowOrigin, 2);
    EXPECT_EQ(img->fileType, FILE_PCX);
    EXPECT_EQ(img->colorCount, 256);
    EXPECT_EQ(img->palette[10].red, 10);
    EXPECT_EQ(img->palette[10].green, 245);
    EXPECT_EQ(img->palette[10].blue, 5);
    EXPECT_EQ(Row(0, 4), std::vector<uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(Row(1, 4), std::vector<uint8_t>({9, 9, 9, 8}));
}

TEST_F(Pcx, PaletteRulesAndRefusals) {
    // A monochrome file with an all-zero header palette is black and white.
    PcxSpec mono;
    mono.bits = 1;
    mono.xmax = 7;
    mono.lineBytes = 2;
    mono.data = {0xA5, 0, 0x5A, 0};
    ASSERT_EQ(Read(BuildPcx(mono)), IMG_OK);
    EXPECT_EQ(img->colorCount, 2);
    EXPECT_EQ(img->palette[0].red, 0);
    EXPECT_EQ(img->palette[1].red, 255);
    EXPECT_EQ(img->palette[1].blue, 255);
    EXPECT_EQ(Row(1, 1)[0], 0x5A);
    ImageFree(img.get());

    PcxSpec badMark;
    badMark.data = {1, 2, 3, 4, 5, 6, 7, 8};
    badMark.paletteMark = 11;
    PcxSpec threePlanesOneBit = mono;
    threePlanesOneBit.planes = 5;
    // Window ends below their starts (unsigned words: no negative sizes, no wrap to 16 bits).
    PcxSpec xBackwards;
    xBackwards.xmin = 5;
    xBackwards.xmax = 4;
    PcxSpec yBackwards;
    yBackwards.ymin = 40000;
    yBackwards.ymax = 7000; // as a 16-bit difference: 32537 rows
    PcxSpec oneRowBackwards;
    oneRowBackwards.ymin = 1;
    oneRowBackwards.ymax = 0;
    // One pixel a row, but 4 x 65534 bytes of lines for each of 30000 rows in a tiny file.
    PcxSpec longLines = mono;
    longLines.planes = 4;
    longLines.xmax = 0;
    longLines.ymax = 29999;
    longLines.lineBytes = 65534;
    std::vector<uint8_t> notPcx = BuildPcx(badMark);
    notPcx[0] = 9;
    kvtest::ExpectRefusals(ReadPcxFile,
                           {
                               {"palette mark not 12", BuildPcx(badMark), IMG_ERR_READ},
                               {"not PCX", notPcx, IMG_ERR_FORMAT},
                               {"five planes", BuildPcx(threePlanesOneBit), IMG_ERR_TYPE},
                               {"Xmax below Xmin", BuildPcx(xBackwards), IMG_ERR_FORMAT},
                               {"Ymax far below Ymin", BuildPcx(yBackwards), IMG_ERR_FORMAT},
                               {"Ymax one below Ymin", BuildPcx(oneRowBackwards), IMG_ERR_FORMAT},
                               {"lines no file could fill", BuildPcx(longLines), IMG_ERR_READ},
                           },
                           dir);
}

// Planar files: four 1-bit planes make 4-bit pixels (plane 0 the lowest bit), three 8-bit
// planes make red, green, blue pixels.
TEST_F(Pcx, PlanesCombine) {
    PcxSpec sixteen;
    sixteen.bits = 1;
    sixteen.planes = 4;
    sixteen.xmax = 7;
    sixteen.ymax = 0;
    sixteen.lineBytes = 2;
    // Pixel 0: planes 0 and 3 -> 9; pixel 1: plane 1 -> 2; pixel 7: all planes -> 15.
    sixteen.data = {0x81, 0, 0x41, 0, 0x01, 0, 0x81, 0};
    for (int i = 0; i < 16; ++i)
        sixteen.headerPalette.insert(sixteen.headerPalette.end(), {uint8_t(i * 16), uint8_t(i), 0});
    ASSERT_EQ(Read(BuildPcx(sixteen)), IMG_OK);
    EXPECT_EQ(img->bitsPerPixel, 4);
    EXPECT_EQ(img->colorCount, 16);
    EXPECT_EQ(img->palette[9].red, 144);
    EXPECT_EQ(img->palette[9].green, 9);
    EXPECT_EQ(Row(0, 4), std::vector<uint8_t>({0x92, 0x00, 0x00, 0x0F}));
    ImageFree(img.get());

    PcxSpec rgb;
    rgb.planes = 3;
    rgb.xmax = 1;
    rgb.ymax = 0;
    rgb.lineBytes = 2;
    rgb.data = {10, 11, 20, 21, 30, 31};
    ASSERT_EQ(Read(BuildPcx(rgb)), IMG_OK);
    EXPECT_EQ(img->bitsPerPixel, 24);
    EXPECT_EQ(img->colorOrder, 0);
    EXPECT_EQ(Row(0, 6), std::vector<uint8_t>({10, 20, 30, 11, 21, 31}));
}

// Direct access decodes on demand and gives the same rows as a normal load, in any order.
TEST_F(Pcx, DirectAccessMatchesANormalLoad) {
    kvtest::TestImage src;
    kvtest::MakeTestPicture24(src.get(), 301, 250);
    std::string p = dir.file("big.pcx");
    ASSERT_EQ(WritePcxFile(p.c_str(), src.get(), 8), IMG_OK);
    kvtest::TestImage normal;
    ASSERT_EQ(ReadPcxFile(p.c_str(), normal.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    ASSERT_EQ(ReadPcxFile(p.c_str(), img.get(), IMG_LOAD, IMG_MODE_DIRECT, 0, 0), IMG_OK);
    ASSERT_TRUE(img->flags & IMG_DIRECT);
    const int32_t n = 301;
    for (int32_t r : {0, 249, 120, 121, 3, 248}) {
        SCOPED_TRACE(r);
        std::vector<uint8_t> a(size_t(normal->bytesPerRow));
        ImageLock(normal.get());
        ASSERT_GT(ImageGetRow(normal.get(), a.data(), r, normal->bytesPerRow), 0);
        ImageUnlock(normal.get());
        a.resize(n);
        EXPECT_EQ(Row(r, n), a);
    }
}

// Writing: header fields, palettes and conversions, read back.
TEST_F(Pcx, WriterDepths) {
    kvtest::TestImage img8;
    kvtest::MakeImage(img8.get(), 3, 2, 8, {{0x00, 0x25, 0xFF}, {0x10, 0x11, 0x12}}, 0);
    for (int i = 0; i < 256; ++i)
        img8->palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    // 4-bit output from 8 bits of a grey palette: grey levels 17 x i, each pixel its index / 16.
    ASSERT_EQ(WritePcxFile(path.c_str(), img8.get(), 4), IMG_OK);
    std::vector<uint8_t> f = kvtest::ReadFileBytes(path);
    EXPECT_EQ(f[3], 4);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(f[66], 2); // bytes per line: 2 (3 pixels at 4 bits, even)
    EXPECT_EQ(f[16 + 3 * 15], 255);
    EXPECT_EQ(f[16 + 3 * 2 + 1], 34);
    ASSERT_EQ(ReadPcxFile(path.c_str(), img.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    // rowOrigin 0: image row 1 is the top and is written first.
    EXPECT_EQ(Row(0, 2), std::vector<uint8_t>({0x11, 0x10}));
    EXPECT_EQ(Row(1, 2), std::vector<uint8_t>({0x02, 0xF0}));
    ImageFree(img.get());

    // 8 bits keep the palette in the trailing block.
    ASSERT_EQ(WritePcxFile(path.c_str(), img8.get(), 8), IMG_OK);
    ASSERT_EQ(ReadPcxFile(path.c_str(), img.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    EXPECT_EQ(Row(0, 3), std::vector<uint8_t>({0x10, 0x11, 0x12}));
    EXPECT_EQ(img->palette[0x25].blue, 0x25);
    EXPECT_EQ(img->palette[0x25].red, 0x25);
    ImageFree(img.get());

    // 1 bit: black and white, colours of brightness 128 or more become 1.
    ASSERT_EQ(WritePcxFile(path.c_str(), img8.get(), 1), IMG_OK);
    ASSERT_EQ(ReadPcxFile(path.c_str(), img.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    EXPECT_EQ(img->bitsPerPixel, 1);
    EXPECT_EQ(Row(0, 1)[0] & 0xE0, 0x00);
    EXPECT_EQ(Row(1, 1)[0] & 0xE0, 0x20);
    EXPECT_EQ(img->palette[1].green, 255);

    EXPECT_EQ(WritePcxFile(path.c_str(), img8.get(), 24), IMG_ERR_TYPE);
    EXPECT_EQ(WritePcxFile(dir.file("no/dir.pcx").c_str(), img8.get(), 8), IMG_ERR_CREATE);
}

} // namespace
