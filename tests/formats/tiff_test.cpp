// TIFF directory reader, reader, writer and streaming writer.
#include <gtest/gtest.h>

#include <functional>

#include "formats/formats.h"
#include "formats/gif_tiff_fixtures.h"
#include "formats/tiff.h"
#include "formats/tiff_dir.h"
#include "support/test_support.h"

using namespace kivo;
using kvfix::TiffBuilder;

namespace {

int ReadTiff(const std::string &path, ImageDesc *d, int mode = IMG_STORAGE_NORMAL) {
    return ReadTiffFile(path.c_str(), d, IMG_LOAD, mode, 0, 0);
}

// An 8-bit grey file of w x h pixels, value = 10 * row + column, in `strips` strips.
TiffBuilder GreyFile(bool be, int w, int h, int rowsPerStrip) {
    // The tags are width, height, bits per sample, compression (1 is none), photometric (1 means
    // black is zero) and rows per strip. Tests add further tags or change the builder's fields
    // before calling Build.
    TiffBuilder b(be);
    b.Short(256, uint32_t(w));
    b.Short(257, uint32_t(h));
    b.Short(258, 8);
    b.Short(259, 1);
    b.Short(262, 1);
    b.Short(278, uint32_t(rowsPerStrip));
    // The last strip holds whatever rows remain: 10 rows at 3 per strip make strips of 3, 3, 3 and
    // 1. rowsPerStrip must be above 0 or the loop would not end.
    for (int r0 = 0; r0 < h; r0 += rowsPerStrip) {
        std::vector<uint8_t> s;
        for (int r = r0; r < std::min(h, r0 + rowsPerStrip); ++r)
            for (int x = 0; x < w; ++x)
                s.push_back(uint8_t(10 * r + x));
        b.strips.push_back(s);
    }
    return b;
}

// Checks the first h stored rows, which may be fewer than the image has. A failed ASSERT here only
// leaves this helper, and the calling test goes on.
void ExpectGreyRows(ImageDesc *d, int w, int h) {
    for (int r = 0; r < h; ++r) {
        std::vector<uint8_t> row = kvfix::GetRow(d, r);
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(row[size_t(x)], uint8_t(10 * r + x)) << "row " << r << " column " << x;
    }
}

TEST(TiffRead, BothByteOrdersAndStripTableTypes) {
    struct Case {
        bool be;
        // TIFF field type of the StripOffsets and StripByteCounts tables: 3 is a 16-bit SHORT, 4 a
        // 32-bit LONG. A table with a single value, as with 10 rows per strip, fits inside its
        // directory entry instead of being stored elsewhere.
        uint16_t tableType;
        int rowsPerStrip;
    } cases[] = {{true, 4, 1}, {false, 4, 3}, {true, 3, 2}, {false, 3, 1}, {true, 4, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.be ? "MM" : "II") << " type " << c.tableType
                                        << " rows/strip " << c.rowsPerStrip);
        TiffBuilder b = GreyFile(c.be, 7, 10, c.rowsPerStrip);
        b.offsetsType = b.countsType = c.tableType;
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("g.tif"), b.Build());
        kvfix::ImageHolder h;
        ASSERT_EQ(ReadTiff(dir.file("g.tif"), &h.d), IMG_OK);
        EXPECT_EQ(h.d.width, 7);
        EXPECT_EQ(h.d.height, 10);
        EXPECT_EQ(h.d.bitsPerPixel, 8);
        EXPECT_EQ(h.d.fileType, FILE_TIFF);
        EXPECT_TRUE(h.d.flags & IMG_GRAY);
        // A grey file has no colour map, so the reader must fill the palette with a ramp in which
        // entry v is the grey v.
        EXPECT_EQ(h.d.palette[200].red, 200);
        ExpectGreyRows(&h.d, 7, 10);
    }
}

// Mirrors the bits of each byte, so 0x01 becomes 0x80 and 0xFE becomes 0x7F. It is applied after
// compression, since FillOrder concerns the bytes as they are stored in the file.
std::vector<uint8_t> Reversed(std::vector<uint8_t> bytes) {
    for (uint8_t &b : bytes) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            r = uint8_t(r | ((b >> i) & 1) << (7 - i));
        b = r;
    }
    return bytes;
}

// PackBits with one literal run per row (rows of at most 128 bytes; TIFF runs end with a row).
std::vector<uint8_t> LiteralPackBits(const std::vector<uint8_t> &data, size_t rowBytes) {
    std::vector<uint8_t> o;
    for (size_t at = 0; at < data.size(); at += rowBytes) {
        const size_t n = std::min(rowBytes, data.size() - at);
        // A literal run starts with its length less one: 7 bytes give 0x06. Above 128 bytes this
        // value would leave the literal range and be read as something else.
        o.push_back(uint8_t(n - 1));
        o.insert(o.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    return o;
}

// FillOrder 2 (bits stored least significant first) and 16-bit samples (shown by their high
// bytes), on the 7 x 4 grey picture of GreyFile, one strip.
TEST(TiffRead, FillOrderTwoAndSixteenBitSamples) {
    std::vector<uint8_t> grey; // value 10 * row + column
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 7; ++x)
            grey.push_back(uint8_t(10 * r + x));
    // The low byte 0xA5 is not zero and is not a value of the picture, so a reader that took the
    // wrong half of the sample would fail the comparison.
    auto wide = [&](bool be) { // each value as the high byte of a 16-bit sample
        std::vector<uint8_t> o;
        for (uint8_t v : grey)
            o.insert(o.end(), be ? std::initializer_list<uint8_t>{v, 0xA5}
                                 : std::initializer_list<uint8_t>{0xA5, v});
        return o;
    };
    struct Case {
        const char *what;
        bool be;
        int compression, fillOrder, bits;
        std::vector<uint8_t> strip;
    } cases[] = {
        {"uncompressed, FillOrder 2", false, 1, 2, 8, Reversed(grey)},
        {"PackBits, FillOrder 2", true, 32773, 2, 8, Reversed(LiteralPackBits(grey, 7))},
        {"LZW, FillOrder 2", false, 5, 2, 8, Reversed(kvfix::TiffLiteralLzw(grey))},
        {"FillOrder 1 stated", true, 1, 1, 8, grey},
        {"16 bits II", false, 1, 1, 16, wide(false)},
        {"16 bits MM", true, 1, 1, 16, wide(true)},
        {"16 bits MM PackBits", true, 32773, 1, 16, LiteralPackBits(wide(true), 14)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TiffBuilder b(c.be);
        // There is no RowsPerStrip tag, so the single strip must be taken to hold all four rows.
        b.Short(256, 7);
        b.Short(257, 4);
        b.Short(258, uint32_t(c.bits));
        b.Short(259, uint32_t(c.compression));
        b.Short(262, 1);
        b.Short(266, uint32_t(c.fillOrder));
        b.strips.push_back(c.strip);
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("f.tif"), b.Build());
        kvfix::ImageHolder h;
        ASSERT_EQ(ReadTiff(dir.file("f.tif"), &h.d), IMG_OK);
        // The 16-bit files come out as 8-bit images too, so all cases share the same comparison of
        // rows.
        EXPECT_EQ(h.d.bitsPerPixel, 8);
        EXPECT_EQ(h.d.palette[40].red, 40);
        ExpectGreyRows(&h.d, 7, 4);
        ImageDesc direct; // the file's bytes are not the image's: no direct access
        // Only the case that states FillOrder 1, uncompressed, at 8 bits can be read in place. The
        // others need their bytes unpacked, mirrored or narrowed first.
        EXPECT_EQ(ReadTiff(dir.file("f.tif"), &direct, IMG_MODE_DIRECT),
                  c.fillOrder == 1 && c.bits == 8 && c.compression == 1 ? IMG_OK : IMG_ERR_DIRECT);
        ImageFree(&direct);
    }
}

// 16-bit RGB and RGB with an extra sample become 24- and 32-bit images of the high bytes.
TEST(TiffRead, SixteenBitColourKeepsTheHighBytes) {
    for (bool be : {false, true}) {
        for (int samples : {3, 4}) {
            SCOPED_TRACE(testing::Message() << (be ? "MM " : "II ") << samples << " samples");
            TiffBuilder b(be);
            b.Short(256, 2);
            b.Short(257, 1);
            // BitsPerSample has one value for each sample, so the entry holds three or four 16s.
            b.Entry(258, 3, std::vector<uint32_t>(size_t(samples), 16));
            b.Short(262, 2);
            b.Short(277, uint32_t(samples));
            std::vector<uint8_t> strip;
            for (int i = 0; i < 2 * samples; ++i) { // sample i has high byte 20 i + 1
                const uint8_t hi = uint8_t(20 * i + 1), lo = 0xEE;
                strip.insert(strip.end(), be ? std::initializer_list<uint8_t>{hi, lo}
                                             : std::initializer_list<uint8_t>{lo, hi});
            }
            b.strips.push_back(strip);
            kvtest::TempDir dir;
            kvtest::WriteFileBytes(dir.file("c.tif"), b.Build());
            kvfix::ImageHolder h;
            ASSERT_EQ(ReadTiff(dir.file("c.tif"), &h.d), IMG_OK);
            EXPECT_EQ(h.d.bitsPerPixel, 8 * samples);
            std::vector<uint8_t> row = kvfix::GetRow(&h.d, 0);
            // The samples keep their file order: the two RGB pixels must read 1 21 41 and 61 81
            // 101. A low byte taken by mistake would show as 0xEE.
            for (int i = 0; i < 2 * samples; ++i)
                EXPECT_EQ(row[size_t(i)], 20 * i + 1) << "sample " << i;
        }
    }
}

// Only the vertical side of the orientation is checked here: 1 and 2 give a top-down image, 3, 4
// and 8 a bottom-up one. A missing tag and the undefined value 9 both count as top-down.
TEST(TiffRead, OrientationGivesTheRowOrigin) {
    struct Case {
        int orientation; // 0: no tag
        int rowOrigin;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {4, 0}, {3, 0}, {8, 0}, {9, 2}};
    for (const Case &c : cases) {
        TiffBuilder b = GreyFile(false, 3, 2, 2);
        if (c.orientation)
            b.Short(274, uint32_t(c.orientation));
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("o.tif"), b.Build());
        kvfix::ImageHolder h;
        ASSERT_EQ(ReadTiff(dir.file("o.tif"), &h.d), IMG_OK);
        EXPECT_EQ(h.d.rowOrigin, c.rowOrigin) << "orientation " << c.orientation;
    }
}

TEST(TiffRead, PackBitsRows) {
    TiffBuilder b(false);
    b.Short(256, 6);
    b.Short(257, 2);
    b.Short(258, 8);
    b.Short(259, 32773);
    b.Short(262, 1);
    // Row 0: FE AA 02 01 02 03 -> AA AA AA 01 02 03; row 1: a no-op 128, then a run that runs
    // past the row's end (the extra bytes are dropped).
    b.strips.push_back({0xFE, 0xAA, 0x02, 0x01, 0x02, 0x03, 0x80, 0xF8, 0x07});
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("p.tif"), b.Build());
    kvfix::ImageHolder h;
    ASSERT_EQ(ReadTiff(dir.file("p.tif"), &h.d), IMG_OK);
    std::vector<uint8_t> r0 = kvfix::GetRow(&h.d, 0), r1 = kvfix::GetRow(&h.d, 1);
    // 0xFE stands for 257 - 254 = 3 copies of AA, and 0x02 for 2 + 1 = 3 literal bytes, which
    // together fill the six columns.
    EXPECT_EQ(std::vector<uint8_t>(r0.begin(), r0.begin() + 6),
              (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0x01, 0x02, 0x03}));
    // 0xF8 asks for 257 - 248 = 9 copies of 7. Six fit the row and three are dropped.
    EXPECT_EQ(std::vector<uint8_t>(r1.begin(), r1.begin() + 6), std::vector<uint8_t>(6, 7));
}

TEST(TiffRead, LzwStripsWithAndWithoutPredictor) {
    // Two strips of RGB rows; with the predictor the file holds differences.
    const int w = 5, h = 4;
    std::vector<uint8_t> pixels;
    // The values step by 37 and wrap at 256, so neighbouring bytes differ and a shifted row or a
    // swapped channel is noticed.
    for (int i = 0; i < w * h * 3; ++i)
        pixels.push_back(uint8_t(i * 37 + 11));
    for (int predictor : {1, 2}) {
        // The plain file is little-endian and the one with the predictor big-endian, so the two
        // passes also cover both byte orders.
        TiffBuilder b(predictor == 2);
        b.Short(256, w);
        b.Short(257, h);
        b.Entry(258, 3, {8, 8, 8});
        b.Short(259, 5);
        b.Short(262, 2);
        b.Short(277, 3);
        b.Short(278, 2);
        b.Short(317, uint32_t(predictor));
        for (int s = 0; s < 2; ++s) {
            // Each strip covers two rows of 15 bytes, so strip s starts at byte 30 s.
            std::vector<uint8_t> raw(pixels.begin() + s * 2 * w * 3,
                                     pixels.begin() + (s + 1) * 2 * w * 3);
            // Each sample is replaced by its difference from the same channel one pixel to the
            // left. The loop runs from right to left because the left neighbour must still hold
            // its original value. The first pixel of each row stays as it is, and subtraction
            // wraps modulo 256: with these values each difference is 3 * 37 = 111.
            if (predictor == 2)
                for (int r = 1; r >= 0; --r)
                    for (int i = w * 3 - 1; i >= 3; --i)
                        raw[size_t(r * w * 3 + i)] -= raw[size_t(r * w * 3 + i - 3)];
            b.strips.push_back(kvfix::TiffLiteralLzw(raw));
        }
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("l.tif"), b.Build());
        kvfix::ImageHolder img;
        ASSERT_EQ(ReadTiff(dir.file("l.tif"), &img.d), IMG_OK) << predictor;
        ASSERT_EQ(img.d.bitsPerPixel, 24);
        // Order 0 keeps red first as in the file, so the rows can be compared with the source
        // bytes unchanged.
        EXPECT_EQ(img.d.colorOrder, 0);
        for (int r = 0; r < h; ++r) {
            std::vector<uint8_t> row = kvfix::GetRow(&img.d, r);
            EXPECT_EQ(
                std::vector<uint8_t>(row.begin(), row.begin() + w * 3),
                std::vector<uint8_t>(pixels.begin() + r * w * 3, pixels.begin() + (r + 1) * w * 3))
                << "predictor " << predictor << " row " << r;
        }
    }
}

TEST(TiffRead, LzwCodeForTheEntryBeingDefined) {
    // Clear, 'A', then code 258 (= "AA", defined by this very code), then the end: "AAA".
    kvfix::MsbBitWriter bits;
    // 256 clears the table and 257 ends the data, so 258 is the first free code. It arrives before
    // the decoder has an entry for it; the decoder must build it from the previous string plus
    // that string's own first byte.
    for (int c : {256, int('A'), 258, 257})
        bits.Put(c, 9);
    // Four codes of 9 bits are 36 bits, which end partway through a fifth byte.
    bits.Flush();
    TiffBuilder b(false);
    b.Short(256, 3);
    b.Short(257, 1);
    b.Short(258, 8);
    b.Short(259, 5);
    b.Short(262, 1);
    b.strips.push_back(bits.bytes);
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("k.tif"), b.Build());
    kvfix::ImageHolder h;
    ASSERT_EQ(ReadTiff(dir.file("k.tif"), &h.d), IMG_OK);
    std::vector<uint8_t> row = kvfix::GetRow(&h.d, 0);
    EXPECT_EQ(std::string(row.begin(), row.begin() + 3), "AAA");
}

TEST(TiffRead, PalettesAndGreyRamps) {
    struct Case {
        const char *what;
        // 0 leaves the BitsPerSample tag out of the file.
        int bits;
        int photometric;
        bool map;
        // The palette entry to look at. The pixels themselves are all zero and play no part in the
        // checks.
        int entry;
        uint8_t r, g, b;
        int colorCount;
        bool gray;
    } cases[] = {
        {"bilevel black is zero", 1, 1, false, 1, 255, 255, 255, 2, true},
        {"bilevel white is zero", 1, 0, false, 0, 255, 255, 255, 2, true},
        {"4-bit grey", 4, 1, false, 15, 255, 255, 255, 16, true},
        {"4-bit white is zero", 4, 0, false, 1, 238, 238, 238, 16, true},
        {"8-bit white is zero", 8, 0, false, 10, 245, 245, 245, 256, true},
        {"8-bit palette, high bytes", 8, 3, true, 5, 5, 6, 7, 256, false},
        {"no BitsPerSample: TIFF's default of 1", 0, 1, false, 1, 255, 255, 255, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TiffBuilder b(true);
        b.Short(256, 8);
        b.Short(257, 1);
        if (c.bits)
            b.Short(258, uint32_t(c.bits));
        // The depth the reader should report, and the one that sizes the strip: 8 pixels of this
        // many bits take exactly that number of bytes.
        const int bits = c.bits ? c.bits : 1;
        b.Short(262, uint32_t(c.photometric));
        if (c.map) {
            std::vector<uint32_t> map;
            // A TIFF colour map lists all the reds, then all the greens, then all the blues, as
            // 16-bit values. Entry 5 has the high bytes 5, 6 and 7; the low byte 0x7F must not
            // affect the result.
            for (int ch = 0; ch < 3; ++ch)
                for (int i = 0; i < 256; ++i)
                    map.push_back(uint32_t(((i + ch) & 255) << 8 | 0x7F));
            b.Entry(320, 3, map);
        }
        b.strips.push_back(std::vector<uint8_t>(size_t(8 * bits / 8), 0));
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("p.tif"), b.Build());
        kvfix::ImageHolder h;
        ASSERT_EQ(ReadTiff(dir.file("p.tif"), &h.d), IMG_OK);
        EXPECT_EQ(h.d.bitsPerPixel, bits);
        // For the white-is-zero cases the ramp runs backwards: entry 1 of 16 is 255 - 17 = 238,
        // and entry 10 of 256 is 255 - 10 = 245.
        const PaletteEntry &e = h.d.palette[c.entry];
        EXPECT_EQ(e.red, c.r);
        EXPECT_EQ(e.green, c.g);
        EXPECT_EQ(e.blue, c.b);
        EXPECT_EQ(h.d.colorCount, c.colorCount);
        EXPECT_EQ((h.d.flags & IMG_GRAY) != 0, c.gray);
    }
}

TEST(TiffRead, RgbWithExtraSampleIs32Bits) {
    TiffBuilder b(false);
    b.Short(256, 2);
    b.Short(257, 1);
    b.Entry(258, 3, {8, 8, 8, 8});
    b.Short(262, 2);
    b.Short(277, 4);
    // ExtraSamples 2 declares the fourth sample to be unassociated alpha. The reader passes it
    // through as the fourth byte of each pixel.
    b.Short(338, 2);
    b.strips.push_back({1, 2, 3, 4, 5, 6, 7, 8});
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("a.tif"), b.Build());
    kvfix::ImageHolder h;
    ASSERT_EQ(ReadTiff(dir.file("a.tif"), &h.d), IMG_OK);
    EXPECT_EQ(h.d.bitsPerPixel, 32);
    std::vector<uint8_t> row = kvfix::GetRow(&h.d, 0);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(TiffRead, FilesThatCannotBeShownGiveCodes) {
    struct Case {
        const char *what;
        // Adds the tags that make the file unreadable. It runs after the width, height and strip
        // are set, so the changes must not repeat tags 256 and 257.
        std::function<void(TiffBuilder *)> change;
        int rc;
    } cases[] = {
        {"CCITT compression", [](TiffBuilder *b) { b->Short(259, 2); }, IMG_ERR_COMPRESSION},
        {"CCITT group 4", [](TiffBuilder *b) { b->Short(259, 4); }, IMG_ERR_COMPRESSION},
        {"JPEG", [](TiffBuilder *b) { b->Short(259, 6); }, IMG_ERR_COMPRESSION},
        {"new-style JPEG", [](TiffBuilder *b) { b->Short(259, 7); }, IMG_ERR_COMPRESSION},
        {"16-bit palette indexes", [](TiffBuilder *b) { b->Short(258, 16), b->Short(262, 3); },
         IMG_ERR_TYPE},
        {"12-bit samples", [](TiffBuilder *b) { b->Short(258, 12); }, IMG_ERR_TYPE},
        {"Deflate floating-point predictor",
         [](TiffBuilder *b) {
             // The expected code is the one for the type, not for the compression, so it is the
             // predictor that must be objected to here.
             b->Short(259, 8);
             b->Short(317, 3);
         },
         IMG_ERR_TYPE},
        {"LZW predictor 2 on 4-bit samples",
         [](TiffBuilder *b) { b->Short(258, 4), b->Short(259, 5), b->Short(317, 2); },
         IMG_ERR_TYPE},
        {"separate planes",
         [](TiffBuilder *b) {
             // Three ordinary 8-bit samples, refused only because PlanarConfiguration 2 stores
             // each channel in strips of its own.
             b->Entry(258, 3, {8, 8, 8});
             b->Short(277, 3);
             b->Short(284, 2);
         },
         IMG_ERR_TYPE},
        {"LZW floating-point predictor",
         [](TiffBuilder *b) {
             b->Short(259, 5);
             b->Short(317, 3);
         },
         IMG_ERR_TYPE},
        {"CMYK",
         [](TiffBuilder *b) {
             b->Entry(258, 3, {8, 8, 8, 8}), b->Short(262, 5), b->Short(277, 4);
         },
         IMG_ERR_TYPE},
        {"tiles", [](TiffBuilder *b) { b->Short(322, 16); }, IMG_ERR_TYPE},
    };
    for (const Case &c : cases) {
        TiffBuilder b(false);
        b.Short(256, 4);
        b.Short(257, 4);
        // 4 x 4 pixels at 3 bytes each, enough for an RGB picture.
        b.strips.push_back(std::vector<uint8_t>(48, 1));
        c.change(&b);
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("x.tif"), b.Build());
        ImageDesc d;
        EXPECT_EQ(ReadTiff(dir.file("x.tif"), &d), c.rc) << c.what;
        // A refused read must leave no storage marked in d. Nothing here calls ImageFree for it,
        // so a buffer, swap file or open file would be lost.
        EXPECT_EQ(d.flags & (IMG_MEMORY | IMG_SWAPFILE | IMG_DIRECT), 0) << c.what;
    }
    // Without StripByteCounts the strip is rows x row bytes, which these sizes overflow.
    TiffBuilder huge(false);
    // A row of 2^32 - 1 pixels at 8 bytes is close to 2^35 bytes, and as many rows bring the total
    // near 2^67, more than 64 bits can hold. The size must be refused before a wrapped,
    // small-looking product is used.
    huge.Long(256, 0xFFFFFFFF);
    huge.Long(257, 0xFFFFFFFF);
    huge.Entry(258, 3, {16, 16, 16, 16});
    huge.Short(277, 4);
    huge.writeCounts = false;
    huge.strips.push_back(std::vector<uint8_t>(8, 1));
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("huge.tif"), huge.Build());
    ImageDesc h;
    EXPECT_EQ(ReadTiff(dir.file("huge.tif"), &h), IMG_ERR_FORMAT);
    // A correct little-endian header except for the version number, which is 43 where classic TIFF
    // has 42.
    kvtest::WriteFileBytes(dir.file("n.tif"), {'I', 'I', 43, 0, 8, 0, 0, 0});
    ImageDesc d;
    EXPECT_EQ(ReadTiff(dir.file("n.tif"), &d), IMG_ERR_FORMAT);
    EXPECT_EQ(ReadTiff(dir.file("none.tif"), &d), IMG_ERR_OPEN);
    EXPECT_EQ(ReadTiffFile(nullptr, &d, IMG_LOAD, 0, 0, 0), IMG_ERR_NONAME);
}

TEST(TiffRead, HostileSizesAreRefusedAndTruncatedDataLeavesRowsBlack) {
    {
        TiffBuilder b(false);
        // With no BitsPerSample tag the picture is bilevel, which still claims 7500 x 60000 = 450
        // million bytes against the 3 that are stored.
        b.Long(256, 60000);
        b.Long(257, 60000);
        b.strips.push_back({1, 2, 3});
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("big.tif"), b.Build());
        ImageDesc d;
        EXPECT_EQ(ReadTiff(dir.file("big.tif"), &d), IMG_ERR_READ);
    }
    {
        // A strip table claiming a billion entries in a small file.
        TiffBuilder b(false);
        b.Short(256, 4);
        b.Short(257, 4);
        b.Entry(273, 4, {100});
        std::vector<uint8_t> bytes = b.Build();
        // Skips the 8-byte header, the 2-byte entry count and two 12-byte entries, then the tag
        // and type of the third, StripOffsets. That is its count field: setting its low and high
        // bytes turns 1 into 0x3F0000FF. The patch depends on width and height being the only
        // entries before it.
        bytes[8 + 2 + 2 * 12 + 4] = 0xFF;
        bytes[8 + 2 + 2 * 12 + 7] = 0x3F;
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("t.tif"), bytes);
        ImageDesc d;
        EXPECT_EQ(ReadTiff(dir.file("t.tif"), &d), IMG_ERR_FORMAT);
    }
    {
        TiffBuilder b = GreyFile(false, 7, 10, 10);
        std::vector<uint8_t> bytes = b.Build();
        // Of the 70 pixel bytes, which end the file, 45 are removed. The 25 left are three full
        // rows and four pixels of row 3, so column 3 still reads 33 and column 4 is the first
        // black one.
        bytes.resize(bytes.size() - 7 * 6 - 3); // rows 4.. lost, row 3 partly
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("c.tif"), bytes);
        kvfix::ImageHolder h;
        ASSERT_EQ(ReadTiff(dir.file("c.tif"), &h.d), IMG_OK);
        ExpectGreyRows(&h.d, 7, 3);
        EXPECT_EQ(kvfix::GetRow(&h.d, 3)[3], 33);
        EXPECT_EQ(kvfix::GetRow(&h.d, 3)[4], 0);
        EXPECT_EQ(kvfix::GetRow(&h.d, 9)[0], 0);
    }
}

TEST(TiffRead, DirectAccessOnlyForUncompressedFiles) {
    TiffBuilder b = GreyFile(true, 7, 10, 1); // ten strips in an "MM" file
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("d.tif"), b.Build());
    {
        kvfix::ImageHolder h;
        ASSERT_EQ(ReadTiff(dir.file("d.tif"), &h.d, IMG_MODE_DIRECT), IMG_OK);
        EXPECT_TRUE(h.d.flags & IMG_DIRECT);
        // The file's rows are 7 bytes with no padding.
        EXPECT_EQ(h.d.sourceRowBytes, 7);
        // Rows read back from the last to the first, as a compression reads them.
        for (int r = 9; r >= 0; --r) {
            // The filler 0xEE is no value of the picture, whose largest is 96, so a byte that was
            // not delivered would be noticed. Going backwards makes each row come from an earlier
            // strip than the one before, so the reader cannot rely on reading straight ahead.
            std::vector<uint8_t> row(8, 0xEE);
            ASSERT_EQ(ImageGetRow(&h.d, row.data(), r, 7), 7);
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(row[size_t(x)], uint8_t(10 * r + x)) << r;
        }
    }
    TiffBuilder p(false);
    p.Short(256, 2);
    p.Short(257, 1);
    p.Short(259, 32773);
    p.strips.push_back({1, 9, 9});
    kvtest::WriteFileBytes(dir.file("p.tif"), p.Build());
    ImageDesc d;
    EXPECT_EQ(ReadTiff(dir.file("p.tif"), &d, IMG_MODE_DIRECT), IMG_ERR_DIRECT);
    // The refusal must also undo whatever the direct attempt had set up.
    EXPECT_EQ(d.flags & (IMG_MEMORY | IMG_SWAPFILE | IMG_DIRECT), 0);
}

TEST(TiffWrite, LayoutOfAnEightBitFile) {
    kvfix::ImageHolder src;
    kvfix::MakeImage(&src.d, 3, 2, 8, 0);
    // Blue, green and red follow different rules, so that a colour map written in the wrong
    // channel order would fail below.
    for (int i = 0; i < 256; ++i)
        src.d.palette[i] = PaletteEntry{uint8_t(i), uint8_t(i / 2), 255, 0};
    kvfix::PutRow(&src.d, 0, {1, 2, 3});
    kvfix::PutRow(&src.d, 1, {4, 5, 6});
    kvtest::TempDir dir;
    ASSERT_EQ(WriteTiffFile(dir.file("w.tif").c_str(), &src.d, 8), IMG_OK);
    std::vector<uint8_t> f = kvtest::ReadFileBytes(dir.file("w.tif"));
    // The fixed part ends at 1716: 180 bytes up to the colour map plus 3 x 256 values of 2 bytes.
    // The six pixels follow with no padding, although a row is only 3 bytes long.
    ASSERT_EQ(f.size(), 1716u + 6);
    EXPECT_EQ(GetLe16(&f[8]), 12);
    // The directory takes 2 + 12 * 12 bytes from offset 8, so the link to the next one is at 154;
    // zero means there is none.
    EXPECT_EQ(GetLe32(&f[154]), 0u);
    // The X and Y resolutions are fractions of two 32-bit numbers each, so the numerators are 8
    // bytes apart.
    EXPECT_EQ(GetLe32(&f[164]), 150u);
    EXPECT_EQ(GetLe32(&f[172]), 150u);
    // Multiplying by 257 widens 8 bits to 16 by repeating the byte, so 255 becomes the full 65535.
    // The three channels are tables of 512 bytes, one after the other.
    EXPECT_EQ(GetLe16(&f[180 + 2 * 3]), 255 * 257);      // red of entry 3
    EXPECT_EQ(GetLe16(&f[180 + 512 + 2 * 3]), 1 * 257);  // green of entry 3
    EXPECT_EQ(GetLe16(&f[180 + 1024 + 2 * 3]), 3 * 257); // blue of entry 3
    // rowOrigin 0: the picture's top is row 1.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1716, f.end()),
              (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
    // TIFF requires the entries of a directory in ascending tag order, so the order is checked
    // along with the set of tags.
    const uint16_t tags[12] = {255, 256, 257, 258, 259, 262, 273, 277, 282, 283, 284, 320};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(GetLe16(&f[size_t(10 + 12 * i)]), tags[i]);
    // StripOffsets is the seventh entry; its value field starts 8 bytes in, after tag, type and
    // count.
    EXPECT_EQ(GetLe32(&f[10 + 12 * 6 + 8]), 1716u); // StripOffsets
}

TEST(TiffWrite, OutputDepthsFromEveryImageDepth) {
    // Each case: image bits, colour order, output bits; the file's pixel bytes of one 2-pixel
    // row follow from the image's row bytes and palette.
    struct Case {
        int from;
        int order;
        int to;
        std::vector<uint8_t> row;
        std::vector<uint8_t> expected;
        // Where the pixels start. With a colour map it is 180 plus the map: 1716 for 256 entries,
        // 180 + 2 * 6 = 192 for two. Without one the directory is also an entry of 12 bytes
        // shorter, which gives 168.
        size_t dataOffset;
    } cases[] = {
        {24, 1, 24, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}, 168},
        {24, 0, 24, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 168},
        {32, 1, 24, {1, 2, 3, 9, 4, 5, 6, 9}, {3, 2, 1, 6, 5, 4}, 168},
        {16, 1, 24, {0x1F, 0x7C, 0x00, 0x00}, {255, 0, 255, 0, 0, 0}, 168},
        {8, 1, 24, {2, 0}, {20, 21, 22, 0, 1, 2}, 168},
        {4, 1, 24, {0x20}, {20, 21, 22, 0, 1, 2}, 168},
        {2, 1, 24, {0x80}, {20, 21, 22, 0, 1, 2}, 168},
        {1, 1, 24, {0x40}, {0, 1, 2, 10, 11, 12}, 168},
        {1, 1, 1, {0x40}, {0x40}, 192}, // its two colours in a 2-entry colour map
        {8, 1, 1, {200, 3}, {0x80}, 168},
        {4, 1, 8, {0x2F}, {2, 15}, 1716},
        {2, 1, 8, {0xC0}, {3, 0}, 1716},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " order " << c.order);
        kvfix::ImageHolder src;
        kvfix::MakeImage(&src.d, 2, 1, c.from);
        src.d.colorOrder = uint8_t(c.order);
        // Entry i is red 10 i, green 10 i + 1, blue 10 i + 2, modulo 256, so index 2 must be
        // written as 20 21 22. Entry 200 wraps to 208 209 210, which is light, while entry 3 is
        // dark: hence the bits 1 and 0 in the case from 8 bits to 1.
        for (int i = 0; i < 256; ++i)
            src.d.palette[i] =
                PaletteEntry{uint8_t(10 * i + 2), uint8_t(10 * i + 1), uint8_t(10 * i), 0};
        kvfix::PutRow(&src.d, 0, c.row);
        kvtest::TempDir dir;
        ASSERT_EQ(WriteTiffFile(dir.file("o.tif").c_str(), &src.d, c.to), IMG_OK);
        std::vector<uint8_t> f = kvtest::ReadFileBytes(dir.file("o.tif"));
        ASSERT_EQ(f.size(), c.dataOffset + c.expected.size());
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(c.dataOffset), f.end()), c.expected);
    }
}

TEST(TiffWrite, RoundTripsAndRefusals) {
    kvfix::ImageHolder src;
    kvfix::MakeImage(&src.d, 33, 17, 24, 0);
    kvtest::Rgb pic = kvtest::TestPicture(33, 17);
    // The image is stored bottom-up, so stored row y is picture row 16 - y. The channel loop runs
    // from 2 down to 0 because the image holds blue first while the picture has red at index 0.
    for (int y = 0; y < 17; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < 33; ++x)
            for (int ch = 2; ch >= 0; --ch)
                row.push_back(pic.at(x, 16 - y)[ch]);
        kvfix::PutRow(&src.d, y, row);
    }
    kvtest::TempDir dir;
    ASSERT_EQ(WriteTiffFile(dir.file("r.tif").c_str(), &src.d, 24), IMG_OK);
    kvfix::ImageHolder back;
    ASSERT_EQ(ReadTiff(dir.file("r.tif"), &back.d), IMG_OK);
    EXPECT_EQ(kvfix::DiffCount(kvfix::ImageToRgb(&back.d), pic), 0);

    EXPECT_EQ(WriteTiffFile(dir.file("x.tif").c_str(), &src.d, 4), IMG_ERR_TYPE);
    // An unsupported depth must be refused before the file is created, so that no empty file is
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.tif")));
    EXPECT_EQ(WriteTiffFile(dir.file("no/dir.tif").c_str(), &src.d, 24), IMG_ERR_CREATE);
}

TEST(TiffStream, RowsArrivingEitherWayGiveTheSameUprightFile) {
    const int w = 3, h = 4;
    kvtest::TempDir dir;
    std::vector<std::vector<uint8_t>> files;
    for (int order : {2, 0}) {
        // The last argument is the direction the rows will arrive in, 2 for top first and 0 for
        // bottom first.
        int handle = TiffStreamOpen(dir.file("s.tif").c_str(), w, h, 24, nullptr, order);
        ASSERT_GE(handle, 0);
        // Picture row y holds blue = y, green = x, red = 100 + y.
        for (int k = 0; k < h; k += 2) {
            std::vector<uint8_t> rows;
            for (int j = 0; j < 2; ++j) {
                // The rows come in blocks of two. Top first sends picture rows 0 1 and then 2 3;
                // bottom first sends 3 2 and then 1 0.
                int y = order == 2 ? k + j : h - 1 - (k + j);
                for (int x = 0; x < w; ++x)
                    rows.insert(rows.end(), {uint8_t(y), uint8_t(x), uint8_t(100 + y)});
            }
            ASSERT_EQ(TiffStreamWrite(handle, rows.data(), 2, 24), IMG_OK);
            // The writer swaps blue and red inside the caller's buffer, so byte 0 changes from
            // blue y to red 100 + y. A caller must not reuse the rows as if they were unchanged.
            EXPECT_EQ(rows[0], uint8_t(100 + (order == 2 ? k : h - 1 - k))); // turned in place
        }
        EXPECT_EQ(TiffStreamWrite(handle, nullptr, 1, 24), IMG_ERR_WRITE); // beyond the height
        // The handle is closed before the file is read back, and the next pass opens the same path
        // again.
        TiffStreamClose(handle);
        files.push_back(kvtest::ReadFileBytes(dir.file("s.tif")));
    }
    EXPECT_EQ(files[0], files[1]);
    kvfix::ImageHolder back;
    // Reading the last file is enough, as both have just been shown to be byte for byte the same.
    ASSERT_EQ(ReadTiff(dir.file("s.tif"), &back.d), IMG_OK);
    kvtest::Rgb pic = kvfix::ImageToRgb(&back.d);
    EXPECT_EQ(pic.at(2, 0)[0], 100);
    EXPECT_EQ(pic.at(2, 3)[0], 103);
    EXPECT_EQ(pic.at(2, 3)[1], 2);
    EXPECT_EQ(pic.at(2, 3)[2], 3);
}

TEST(TiffStream, EightBitsWithAndWithoutPalette) {
    uint8_t rgb[768];
    // Entry i is red i, green i + 1, blue i + 2, so entry 9 is 9 10 11. A grey ramp would have 9
    // in all three.
    for (int i = 0; i < 768; ++i)
        rgb[i] = uint8_t(i / 3 + i % 3);
    kvtest::TempDir dir;
    for (bool withPalette : {true, false}) {
        int handle =
            TiffStreamOpen(dir.file("p.tif").c_str(), 2, 1, 8, withPalette ? rgb : nullptr, 2);
        ASSERT_GE(handle, 0);
        uint8_t row[2] = {7, 9};
        ASSERT_EQ(TiffStreamWrite(handle, row, 1, 8), IMG_OK);
        TiffStreamClose(handle);
        kvfix::ImageHolder back;
        ASSERT_EQ(ReadTiff(dir.file("p.tif"), &back.d), IMG_OK);
        EXPECT_EQ(back.d.palette[9].red, withPalette ? 9 : 9);
        // Blue tells the two files apart: 11 comes from the given palette, 9 from the grey ramp
        // used without one. Red is 9 either way.
        EXPECT_EQ(back.d.palette[9].blue, withPalette ? 11 : 9);
        EXPECT_EQ((back.d.flags & IMG_GRAY) != 0, !withPalette);
    }
    // The result is either a handle or an error code, so callers must check it before writing
    // rows.
    EXPECT_EQ(TiffStreamOpen(dir.file("q.tif").c_str(), 2, 1, 4, nullptr, 2), IMG_ERR_TYPE);
    EXPECT_EQ(TiffStreamOpen(dir.file("no/q.tif").c_str(), 2, 1, 8, nullptr, 2), IMG_ERR_CREATE);
}

} // namespace
