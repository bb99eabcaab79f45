// The TGA reader, run-length decoder and writer on hand-made files.
#include <gtest/gtest.h>

#include "formats/bmp_test_image.h"
#include "formats/formats.h"

using namespace kivo;
using kvtest::Bytes;

namespace {

// A TGA file built field by field.
struct TgaSpec {
    int idLength = 0;
    int mapType = 0;
    int imageType = 2;
    int firstIndex = 0;
    int mapLength = 0;
    int entrySize = 0;
    int x = 0, y = 0;
    int width = 2, height = 2;
    int depth = 24;
    // Bit 0x20 says the rows are stored top first and bit 0x10 says the pixels of each row run
    // from right to left; 0 is the bottom left origin.
    int descriptor = 0;
    std::vector<uint8_t> map;    // the colour map as stored
    std::vector<uint8_t> pixels; // the pixel data as stored
};

// Writes the 18 header bytes, then the image ID, the colour map and the pixels. Nothing checks the
// header against the vectors, so a test can claim more data than it stores, such as a mapLength of
// 200 with only 15 map bytes behind it.
std::vector<uint8_t> BuildTga(const TgaSpec &s) {
    Bytes b;
    b.u8(uint32_t(s.idLength)).u8(uint32_t(s.mapType)).u8(uint32_t(s.imageType));
    b.u16(uint32_t(s.firstIndex)).u16(uint32_t(s.mapLength)).u8(uint32_t(s.entrySize));
    b.u16(uint32_t(s.x)).u16(uint32_t(s.y)).u16(uint32_t(s.width)).u16(uint32_t(s.height));
    b.u8(uint32_t(s.depth)).u8(uint32_t(s.descriptor));
    for (int i = 0; i < s.idLength; ++i)
        b.u8('i');
    return b.raw(s.map).raw(s.pixels).v;
}

struct Tga : ::testing::Test {
    kvtest::TempDir dir;
    kvtest::TestImage img;
    std::string path = dir.file("t.tga");
    // Each call overwrites the same file and reads it into the shared img, so a test that reads
    // again after a success calls ImageFree first. x and y are the origin the caller asks for,
    // with 0, 0 meaning none.
    int Read(const std::vector<uint8_t> &bytes, int flags = IMG_LOAD, int mode = 0, int x = 0,
             int y = 0) {
        kvtest::WriteFileBytes(path, bytes);
        return ReadTgaFile(path.c_str(), img.get(), flags, mode, x, y);
    }
    // r counts rows as they are stored, not from the top of the picture, and n is a number of
    // bytes: two 24-bit pixels need n = 6.
    std::vector<uint8_t> Row(int32_t r, int32_t n) { return kvtest::StoredRow(img.get(), r, n); }
};

// A colour-mapped 2 x 2 picture: file rows {1, 2} then {3, 4}.
TgaSpec Mapped(int descriptor) {
    TgaSpec s;
    s.mapType = 1;
    s.imageType = 1;
    s.mapLength = 5;
    s.entrySize = 24;
    s.depth = 8;
    s.descriptor = descriptor;
    // Entry i is stored as blue 10 i, green 10 i + 1, red 10 i + 2, so a wrong entry and swapped
    // channels both show up in the values.
    for (int i = 0; i < 5; ++i)
        s.map.insert(s.map.end(), {uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2)});
    s.pixels = {1, 2, 3, 4};
    return s;
}

TEST_F(Tga, DescriptorBitsGiveTheRowOriginAndBothFilesShowAlike) {
    ASSERT_EQ(Read(BuildTga(Mapped(0x20))), IMG_OK);
    EXPECT_EQ(img->rowOrigin, 2);
    EXPECT_EQ(Row(0, 2), std::vector<uint8_t>({1, 2}));
    // Entry 3 is stored as 30, 31, 32, which puts blue at 30 and red at 32.
    EXPECT_EQ(img->palette[3].blue, 30);
    EXPECT_EQ(img->palette[3].red, 32);
    EXPECT_EQ(img->colorCount, 5);
    EXPECT_EQ(img->colorOrder, 0);
    // The picture is copied out here because the ImageFree below gives up img before the second
    // file is read into it.
    kvtest::Rgb top = kvtest::ImageToRgb(img.get());
    ImageFree(img.get());

    TgaSpec flipped = Mapped(0);
    // With descriptor 0 the bottom row comes first in the file, so the two rows trade places to
    // describe the same picture.
    flipped.pixels = {3, 4, 1, 2};
    ASSERT_EQ(Read(BuildTga(flipped)), IMG_OK);
    EXPECT_EQ(img->rowOrigin, 0);
    // The reader keeps the rows in file order and records the direction in rowOrigin. Row 0 is
    // therefore the bottom row 3 4, and only the conversion to RGB turns the picture upright.
    EXPECT_EQ(Row(0, 2), std::vector<uint8_t>({3, 4}));
    EXPECT_EQ(kvtest::FirstDifference(top, kvtest::ImageToRgb(img.get())), -1);
}

// The four origins of one 3 x 2 picture (top row 1 2 3, bottom row 4 5 6), plain and
// run-length coded: each file stores the rows and pixels in its own order, all show alike.
TEST_F(Tga, AllFourOriginsShowThePicture) {
    struct Case {
        const char *name;
        int descriptor;
        std::vector<uint8_t> stored; // pixel indexes in file order
    } cases[] = {
        {"bottom left", 0x00, {4, 5, 6, 1, 2, 3}},
        {"bottom right", 0x10, {6, 5, 4, 3, 2, 1}},
        {"top left", 0x20, {1, 2, 3, 4, 5, 6}},
        {"top right", 0x30, {3, 2, 1, 6, 5, 4}},
    };
    for (const Case &c : cases) {
        for (bool runLength : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (runLength ? " run-length" : ""));
            TgaSpec s = Mapped(c.descriptor);
            // The pixels use indexes 1 to 6, so the five entries of Mapped are too few; seven
            // cover index 6 as well.
            s.mapLength = 7;
            s.map.resize(7 * 3);
            for (int i = 0; i < 7 * 3; ++i)
                s.map[size_t(i)] = uint8_t(30 * (i / 3) + i % 3);
            s.width = 3;
            s.pixels = c.stored;
            if (runLength) { // one raw packet of 2 pixels, then a run of 1 and a raw of 3
                s.imageType = 9;
                // A count byte below 0x80 starts a raw packet and one from 0x80 up starts a run,
                // both holding the low seven bits plus one pixels. So 0x01 is 2 raw pixels, 0x80 a
                // run of 1 and 0x02 is 3 raw pixels: 2 + 1 + 3 = 6.
                const auto &p = c.stored;
                s.pixels = {0x01, p[0], p[1], 0x80, p[2], 0x02, p[3], p[4], p[5]};
            }
            ASSERT_EQ(Read(BuildTga(s)), IMG_OK);
            // Only bit 0x20 decides rowOrigin. The right-to-left order of bit 0x10 has no value of
            // its own here, so it has to be undone in the pixels for the check below to hold.
            EXPECT_EQ(img->rowOrigin, c.descriptor & 0x20 ? 2 : 0);
            const kvtest::Rgb pic = kvtest::ImageToRgb(img.get());
            // Pixel i of the upright picture has index i + 1: the top left pixel has index 1 and
            // red 32, the bottom right one index 6 and red 182.
            for (int i = 0; i < 6; ++i) // index k has red 30 k + 2
                EXPECT_EQ(pic.at(i % 3, i / 3)[0], 30 * (i + 1) + 2) << "pixel " << i;
            ImageFree(img.get());
        }
    }
    // Direct reads would deliver the rows backwards: refused, so callers read normally.
    EXPECT_EQ(Read(BuildTga(Mapped(0x10)), IMG_LOAD, IMG_MODE_DIRECT), IMG_ERR_DIRECT);
}

TEST_F(Tga, OriginComesFromTheHeaderOnlyWhenTheCallerGivesNone) {
    TgaSpec s = Mapped(0);
    s.x = 30;
    s.y = 40;
    ASSERT_EQ(Read(BuildTga(s)), IMG_OK);
    EXPECT_EQ(img->originX, 30);
    EXPECT_EQ(img->originY, 40);
    ImageFree(img.get());
    // The caller's 5, 7 wins over the 30, 40 that are still in the header.
    ASSERT_EQ(Read(BuildTga(s), IMG_LOAD, 0, 5, 7), IMG_OK);
    EXPECT_EQ(img->originX, 5);
    EXPECT_EQ(img->originY, 7);
}

TEST_F(Tga, RunPacketsContinueAcrossRows) {
    TgaSpec s;
    s.imageType = 11; // grey, run-length
    s.depth = 8;
    s.width = 150;
    s.height = 2;
    // The low seven bits plus one give the lengths: 0xFF is 127 + 1 and 0xC7 is 71 + 1. Row 0
    // takes 150 of the 200 equal pixels, so the second run goes on for 50 pixels into row 1.
    s.pixels = {0xFF, 9, 0xC7, 9, 0x7F}; // 128 + 72 = 200 pixels of 9, then a raw packet of 128
    for (int i = 0; i < 100; ++i)
        s.pixels.push_back(uint8_t(i)); // only 100 of the 128 raw pixels are in the file
    ASSERT_EQ(Read(BuildTga(s)), IMG_OK);
    EXPECT_EQ(img->palette[77].green, 77) << "grey images get the grey ramp";
    EXPECT_EQ(img->colorCount, 256);
    std::vector<uint8_t> r0 = Row(0, 150), r1 = Row(1, 150);
    EXPECT_EQ(r0, std::vector<uint8_t>(150, 9));
    EXPECT_EQ(std::vector<uint8_t>(r1.begin(), r1.begin() + 50), std::vector<uint8_t>(50, 9));
    // Column 50 is the first raw pixel, and the 100 stored ones end exactly at column 149. The 28
    // more that the packet promises lie beyond the picture, so the read still succeeds.
    EXPECT_EQ(r1[50], 0);
    EXPECT_EQ(r1[149], 99);
    // A copy cut inside the raw packet: the rest of the picture is black.
    s.pixels.resize(5 + 40);
    ImageFree(img.get());
    ASSERT_EQ(Read(BuildTga(s)), IMG_OK);
    r1 = Row(1, 150);
    // The cut leaves the 5 packet bytes and 40 raw pixels, 0 to 39. They fill columns 50 to 89,
    // and the last 60 columns must be zero.
    EXPECT_EQ(r1[89], 39);
    EXPECT_EQ(std::vector<uint8_t>(r1.begin() + 90, r1.end()), std::vector<uint8_t>(60, 0));
}

// Pixel depths and colour-map entry sizes.
TEST_F(Tga, DepthsAndColourMaps) {
    struct Case {
        const char *name;
        TgaSpec spec;
        int bits;
        std::vector<uint8_t> row0;
        PaletteEntry entry2; // palette entry 2 when colour-mapped
    };
    TgaSpec t16;
    t16.depth = 16;
    t16.width = 1;
    t16.height = 1;
    t16.pixels = {0x1F, 0x7C};
    // Same two pixel bytes as t16: a depth of 15 still takes a whole 16-bit word per pixel, and
    // the image reports 16 bits.
    TgaSpec t15 = t16;
    t15.depth = 15;
    TgaSpec t32;
    t32.depth = 32;
    t32.width = 1;
    t32.height = 1;
    t32.pixels = {1, 2, 3, 4};
    TgaSpec rle24;
    rle24.imageType = 10;
    rle24.width = 3;
    rle24.height = 1;
    // 0x81 repeats the whole three-byte pixel 1 2 3 twice and 0x00 introduces one raw pixel, 4 5
    // 6. A run that repeated single bytes would give a different row.
    rle24.pixels = {0x81, 1, 2, 3, 0x00, 4, 5, 6};
    // 16-bit map entries: 5-5-5 words, blue in the low bits; entries start at index 2.
    TgaSpec map16 = Mapped(0x20);
    // firstIndex 2 makes the first stored entry palette entry 2. Its word 0x001F has all five blue
    // bits set, and 31 must widen to 255, not to 248.
    map16.entrySize = 16;
    map16.firstIndex = 2;
    map16.mapLength = 2;
    map16.map = {0x1F, 0x00, 0x00, 0x7C}; // entry 2 pure blue, entry 3 pure red
    TgaSpec map32 = Mapped(0x20);
    map32.entrySize = 32;
    map32.mapLength = 3;
    // Four bytes per entry, so entry 2 is 11, 12, 13 with 99 as its fourth byte. That byte must
    // not reach the palette, where reserved stays 0.
    map32.map = {0, 0, 0, 0, 0, 0, 0, 0, 11, 12, 13, 99};
    const Case cases[] = {
        {"16 bits", t16, 16, {0x1F, 0x7C}, {}},
        {"depth 15 reads as 16", t15, 16, {0x1F, 0x7C}, {}},
        {"32 bits", t32, 32, {1, 2, 3, 4}, {}},
        {"run-length 24", rle24, 24, {1, 2, 3, 1, 2, 3, 4, 5, 6}, {}},
        {"16-bit map", map16, 8, {1, 2}, {255, 0, 0, 0}},
        {"32-bit map", map32, 8, {1, 2}, {11, 12, 13, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Read(BuildTga(c.spec)), IMG_OK);
        EXPECT_EQ(img->bitsPerPixel, c.bits);
        EXPECT_EQ(Row(0, int32_t(c.row0.size())), c.row0);
        if (c.bits == 8) {
            const PaletteEntry &e = img->palette[2];
            EXPECT_EQ(e.blue, c.entry2.blue);
            EXPECT_EQ(e.green, c.entry2.green);
            EXPECT_EQ(e.red, c.entry2.red);
            EXPECT_EQ(e.reserved, 0);
        } else {
            EXPECT_EQ(img->colorOrder, 1);
        }
        ImageFree(img.get());
    }
}

TEST_F(Tga, Refusals) {
    // Starts from a file that is valid apart from the given change, so that a refusal can be put
    // down to that change.
    auto with = [](auto change) {
        TgaSpec s = Mapped(0);
        change(s);
        return BuildTga(s);
    };
    std::vector<uint8_t> shortHeader = BuildTga(Mapped(0));
    // One byte less than the 18-byte header.
    shortHeader.resize(17);
    kvtest::ExpectRefusals(
        ReadTgaFile,
        {
            {"short header", shortHeader, IMG_ERR_READ},
            {"image type 4", with([](TgaSpec &s) { s.imageType = 4; }), IMG_ERR_TGATYPE},
            {"image type 0 (no image)", with([](TgaSpec &s) { s.imageType = 0; }), IMG_ERR_TGATYPE},
            {"grey at 16 bits",
             with([](TgaSpec &s) { s.imageType = 3, s.mapType = 0, s.map = {}, s.depth = 16; }),
             IMG_ERR_TYPE},
            {"true colour at 4 bits",
             with([](TgaSpec &s) { s.imageType = 2, s.mapType = 0, s.map = {}, s.depth = 4; }),
             IMG_ERR_TYPE},
            {"map type 2", with([](TgaSpec &s) { s.mapType = 2; }), IMG_ERR_FORMAT},
            {"mapped without a map", with([](TgaSpec &s) { s.mapType = 0; }), IMG_ERR_FORMAT},
            {"mapped at 16 bits", with([](TgaSpec &s) { s.depth = 16; }), IMG_ERR_TYPE},
            {"image ID cut short",
             with([](TgaSpec &s) { s.idLength = 200, s.map = {}, s.pixels = {}; }), IMG_ERR_READ},
            {"map cut short", with([](TgaSpec &s) { s.mapLength = 200, s.pixels = {}; }),
             IMG_ERR_READ},
            {"huge claim", with([](TgaSpec &s) {
                 // The header claims 65535 x 65535 pixels of 4 bytes, about 17 GB, while the file
                 // holds only the four pixel bytes left over from Mapped.
                 s.imageType = 2, s.mapType = 0, s.depth = 32, s.map = {}, s.width = 65535,
                 s.height = 65535;
             }),
             IMG_ERR_READ},
        },
        dir);
}

TEST_F(Tga, DirectAccessForPlainFilesOnly) {
    TgaSpec s;
    s.width = 2;
    s.height = 2;
    s.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Counted before the first read, so the check at the end covers both ways out: ImageFree must
    // close the file behind a direct image, and a refused read must leave none open.
    int before = kvtest::OpenFileCount();
    ASSERT_EQ(Read(BuildTga(s), IMG_LOAD, IMG_MODE_DIRECT), IMG_OK);
    EXPECT_TRUE(img->flags & IMG_DIRECT);
    EXPECT_EQ(Row(1, 6), std::vector<uint8_t>({7, 8, 9, 10, 11, 12}));
    ImageFree(img.get());
    s.imageType = 10;
    // One run of 0x03 + 1 = 4 pixels fills the 2 x 2 picture, so the file is complete and is
    // refused for its coding alone.
    s.pixels = {0x83, 1, 2, 3};
    EXPECT_EQ(Read(BuildTga(s), IMG_LOAD, IMG_MODE_DIRECT), IMG_ERR_DIRECT);
    EXPECT_EQ(kvtest::OpenFileCount(), before);
}

// Writing: header, colour map, conversions and row order.
TEST_F(Tga, WriterConvertsEachDepth) {
    kvtest::TestImage pal;
    kvtest::MakeImage(pal.get(), 2, 1, 8, {{0, 1}});
    pal->palette[0] = PaletteEntry{255, 0, 0, 0}; // pure blue
    // PaletteEntry lists blue, green, red. As 16 bits this entry keeps the top five bits of each,
    // 1, 2 and 31: 31 * 1024 + 2 * 32 + 1 = 0x7C41, stored low byte first as 41 7C.
    pal->palette[1] = PaletteEntry{8, 16, 248, 0};
    kvtest::TestImage deep;
    kvtest::MakeImage(deep.get(), 1, 1, 32, {{10, 20, 30, 40}}, 2, 0); // red 10, blue 30
    struct Case {
        const char *name;
        ImageDesc *src;
        int bits;
        std::vector<uint8_t> pixels; // the file's pixel bytes
    };
    const Case cases[] = {
        {"8 as 16", pal.get(), 16, {0x1F, 0x00, 0x41, 0x7C}},
        {"8 as 24", pal.get(), 24, {255, 0, 0, 8, 16, 248}},
        {"8 as 8", pal.get(), 8, {0, 1}},
        {"8 as 32", pal.get(), 32, {255, 0, 0, 255, 8, 16, 248, 255}}, // opaque
        {"32 as 32", deep.get(), 32, {30, 20, 10, 40}},                // its own fourth byte
        {"32 as 24", deep.get(), 24, {30, 20, 10}},
        {"32 as 16", deep.get(), 16, {0x43, 0x04}}, // red 1, green 2, blue 3 in 5 bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WriteTgaFile(path.c_str(), c.src, c.bits), IMG_OK);
        std::vector<uint8_t> f = kvtest::ReadFileBytes(path);
        // The pixels follow the 18-byte header, and at 8 bits also a map of 256 entries of 3
        // bytes. The exact size check below rules out row padding and any trailer.
        size_t start = 18 + (c.bits == 8 ? 768 : 0);
        ASSERT_EQ(f.size(), start + c.pixels.size());
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + start, f.end()), c.pixels);
        EXPECT_EQ(f[2], c.bits == 8 ? 1 : 2);
        EXPECT_EQ(f[16], c.bits);
        EXPECT_EQ(f[17], 0);
        if (c.bits == 8) {
            // The map begins at byte 18, so entry 1 takes bytes 21 to 23, in the order blue,
            // green, red.
            EXPECT_EQ(std::vector<uint8_t>(f.begin() + 21, f.begin() + 24),
                      std::vector<uint8_t>({8, 16, 248}));
        }
    }
    // Depth 15 can be read but not written.
    EXPECT_EQ(WriteTgaFile(path.c_str(), pal.get(), 15), IMG_ERR_TYPE);
    EXPECT_EQ(WriteTgaFile(dir.file("no/dir.tga").c_str(), pal.get(), 8), IMG_ERR_CREATE);
}

TEST_F(Tga, WrittenFilesReadBackWithTheSamePicture) {
    for (uint8_t origin : {uint8_t(0), uint8_t(2)}) {
        for (int bits : {24, 32}) {
            SCOPED_TRACE(::testing::Message() << "origin " << int(origin) << " bits " << bits);
            kvtest::TestImage src, back;
            kvtest::MakeTestPicture24(src.get(), 9, 4, origin, 0, 24);
            ASSERT_EQ(WriteTgaFile(path.c_str(), src.get(), bits), IMG_OK);
            ASSERT_EQ(ReadTgaFile(path.c_str(), back.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
            // The written file is bottom-up whatever the source, so a source with origin 2 must
            // have its rows turned over on the way out. Comparing stored rows would miss the
            // point; the upright pictures are compared instead.
            EXPECT_EQ(back->rowOrigin, 0);
            EXPECT_EQ(kvtest::FirstDifference(kvtest::ImageToRgb(src.get()),
                                              kvtest::ImageToRgb(back.get())),
                      -1);
        }
    }
}

} // namespace
