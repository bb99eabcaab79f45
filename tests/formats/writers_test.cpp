// What every writer keeps of the picture: the colours of 1-bit images, colours reduced by
// brightness, the 16-bit size fields, the fourth byte of 32-bit output, and the caller's image
// (a swap-file image written twice gives the same file twice and keeps its rows).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bmp_test_image.h"
#include "formats/convert.h"
#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/tiff.h"
#include "host/file.h"
#include "host/memory.h"
#include "support/test_support.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

// One writer at one output depth, and the reader of its files.
struct Output {
    const char *name;
    int type; // format code of ConvertImageFile
    int bits;
};

int WriteAs(const std::string &path, const ImageDesc *img, const Output &o) {
    switch (o.type) {
    case FILE_PCX:
        return WritePcxFile(path.c_str(), img, o.bits);
    case FILE_GIF:
        return WriteGifFile(path.c_str(), img, o.bits);
    case FILE_TIFF:
        return WriteTiffFile(path.c_str(), img, o.bits);
    case FILE_TGA:
        return WriteTgaFile(path.c_str(), img, o.bits);
    case FILE_BMP:
        return WriteBmpFile(path.c_str(), img, o.bits, BMP_LAYOUT_WINDOWS);
    default:
        return WriteBmpFile(path.c_str(), img, o.bits, BMP_LAYOUT_OS2);
    }
}

// The picture of a file as our reader of its format shows it.
Rgb ReadBack(const std::string &path, int type) {
    kvtest::TestImage back;
    ImageReaderFn reader = ReaderForType(type == FILE_BMP_OS2 ? FILE_BMP : type);
    EXPECT_EQ(reader(path.c_str(), back.get(), IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0), IMG_OK) << path;
    return kvtest::ImageToRgb(back.get());
}

// Red, green, blue of pixel x of row y.
std::vector<uint8_t> At(const Rgb &p, int x, int y) {
    const uint8_t *q = p.at(x, y);
    return {q[0], q[1], q[2]};
}

class Writers : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    std::string path = dir.file("out");
};

// A 1-bit image whose palette is white then dark blue: every 1-bit and palette output shows
// those two colours where the image has them (not black and white, not inverted).
TEST_F(Writers, OneBitImagesKeepTheirOwnTwoColours) {
    kvtest::TestImage img;
    kvtest::MakeImage(img.get(), 10, 2, 1, {{0xF0, 0x00}, {0x0F, 0xC0}});
    const Rgb want = [&] {
        img->palette[0] = PaletteEntry{255, 255, 255, 0};
        img->palette[1] = PaletteEntry{90, 20, 10, 0};
        return kvtest::ImageToRgb(img.get());
    }();
    const Output outputs[] = {
        {"TIFF 1", FILE_TIFF, 1}, {"TIFF 8", FILE_TIFF, 8},    {"PCX 1", FILE_PCX, 1},
        {"PCX 4", FILE_PCX, 4},   {"PCX 8", FILE_PCX, 8},      {"BMP 4", FILE_BMP, 4},
        {"BMP 8", FILE_BMP, 8},   {"OS/2 8", FILE_BMP_OS2, 8}, {"TGA 8", FILE_TGA, 8},
        {"GIF 8", FILE_GIF, 8},
    };
    for (const Output &o : outputs) {
        SCOPED_TRACE(o.name);
        ASSERT_EQ(WriteAs(path, img.get(), o), IMG_OK);
        EXPECT_EQ(kvtest::FirstDifference(ReadBack(path, o.type), want), -1);
    }
    // White then black is kept too (TIFF: white is zero), and black then white.
    for (uint8_t first : {uint8_t(255), uint8_t(0)}) {
        img->palette[0] = PaletteEntry{first, first, first, 0};
        img->palette[1] =
            PaletteEntry{uint8_t(255 - first), uint8_t(255 - first), uint8_t(255 - first), 0};
        const Rgb bw = kvtest::ImageToRgb(img.get());
        for (const Output &o : {Output{"TIFF 1", FILE_TIFF, 1}, Output{"PCX 1", FILE_PCX, 1}}) {
            SCOPED_TRACE(testing::Message() << o.name << " first " << int(first));
            ASSERT_EQ(WriteAs(path, img.get(), o), IMG_OK);
            EXPECT_EQ(kvtest::FirstDifference(ReadBack(path, o.type), bw), -1);
        }
    }
}

// A 24-bit picture, left half dark and right half light (with a tint, so that no colour is
// grey): 1-bit outputs are black on the left and white on the right; 4-bit outputs of it, and of
// an 8-bit image, hold the grey level of each colour's brightness.
TEST_F(Writers, ReducingToOneOrFourBitsGoesByColour) {
    const int w = 16, h = 4;
    std::vector<std::vector<uint8_t>> rows(h);
    for (auto &row : rows)
        for (int x = 0; x < w; ++x) {
            const uint8_t v = x < w / 2 ? uint8_t(40 + x) : uint8_t(200 + x);
            row.insert(row.end(), {uint8_t(v - 20), v, uint8_t(v + 20)}); // blue, green, red
        }
    kvtest::TestImage deep;
    kvtest::MakeImage(deep.get(), w, h, 24, rows);
    for (const Output &o : {Output{"TIFF 1", FILE_TIFF, 1}, Output{"PCX 1", FILE_PCX, 1}}) {
        SCOPED_TRACE(o.name);
        ASSERT_EQ(WriteAs(path, deep.get(), o), IMG_OK);
        const Rgb back = ReadBack(path, o.type);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(At(back, x, y), std::vector<uint8_t>(3, x < w / 2 ? 0 : 255))
                    << x << "," << y;
    }

    // An 8-bit image of four colours, their indices chosen so that index / 16 would be wrong.
    kvtest::TestImage pal;
    kvtest::MakeImage(pal.get(), 4, 1, 8, {{0x03, 0x10, 0xE0, 0xFF}});
    pal->palette[0x03] = PaletteEntry{255, 255, 255, 0}; // white: level 15
    pal->palette[0x10] = PaletteEntry{0, 0, 255, 0};     // red: brightness 77, level 4
    pal->palette[0xE0] = PaletteEntry{0, 255, 0, 0};     // green: brightness 149, level 9
    pal->palette[0xFF] = PaletteEntry{0, 0, 0, 0};       // black: level 0
    struct Case {
        Output out;
        int step; // grey level step of the file's ramp
    } cases[] = {{{"BMP 4", FILE_BMP, 4}, 16}, {{"PCX 4", FILE_PCX, 4}, 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out.name);
        ASSERT_EQ(WriteAs(path, pal.get(), c.out), IMG_OK);
        const Rgb back = ReadBack(path, c.out.type);
        const int levels[] = {15, 4, 9, 0};
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(At(back, x, 0), std::vector<uint8_t>(3, uint8_t(levels[x] * c.step))) << x;
    }
}

// Width or height over 65535 does not fit a 16-bit header field: -13 and no file, where the
// Windows BMP, with 32-bit fields, takes the picture.
TEST_F(Writers, SizesBeyondSixteenBitFieldsAreRefused) {
    for (auto [w, h] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
        kvtest::TestImage img;
        kvtest::MakeImage(img.get(), w, h, 8, {});
        const Output refused[] = {{"TGA 8", FILE_TGA, 8},
                                  {"TGA 24", FILE_TGA, 24},
                                  {"PCX 8", FILE_PCX, 8},
                                  {"PCX 1", FILE_PCX, 1},
                                  {"OS/2 8", FILE_BMP_OS2, 8}};
        for (const Output &o : refused) {
            SCOPED_TRACE(testing::Message() << o.name << " " << w << " x " << h);
            EXPECT_EQ(WriteAs(path, img.get(), o), IMG_ERR_TYPE);
            EXPECT_FALSE(host::FileExists(path));
        }
        EXPECT_EQ(WriteAs(path, img.get(), {"BMP 8", FILE_BMP, 8}), IMG_OK);
        std::remove(path.c_str());
        // The streaming writer of decompression likewise.
        EXPECT_EQ(BmpStreamOpen(path.c_str(), w, h, BMP_LAYOUT_OS2, 0), IMG_ERR_TYPE);
        EXPECT_FALSE(host::FileExists(path));
        const int handle = BmpStreamOpen(path.c_str(), w, h, BMP_LAYOUT_WINDOWS, 0);
        EXPECT_GE(handle, 0);
        BmpStreamClose(handle);
        std::remove(path.c_str());
    }
    // The widest PCX row of 8 bits whose byte count still fits: 65534 pixels.
    kvtest::TestImage wide;
    kvtest::MakeImage(wide.get(), 65535, 1, 8, {});
    EXPECT_EQ(WritePcxFile(path.c_str(), wide.get(), 8), IMG_ERR_TYPE);
}

// 32-bit TGA output: 255 in the fourth byte when made from 16 or 24 bits, the image's own byte
// from a 32-bit image.
TEST_F(Writers, ThirtyTwoBitTgaIsOpaqueUnlessTheImageHasItsOwnFourthByte) {
    struct Case {
        const char *name;
        int bits;
        std::vector<uint8_t> row;
        std::vector<uint8_t> pixels; // the file's pixel bytes
    } cases[] = {
        {"24", 24, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"16", 16, {0x1F, 0x00, 0x00, 0x7C}, {255, 0, 0, 255, 0, 0, 255, 255}},
        {"32", 32, {1, 2, 3, 77, 4, 5, 6, 0}, {1, 2, 3, 77, 4, 5, 6, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TestImage img;
        kvtest::MakeImage(img.get(), 2, 1, c.bits, {c.row});
        ASSERT_EQ(WriteTgaFile(path.c_str(), img.get(), 32), IMG_OK);
        const std::vector<uint8_t> f = kvtest::ReadFileBytes(path);
        ASSERT_EQ(f.size(), 18 + c.pixels.size());
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 18, f.end()), c.pixels);
    }
}

// A swap-file image, its cache holding rows not yet in the file, written by every writer twice:
// both files are the same, and the image's rows read back as they were put.
TEST_F(Writers, ASwapFileImageStaysIntactThroughRepeatedWrites) {
    const int w = 200, h = 150; // 90000 bytes: several 32 KiB cache windows
    const uint64_t saved = host::MemoryLimit();
    host::SetMemoryLimit(host::MemoryInUse() + 40000);
    kvtest::TestImage img;
    kvtest::MakeTestPicture24(img.get(), w, h);
    host::SetMemoryLimit(saved);
    ASSERT_TRUE(img->flags & IMG_SWAPFILE);
    const Rgb want = kvtest::ImageToRgb(img.get());
    // Leave a window in the cache that is dirty: the top rows rewritten as they are.
    std::vector<uint8_t> row(size_t(img->bytesPerRow));
    for (int r : {0, 1}) {
        ASSERT_EQ(ImageGetRow(img.get(), row.data(), r, img->bytesPerRow), img->bytesPerRow);
        ASSERT_EQ(ImagePutRow(img.get(), row.data(), r, img->bytesPerRow), img->bytesPerRow);
    }
    const Output outputs[] = {{"TGA 24", FILE_TGA, 24},
                              {"BMP 24", FILE_BMP, 24},
                              {"TIFF 24", FILE_TIFF, 24},
                              {"PCX 8", FILE_PCX, 8},
                              {"GIF 8", FILE_GIF, 8}};
    for (const Output &o : outputs) {
        SCOPED_TRACE(o.name);
        const std::string first = dir.file("first"), second = dir.file("second");
        ASSERT_EQ(WriteAs(first, img.get(), o), IMG_OK);
        ASSERT_EQ(WriteAs(second, img.get(), o), IMG_OK);
        EXPECT_EQ(kvtest::ReadFileBytes(first), kvtest::ReadFileBytes(second));
        EXPECT_EQ(kvtest::FirstDifference(kvtest::ImageToRgb(img.get()), want), -1);
    }
}

// A resize that cannot be made ends the conversion with its code, and nothing is written.
TEST_F(Writers, ConvertPassesAFailedResizeOn) {
    kvtest::TestImage img;
    kvtest::MakeTestPicture24(img.get(), 100, 10);
    const std::string src = dir.file("s.tga");
    ASSERT_EQ(WriteTgaFile(src.c_str(), img.get(), 24), IMG_OK);
    // Width 1 from 100 is a scale of 2/256 steps rounded down to nothing.
    EXPECT_EQ(ConvertImageFile(src.c_str(), FILE_TGA, path.c_str(), FILE_BMP, 1, 10, 24),
              IMG_ERR_ROW);
    EXPECT_FALSE(host::FileExists(path));
    EXPECT_EQ(ConvertImageFile(src.c_str(), FILE_TGA, path.c_str(), FILE_BMP, 50, 5, 24), IMG_OK);
}

} // namespace
