// Palettes of KIVO files and the mapping of decoded rows to a palette.
#include <gtest/gtest.h>

#include <set>

#include "compress/compress.h"
#include "compress_fixtures.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

// Checks which KIVO files carry a palette and what it holds, then how decoded rows are mapped to
// one. The file tests compress a source and read the palette back from the raw bytes: 768 of them
// after a 24-byte header, present when byte 5 is 1. An empty vector stands for no palette, also
// when the file is shorter than 792 bytes. The mapping test uses rows made by hand;
// PaletteMapSetup has to come before PaletteMapRows, which is not given the palette itself.
std::vector<uint8_t> StoredPalette(const std::string &kivo) {
    const std::vector<uint8_t> b = kvtest::ReadFileBytes(kivo);
    if (b.size() < 24 + 768 || b[5] != 1)
        return {};
    return std::vector<uint8_t>(b.begin() + 24, b.begin() + 24 + 768);
}

TEST(KivoPalette, ShallowSourceCarriesItsOwnPalette) {
    kvtest::TempDir dir;
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(kvtest::TestPicture(30, 20), 8, &img));
    const std::string pcx = dir.file("s.pcx"), out = dir.file("s.kvo");
    ASSERT_EQ(WritePcxFile(pcx.c_str(), &img, 8), IMG_OK);
    ASSERT_EQ(CompressPcx(pcx.c_str(), out.c_str(), COMP_KIVO, 30, 1), IMG_OK);
    const std::vector<uint8_t> pal = StoredPalette(out);
    // Stops the test on an empty result, which the loop below would index out of range.
    ASSERT_EQ(pal.size(), 768u);
    for (int i = 0; i < 256; ++i) {
        // Entries are stored as red, green, blue, so entry 2 lies at bytes 6, 7 and 8.
        ASSERT_EQ(pal[3 * i], img.palette[i].red) << i;
        ASSERT_EQ(pal[3 * i + 1], img.palette[i].green) << i;
        ASSERT_EQ(pal[3 * i + 2], img.palette[i].blue) << i;
    }
    ImageFree(&img);
    // Palette choice 2, or a type other than KIVO: no palette.
    ASSERT_EQ(CompressPcx(pcx.c_str(), out.c_str(), COMP_KIVO, 30, 2), IMG_OK);
    // The output name is reused, so this also shows that the earlier file and its palette were
    // replaced.
    EXPECT_TRUE(StoredPalette(out).empty());
}

TEST(KivoPalette, DeepSourcesGetTheSamePaletteFromFileOrMemory) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(70, 50, 21);
    const std::string tga = dir.file("s.tga"), fromFile = dir.file("f.kvo"),
                      fromMemory = dir.file("m.kvo"), fromBmp = dir.file("b.kvo"),
                      bmp = dir.file("s.bmp");
    kvtest::WriteTgaByHand(tga, pic, 24, false, false);
    ASSERT_EQ(CompressTga(tga.c_str(), fromFile.c_str(), COMP_KIVO, 30, 1), IMG_OK);
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(pic, 24, &img));
    ASSERT_EQ(CompressImage(&img, fromMemory.c_str(), COMP_KIVO, 30, 1), IMG_OK);
    ASSERT_EQ(WriteBmpFile(bmp.c_str(), &img, 24, BMP_LAYOUT_WINDOWS), IMG_OK);
    ASSERT_NE(img.memoryBlock, nullptr); // the caller's image is kept
    ImageFree(&img);
    ASSERT_EQ(CompressBmp(bmp.c_str(), fromBmp.c_str(), COMP_KIVO, 30, 1), IMG_OK);
    const std::vector<uint8_t> a = StoredPalette(fromFile), b = StoredPalette(fromMemory),
                               c = StoredPalette(fromBmp);
    // Without this check three files lacking a palette would compare equal and pass.
    ASSERT_EQ(a.size(), 768u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // Equal palettes could still all be one colour; packing each entry into a single number lets
    // the set count different colours.
    std::set<uint32_t> distinct;
    for (int i = 0; i < 256; ++i)
        distinct.insert(uint32_t(a[3 * i]) << 16 | a[3 * i + 1] << 8 | a[3 * i + 2]);
    EXPECT_GT(distinct.size(), 100u);
}

TEST(PaletteMap, RowsBecomePackedIndices) {
    // Entry 0 black, entry 1 white, all others pure red.
    uint8_t palette[768] = {};
    std::memset(palette + 3, 255, 3);
    for (int i = 2; i < 256; ++i)
        palette[3 * i] = 255;
    // Two rows of two pixels, blue, green, red: dark, light / light, dark.
    uint8_t rows[12] = {10, 10, 10, 200, 200, 200, 220, 220, 220, 5, 5, 5};
    PaletteMapSetup(palette, MAP_METHOD_COLOR);
    // Works in place: the 12 bytes of four pixels shrink to four index bytes at the front of the
    // buffer. Grey 200 is 55 from white in each channel but 200 from red in green and blue, so it
    // becomes 1.
    ASSERT_EQ(PaletteMapRows(rows, 2, 2), IMG_OK);
    EXPECT_EQ(std::vector<uint8_t>(rows, rows + 4), (std::vector<uint8_t>{0, 1, 1, 0}));
    // Mapping off: rows stay as they are.
    uint8_t same[6] = {1, 2, 3, 4, 5, 6};
    PaletteMapSetup(nullptr, MAP_METHOD_COLOR);
    ASSERT_EQ(PaletteMapRows(same, 2, 1), IMG_OK);
    EXPECT_EQ(same[3], 4);
    EXPECT_EQ(PaletteMapEnd(), IMG_OK);
}

} // namespace
