// Conversion between formats and the source adaptors of the compression front end.
#include <gtest/gtest.h>

#include "formats/convert.h"
#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/gif_tiff_fixtures.h"
#include "formats/source_adaptors.h"
#include "formats/tiff.h"
#include "support/test_support.h"

using namespace kivo;

namespace {

// A 24-bit image (blue, green, red) of the test picture, rowOrigin 2.
void MakePicture(ImageDesc *d, int w, int h) {
    // MakeImage is called without a row origin, so row y of the image is picture row y from the
    // top only while its default stays 2.
    kvfix::MakeImage(d, w, h, 24);
    kvtest::Rgb pic = kvtest::TestPicture(w, h);
    // The picture stores red, green, blue, so indices 2, 1, 0 are pushed to get the blue, green,
    // red order of a 24-bit image row.
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < w; ++x)
            row.insert(row.end(), {pic.at(x, y)[2], pic.at(x, y)[1], pic.at(x, y)[0]});
        kvfix::PutRow(d, y, row);
    }
}

// An 8-bit image whose row r holds the value r.
void MakeRows(ImageDesc *d, int w, int h, int bits = 8) {
    kvfix::MakeImage(d, w, h, bits);
    // A grey ramp in which entry i is the grey value i, so a pixel's index and its colour are the
    // same number and a row can be recognised by either.
    for (int i = 0; i < 256; ++i)
        d->palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    // At 8 bits each byte is one pixel holding y. At 4 bits a byte holds two pixels, so 0x11 * (y
    // % 16) puts the same index in both halves: row 3 is filled with 0x33. Row values stay
    // distinct only up to 256 rows at 8 bits and 16 rows at 4 bits.
    for (int y = 0; y < h; ++y)
        kvfix::PutRow(
            d, y,
            std::vector<uint8_t>(size_t(d->bytesPerRow), uint8_t(bits == 8 ? y : 0x11 * (y % 16))));
}

// The source has 24 bits and the destination takes 8, so the conversion has to reduce the colours
// on the way. The new size is 0 x 200, which also covers a request where only one side is given.
TEST(ConvertImageFile, TiffToGifIsReducedInsideTheWriter) {
    kvtest::TempDir dir;
    kvfix::ImageHolder src;
    MakePicture(&src.d, 30, 20);
    ASSERT_EQ(WriteTiffFile(dir.file("s.tif").c_str(), &src.d, 24), IMG_OK);
    ASSERT_EQ(ConvertImageFile(dir.file("s.tif").c_str(), FILE_TIFF, dir.file("d.gif").c_str(),
                               FILE_GIF, 0, 200, 8),
              IMG_OK);
    kvfix::ImageHolder back;
    ASSERT_EQ(ReadGifFile(dir.file("d.gif").c_str(), &back.d, IMG_LOAD, 0, 0, 0), IMG_OK);
    EXPECT_EQ(back.d.bitsPerPixel, 8);
    EXPECT_EQ(back.d.width, 30); // one new size of 0: no resizing
    EXPECT_EQ(back.d.height, 20);
}

// Enlarges a 16 x 10 TIFF file to exactly twice its size in each destination format and reads it
// back with that format's own reader.
TEST(ConvertImageFile, EveryDestinationAndResizing) {
    kvtest::TempDir dir;
    kvfix::ImageHolder src;
    MakePicture(&src.d, 16, 10);
    ASSERT_EQ(WriteTiffFile(dir.file("s.tif").c_str(), &src.d, 24), IMG_OK);
    // The reference pixels come from the image that was written, in the same red, green, blue form
    // that the results are turned into below.
    const kvtest::Rgb pic = kvfix::ImageToRgb(&src.d);
    struct Case {
        int type;
        int bits;
        ImageReaderFn reader;
        int readType;
    } cases[] = {
        {FILE_TGA, 24, ReadTgaFile, FILE_TGA},     {FILE_BMP, 24, ReadBmpFile, FILE_BMP},
        {FILE_BMP_OS2, 24, ReadBmpFile, FILE_BMP}, {FILE_TIFF, 24, ReadTiffFile, FILE_TIFF},
        {FILE_PCX, 8, ReadPcxFile, FILE_PCX},      {FILE_GIF, 8, ReadGifFile, FILE_GIF}};
    // Each case writes to the same file "o", so a conversion must also replace the longer or
    // shorter output of the case before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(ConvertImageFile(dir.file("s.tif").c_str(), FILE_TIFF, dir.file("o").c_str(),
                                   c.type, 32, 20, c.bits),
                  IMG_OK);
        kvfix::ImageHolder back;
        ASSERT_EQ(c.reader(dir.file("o").c_str(), &back.d, IMG_LOAD, 0, 0, 0), IMG_OK);
        EXPECT_EQ(back.d.width, 32);
        EXPECT_EQ(back.d.height, 20);
        // The 8-bit destinations go through a palette and may change colours, so only their size
        // is checked.
        if (c.bits == 24) {
            // Doubling repeats each pixel: the top-left 2 x 2 block is the source's first pixel.
            kvtest::Rgb got = kvfix::ImageToRgb(&back.d);
            // Halving the coordinates gives the source pixel: (1, 1) comes from (0, 0), and (31,
            // 19) from (15, 9), the last pixel of the source. Together they catch a shift or a
            // flip at either corner.
            EXPECT_EQ(std::memcmp(got.at(1, 1), pic.at(0, 0), 3), 0);
            EXPECT_EQ(std::memcmp(got.at(31, 19), pic.at(15, 9), 3), 0);
        }
    }
}

// Each refusal has its own cause: a destination type that cannot be written, a source type that
// cannot be read, a source that does not exist, and a depth that the destination does not take.
TEST(ConvertImageFile, Refusals) {
    kvtest::TempDir dir;
    kvfix::ImageHolder src;
    MakeRows(&src.d, 4, 4);
    ASSERT_EQ(WriteTiffFile(dir.file("s.tif").c_str(), &src.d, 8), IMG_OK);
    EXPECT_EQ(ConvertImageFile(dir.file("s.tif").c_str(), FILE_TIFF, dir.file("k").c_str(),
                               FILE_KIVO, 0, 0, 8),
              IMG_ERR_TYPE);
    // An unsupported destination type must be refused before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("k")));
    // The file exists and is readable, so the error can only come from the source type passed in.
    EXPECT_EQ(ConvertImageFile(dir.file("s.tif").c_str(), FILE_KIVO, dir.file("k").c_str(),
                               FILE_BMP, 0, 0, 8),
              IMG_ERR_TYPE);
    EXPECT_EQ(ConvertImageFile(dir.file("none").c_str(), FILE_TIFF, dir.file("k").c_str(), FILE_BMP,
                               0, 0, 8),
              IMG_ERR_OPEN);
    EXPECT_EQ(ConvertImageFile(dir.file("s.tif").c_str(), FILE_TIFF, dir.file("k").c_str(),
                               FILE_GIF, 0, 0, 24),
              IMG_ERR_TYPE);
}

// ---- Source adaptors ----

struct Opened {
    // Has no default because Open always assigns it. The other members start at -1, so a value the
    // adaptor did not store shows up in a test.
    int rc;
    int32_t w = -1, h = -1;
    int grey = -1;
};

// Calls any of the adaptors through their common signature and gathers what they return through
// pointers. The picture itself is not in the result: it is left in the shared SourceImage(), so it
// has to be released before the next successful open.
Opened Open(int (*adaptor)(const char *, int32_t *, int32_t *, int, int, int *),
            const std::string &path, int orientation = 2) {
    Opened o;
    o.rc = adaptor(path.c_str(), &o.w, &o.h, 0, orientation, &o.grey);
    return o;
}

// Releases the shared source image after each test.
class SourceAdaptors : public testing::Test {
protected:
    // Unlocks first because the adaptors leave the image locked. Some tests also call this between
    // two opens, after which the framework runs it again, so it must work on an image that is
    // already released.
    void TearDown() override {
        ImageUnlock(&SourceImage().image);
        ImageFree(&SourceImage().image);
        SourceImage().rowCursor = 0;
    }
    // The value of the first pixel of the row the compress driver reads `step` rows after the
    // cursor (rows of MakeRows files hold their picture row).
    int RowValue(int step) {
        // Rows are walked upwards for row origins 0 and 1 and downwards for the others, starting
        // at the cursor. With 6 rows, a cursor of 5 and origin 2, step 0 reads row 5 and step 5
        // reads row 0.
        SharedSourceImage &s = SourceImage();
        const int dir = (s.image.rowOrigin == 0 || s.image.rowOrigin == 1) ? 1 : -1;
        std::vector<uint8_t> row(size_t(s.image.bytesPerRow) + 4);
        // An EXPECT is used since an ASSERT cannot stand in a function that returns a value. If
        // the read fails, the zero-filled buffer makes the result 0.
        EXPECT_GT(ImageGetRow(&s.image, row.data(), s.rowCursor + dir * step, s.image.bytesPerRow),
                  0);
        return row[0];
    }
    kvtest::TempDir dir;
};

TEST_F(SourceAdaptors, BmpOfEightBitsIsReadNormallyAndStartsAtTheLastRow) {
    kvfix::ImageHolder src;
    MakeRows(&src.d, 5, 6);
    ASSERT_EQ(WriteBmpFile(dir.file("s.bmp").c_str(), &src.d, 8, BMP_LAYOUT_WINDOWS), IMG_OK);
    Opened o = Open(OpenBmpSource, dir.file("s.bmp"));
    ASSERT_EQ(o.rc, IMG_OK);
    EXPECT_EQ(o.w, 5);
    EXPECT_EQ(o.h, 6);
    EXPECT_FALSE(SourceImage().image.flags & IMG_DIRECT);
    // The cursor is the index of the last of the 6 rows, so stepping down from it delivers the
    // picture from the bottom.
    EXPECT_EQ(SourceImage().rowCursor, 5);
    EXPECT_EQ(RowValue(0), 5); // the bottom row of the picture first
    EXPECT_EQ(RowValue(5), 0);
}

TEST_F(SourceAdaptors, TwentyFourBitBmpIsReadDirectlyBottomRowFirst) {
    kvfix::ImageHolder src;
    MakePicture(&src.d, 5, 6);
    ASSERT_EQ(WriteBmpFile(dir.file("s.bmp").c_str(), &src.d, 24, BMP_LAYOUT_WINDOWS), IMG_OK);
    ASSERT_EQ(Open(OpenBmpSource, dir.file("s.bmp")).rc, IMG_OK);
    EXPECT_TRUE(SourceImage().image.flags & IMG_DIRECT);
    EXPECT_EQ(SourceImage().image.rowOrigin, 0);
    EXPECT_EQ(SourceImage().rowCursor, 0);
    // Row 0 of the direct image is the file's first row, which is the bottom row of the picture,
    // row 5 of the source. Only 5 pixels of 3 bytes are compared, so padding after those 15 bytes
    // does not matter.
    std::vector<uint8_t> want = kvfix::GetRow(&src.d, 5), got(want.size());
    ASSERT_GT(ImageGetRow(&SourceImage().image, got.data(), 0, 15), 0);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 15),
              std::vector<uint8_t>(want.begin(), want.begin() + 15));
}

TEST_F(SourceAdaptors, TiffIsDeliveredTopRowFirstDirectOrNot) {
    kvfix::ImageHolder src;
    MakeRows(&src.d, 5, 6);
    ASSERT_EQ(WriteTiffFile(dir.file("s.tif").c_str(), &src.d, 8), IMG_OK);
    ASSERT_EQ(Open(OpenTiffSource, dir.file("s.tif")).rc, IMG_OK);
    EXPECT_TRUE(SourceImage().image.flags & IMG_DIRECT);
    EXPECT_EQ(RowValue(0), 0);
    EXPECT_EQ(RowValue(5), 5);
    // The second open below uses the same shared image, so the first one is released here.
    TearDown();

    // A PackBits file cannot be read directly: the adaptor reads it normally.
    kvfix::TiffBuilder b(false);
    // The tags give a grey picture of 2 x 3 pixels: width, height, bits per sample, PackBits
    // compression, and a photometric value of 1, where zero is black.
    b.Short(256, 2);
    b.Short(257, 3);
    b.Short(258, 8);
    b.Short(259, 32773);
    b.Short(262, 1);
    // In PackBits a count byte of 0xFF means that the next byte is repeated twice, so {0xFF, 1}
    // unpacks to the row 1, 1. The three pairs make rows holding 0, 1 and 2.
    b.strips.push_back({0xFF, 0, 0xFF, 1, 0xFF, 2});
    kvtest::WriteFileBytes(dir.file("p.tif"), b.Build());
    // Orientation 0 is passed here and 2 above, yet both files must start with their top row.
    Opened o = Open(OpenTiffSource, dir.file("p.tif"), 0);
    ASSERT_EQ(o.rc, IMG_OK);
    EXPECT_EQ(o.grey, 1);
    EXPECT_FALSE(SourceImage().image.flags & IMG_DIRECT);
    EXPECT_EQ(RowValue(0), 0);
    EXPECT_EQ(RowValue(2), 2);
}

// For these three formats the orientation argument decides which end comes first: 2 delivers the
// bottom row, 3 of 0 to 3, and 0 delivers the top row.
TEST_F(SourceAdaptors, PcxTgaAndGifRowOrders) {
    kvfix::ImageHolder src;
    MakeRows(&src.d, 6, 4);
    ASSERT_EQ(WritePcxFile(dir.file("s.pcx").c_str(), &src.d, 8), IMG_OK);
    ASSERT_EQ(WriteTgaFile(dir.file("s.tga").c_str(), &src.d, 8), IMG_OK);
    ASSERT_EQ(WriteGifFile(dir.file("s.gif").c_str(), &src.d, 8), IMG_OK);
    using Adaptor = int (*)(const char *, int32_t *, int32_t *, int, int, int *);
    struct Case {
        const char *what;
        Adaptor adaptor;
        const char *file;
        int orientation;
        int firstRow; // picture row delivered first
    } cases[] = {
        {"PCX", OpenPcxSource, "s.pcx", 2, 3}, {"PCX orientation 0", OpenPcxSource, "s.pcx", 0, 0},
        {"TGA", OpenTgaSource, "s.tga", 2, 3}, {"TGA orientation 0", OpenTgaSource, "s.tga", 0, 0},
        {"GIF", OpenGifSource, "s.gif", 2, 3}, {"GIF orientation 0", OpenGifSource, "s.gif", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Open(c.adaptor, dir.file(c.file), c.orientation).rc, IMG_OK);
        EXPECT_EQ(SourceImage().image.flags & IMG_LOCKED, IMG_LOCKED);
        // Rows of the picture hold their own index in every file, so the first row read names
        // which end of the picture comes first.
        EXPECT_EQ(RowValue(0), c.firstRow);
        // Releases the image before the next case opens another file into it. An ASSERT failing
        // above leaves the loop, and the framework's own call then does the release.
        TearDown();
    }
}

TEST_F(SourceAdaptors, ShallowImagesAndReaderFailures) {
    kvfix::ImageHolder src;
    MakeRows(&src.d, 6, 4, 4);
    ASSERT_EQ(WritePcxFile(dir.file("s.pcx").c_str(), &src.d, 4), IMG_OK);
    // A 4-bit image is refused even though the file itself is valid.
    EXPECT_EQ(Open(OpenPcxSource, dir.file("s.pcx")).rc, IMG_ERR_DIRECT);
    // No storage flag may remain after a refusal: the image that was read must have been given up
    // by the adaptor, not left for the caller to free.
    EXPECT_EQ(SourceImage().image.flags & (IMG_MEMORY | IMG_SWAPFILE | IMG_DIRECT), 0);
    EXPECT_EQ(SourceImage().rowCursor, 0);
    // A file that cannot be opened gives the same error from every adaptor and leaves the shared
    // image without storage.
    for (auto adaptor :
         {OpenTgaSource, OpenPcxSource, OpenBmpSource, OpenTiffSource, OpenGifSource}) {
        EXPECT_EQ(Open(adaptor, dir.file("missing")).rc, IMG_ERR_OPEN);
        EXPECT_EQ(SourceImage().image.flags & (IMG_MEMORY | IMG_SWAPFILE | IMG_DIRECT), 0);
    }
}

} // namespace
