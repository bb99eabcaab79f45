// TIFF files against ImageMagick, libtiff's tools and PIL.
#include <gtest/gtest.h>

#include "formats/file_info.h"
#include "formats/tiff.h"
#include "interop/formats_info_peers.h"

using namespace kivo;

namespace {

// googletest builds a new fixture for each test, so the tests share no files. Within one test the
// directory is shared, and a reused name overwrites the earlier file.
class TiffPeers : public testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests can call convert
    // without checking for it again.
    void SetUp() override {
        if (!kvtest::HaveProgram("convert"))
            GTEST_SKIP() << "ImageMagick not installed";
    }
    // The last argument depends on the size alone, so repeated calls for one size ask for the same
    // picture.
    std::string Source(int w, int h) { return kvpeer::SourcePicture(dir, w, h, uint32_t(w + h)); }
    kvtest::TempDir dir;
};

// ImageMagick writes each layout, then three things are checked: what GetImageFileInfo reports,
// the depth our reader delivers, and the pixels against ImageMagick's.
TEST_F(TiffPeers, FilesOfImageMagickReadWithItsPixels) {
    // The sizes leave uneven ends. 31 rows in strips of 3 make 11 strips, the last with a single
    // row; strips of 4 make 8, the last with 3 rows. A bilevel row of 35 pixels fills 5 bytes with
    // 5 bits unused, and a 4-bit row of 33 pixels fills 17 bytes with half a byte unused.
    struct Case {
        const char *name;
        int w, h;
        std::vector<std::string> options;
        int bits; // our image depth
    } cases[] = {
        {"none II", 37, 23, {"-compress", "none"}, 24},
        {"none MM", 37, 23, {"-compress", "none", "-endian", "MSB"}, 24},
        {"LZW (predictor 2)", 37, 23, {"-compress", "lzw"}, 24},
        {"LZW MM", 64, 40, {"-compress", "lzw", "-endian", "MSB"}, 24},
        {"PackBits", 37, 23, {"-compress", "RLE"}, 24},
        {"many strips", 19, 31, {"-compress", "none", "-define", "tiff:rows-per-strip=1"}, 24},
        {"LZW strips of 3", 19, 31, {"-compress", "lzw", "-define", "tiff:rows-per-strip=3"}, 24},
        {"PackBits strips MM",
         19,
         31,
         {"-compress", "RLE", "-endian", "MSB", "-define", "tiff:rows-per-strip=4"},
         24},
        {"palette", 41, 17, {"-colors", "200", "-type", "palette"}, 8},
        {"palette LZW", 41, 17, {"-colors", "77", "-type", "palette", "-compress", "lzw"}, 8},
        {"16-colour palette", 41, 17, {"-colors", "16", "-type", "palette"}, 4},
        {"grey", 33, 21, {"-colorspace", "gray", "-type", "grayscale"}, 8},
        {"grey LZW MM",
         33,
         21,
         {"-colorspace", "gray", "-type", "grayscale", "-compress", "lzw", "-endian", "MSB"},
         8},
        {"4-bit grey", 33, 21, {"-colorspace", "gray", "-type", "grayscale", "-depth", "4"}, 4},
        {"bilevel", 35, 13, {"-monochrome", "-depth", "1"}, 1},
        {"bilevel PackBits", 35, 13, {"-monochrome", "-depth", "1", "-compress", "RLE"}, 1},
        {"RGBA", 21, 11, {"-alpha", "opaque", "-define", "tiff:alpha=unassociated"}, 32},
        {"one pixel", 1, 1, {}, 24},
        {"odd", 3, 301, {"-compress", "lzw"}, 24},
        {"large LZW", 500, 320, {"-compress", "lzw"}, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir.file("m.tif");
        // convert applies its options in order, so they have to stand between the input and the
        // output name.
        std::vector<std::string> argv = {"convert", Source(c.w, c.h)};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(out);
        ASSERT_TRUE(kvpeer::Make(argv));
        ImageFileInfo info;
        ASSERT_EQ(GetImageFileInfo(out.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.fileType, FILE_TIFF);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        // The depth is checked twice, here as reported without decoding and below as delivered by
        // the reader, so the two cannot drift apart.
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        kvtest::Rgb ours;
        int bits = 0;
        ASSERT_TRUE(kvpeer::ReadOurs(out, FILE_TIFF, &ours, &bits));
        EXPECT_EQ(bits, c.bits);
        kvpeer::ExpectSameAsMagickTiff(out, c.name);
    }
}

// One uncompressed base file is rewritten by whichever of tiffcp and PIL is installed. The results
// are collected first and compared with ImageMagick's pixels at the end.
TEST_F(TiffPeers, FilesOfLibtiffToolsAndPilReadWithTheirPixels) {
    // Each pair is a label for failure messages and the path of the file.
    std::vector<std::pair<std::string, std::string>> files;
    const std::string base = dir.file("base.tif");
    ASSERT_TRUE(kvpeer::Make({"convert", Source(47, 29), "-compress", "none", base}));
    if (kvtest::HaveProgram("tiffcp")) {
        // The base has 29 rows, so strips of 2 make 15 strips with one row in the last, and strips
        // of 1 make 29.
        struct Variant {
            const char *name;
            std::vector<std::string> options;
        } variants[] = {{"tiffcp LZW predictor 2", {"-c", "lzw:2"}},
                        {"tiffcp LZW", {"-c", "lzw"}},
                        {"tiffcp PackBits MM strips", {"-B", "-c", "packbits", "-r", "2"}},
                        {"tiffcp none, strips of 1", {"-c", "none", "-r", "1"}}};
        for (const Variant &v : variants) {
            // The number of files so far makes the name unique (cp0.tif, cp1.tif and so on). The
            // files have to stay apart because they are not read until the last loop.
            std::string out = dir.file(std::string("cp") + std::to_string(files.size()) + ".tif");
            std::vector<std::string> argv = {"tiffcp"};
            argv.insert(argv.end(), v.options.begin(), v.options.end());
            argv.insert(argv.end(), {base, out});
            ASSERT_TRUE(kvpeer::Make(argv));
            files.push_back({v.name, out});
        }
    }
    if (std::string py = kvpeer::PilPython(); !py.empty()) {
        // The script gets the base file and the output directory. The names it saves under have to
        // match the list that follows the call.
        const std::string script = "import sys\nfrom PIL import Image\n"
                                   "im = Image.open(sys.argv[1]).convert('RGB')\n"
                                   "d = sys.argv[2]\n"
                                   "im.save(d + '/p_rgb.tif', compression='tiff_lzw')\n"
                                   "im.save(d + '/p_pb.tif', compression='packbits')\n"
                                   "im.convert('L').save(d + '/p_l.tif')\n"
                                   "im.convert('1').save(d + '/p_1.tif')\n"
                                   "im.convert('P', palette=Image.ADAPTIVE, colors=50).save(d + "
                                   "'/p_p.tif', compression='tiff_lzw')\n";
        ASSERT_TRUE(kvpeer::Make({py, "-c", script, base, dir.path().string()}));
        for (const char *f : {"p_rgb.tif", "p_pb.tif", "p_l.tif", "p_1.tif", "p_p.tif"})
            files.push_back({std::string("PIL ") + f, dir.file(f)});
    }
    // With an empty list the loop below would pass without comparing anything, so the test reports
    // a skip.
    if (files.empty())
        GTEST_SKIP() << "neither libtiff's tools nor PIL installed";
    for (const auto &[what, path] : files)
        kvpeer::ExpectSameAsMagickTiff(path, what);
}

// These files are valid TIFF with contents our reader refuses. Reading has to fail with the code
// for the reason, while GetImageFileInfo still succeeds and reports type and size.
TEST_F(TiffPeers, UnsupportedFilesGiveTheirCodes) {
    const std::string src = Source(16, 8);
    struct Case {
        const char *name;
        std::vector<std::string> options;
        // The compressed cases expect the compression code. Separate planes hold a sample layout
        // that is refused, hence the type code.
        int readRc;
        int infoRc;
    } cases[] = {
        // A JPEG strip within the first 1000 bytes does not make the file a JFIF file.
        {"JPEG", {"-compress", "jpeg"}, IMG_ERR_COMPRESSION, IMG_OK},
        {"CCITT group 4", {"-monochrome", "-compress", "group4"}, IMG_ERR_COMPRESSION, IMG_OK},
        {"separate planes", {"-interlace", "plane"}, IMG_ERR_TYPE, IMG_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir.file("u.tif");
        std::vector<std::string> argv = {"convert", src};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(out);
        ASSERT_TRUE(kvpeer::Make(argv));
        kvtest::Rgb pic;
        int rc = 0;
        // The null argument leaves out the depth, which a refused file does not have; rc receives
        // the reader's code.
        EXPECT_FALSE(kvpeer::ReadOurs(out, FILE_TIFF, &pic, nullptr, &rc));
        EXPECT_EQ(rc, c.readRc);
        ImageFileInfo info;
        EXPECT_EQ(GetImageFileInfo(out.c_str(), &info), c.infoRc);
        EXPECT_EQ(info.fileType, FILE_TIFF);
        // The size has to be that of the whole picture, 16 x 8, even though its pixels cannot be
        // decoded.
        EXPECT_EQ(info.width, 16);
        EXPECT_EQ(info.height, 8);
    }
}

// JPEG-in-TIFF of libtiff (compression 7, one strip of 128 x 32 pixels holding a JPEG stream
// that claims 32 rows): a TIFF file of its real size, refused with the compression's code.
TEST_F(TiffPeers, JpegInTiffIsATiffOfItsRealSize) {
    KV_REQUIRE_PROGRAM("tiffcp");
    const std::string base = dir.file("base.tif"), jpeg = dir.file("jpeg.tif");
    ASSERT_TRUE(kvpeer::Make({"convert", Source(128, 128), "-compress", "none", base}));
    // Strips of 32 rows split the 128 rows into four, each a JPEG stream of its own. A height
    // taken from such a stream would be 32 and fail the check for 128 below.
    ASSERT_TRUE(kvpeer::Make({"tiffcp", "-c", "jpeg", "-r", "32", base, jpeg}));
    ImageFileInfo info;
    ASSERT_EQ(GetImageFileInfo(jpeg.c_str(), &info), IMG_OK);
    EXPECT_EQ(info.fileType, FILE_TIFF);
    EXPECT_EQ(info.width, 128);
    EXPECT_EQ(info.height, 128);
    EXPECT_EQ(info.bitsPerPixel, 24);
    kvtest::Rgb pic;
    int rc = 0;
    EXPECT_FALSE(kvpeer::ReadOurs(jpeg, FILE_TIFF, &pic, nullptr, &rc));
    EXPECT_EQ(rc, IMG_ERR_COMPRESSION);
}

// Deflate files (compression 8 and 32946) of libtiff's tiffcp, ImageMagick and PIL, with and
// without horizontal differencing, read with ImageMagick's pixels.
TEST_F(TiffPeers, DeflateFilesReadWithThePeersPixels) {
    // The grey file is derived from the RGB one, so rgb.tif has to be made first.
    const std::string rgb = dir.file("rgb.tif"), grey = dir.file("grey.tif");
    ASSERT_TRUE(kvpeer::Make({"convert", Source(47, 29), "-compress", "none", rgb}));
    ASSERT_TRUE(kvpeer::Make({"convert", rgb, "-colorspace", "gray", "-type", "grayscale", grey}));
    // OUT stands for the output path and is filled in just before the command runs. Strips of 3
    // rows divide the 29 rows into 10, the last with 2 rows; strips of 4 make 8, the last with
    // one.
    std::vector<std::pair<std::string, std::vector<std::string>>> makers = {
        {"ImageMagick zip", {"convert", rgb, "-compress", "zip", "OUT"}},
        {"ImageMagick zip predictor 2",
         {"convert", rgb, "-compress", "zip", "-define", "tiff:predictor=2", "OUT"}},
        {"ImageMagick zip grey MM strips",
         {"convert", grey, "-compress", "zip", "-endian", "MSB", "-define", "tiff:rows-per-strip=4",
          "OUT"}},
        {"tiffcp zip", {"tiffcp", "-c", "zip", rgb, "OUT"}},
        {"tiffcp zip:2 strips of 3", {"tiffcp", "-c", "zip:2", "-r", "3", rgb, "OUT"}},
        {"tiffcp zip:2 grey MM", {"tiffcp", "-B", "-c", "zip:2", grey, "OUT"}},
    };
    // PIL calls compression 32946 tiff_deflate and compression 8 tiff_adobe_deflate, so the two
    // names cover both codes.
    if (std::string py = kvpeer::PilPython(); !py.empty()) {
        for (const char *c : {"tiff_deflate", "tiff_adobe_deflate"})
            makers.push_back({std::string("PIL ") + c,
                              {py, "-c",
                               std::string("import sys\nfrom PIL import Image\n"
                                           "Image.open(sys.argv[1]).save(sys.argv[2], "
                                           "compression='") +
                                   c + "')",
                               rgb, "OUT"}});
    }
    // The loop takes the entries by non-const reference because the placeholder is replaced inside
    // argv itself.
    for (auto &[what, argv] : makers) {
        // Commands whose tool is missing are passed over; the convert ones remain because SetUp
        // has checked for it.
        if (!kvtest::HaveProgram(argv[0]))
            continue;
        SCOPED_TRACE(what);
        const std::string out = dir.file("d.tif");
        // Whole arguments are compared, so the text of the PIL script is left alone.
        for (std::string &a : argv)
            if (a == "OUT")
                a = out;
        ASSERT_TRUE(kvpeer::Make(argv));
        ImageFileInfo info;
        ASSERT_EQ(GetImageFileInfo(out.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.fileType, FILE_TIFF);
        kvpeer::ExpectSameAsMagickTiff(out, what);
    }
}

// FillOrder 2 (tiffcp -f lsb2msb) for 1-, 4- and 8-bit files, uncompressed, PackBits, LZW and
// Deflate (whose coded bytes libtiff stores reversed too), min-is-black and min-is-white: read
// with the pixels PIL gives for libtiff's decoding of the same file to plain FillOrder 1 data
// (PIL opens few FillOrder 2 layouts itself, and ImageMagick shows 4-bit min-is-white files as
// negatives).
TEST_F(TiffPeers, FillOrderTwoAndMinIsWhiteReadWithPilsPixels) {
    // Both tools are needed: tiffcp changes the bit order and tiffset changes the photometric tag.
    KV_REQUIRE_PROGRAM("tiffcp");
    KV_REQUIRE_PROGRAM("tiffset");
    if (kvpeer::PilPython().empty())
        GTEST_SKIP() << "PIL not installed";
    const std::string src = Source(37, 21);
    struct Depth {
        const char *name;
        std::vector<std::string> options;
    } depths[] = {{"1-bit", {"-monochrome", "-depth", "1"}},
                  {"4-bit grey", {"-colorspace", "gray", "-type", "grayscale", "-depth", "4"}},
                  {"8-bit grey", {"-colorspace", "gray", "-type", "grayscale"}},
                  {"RGB", {}}};
    int n = 0;
    for (const Depth &d : depths) {
        for (bool minIsWhite : {false, true}) {
            // Min-is-white exists for bilevel and grey files only; RGB has no such variant.
            if (minIsWhite && std::string(d.name) == "RGB")
                continue;
            // The base is made anew for each polarity because tiffset edits the file in place. The
            // counter gives each one its own name.
            const std::string base = dir.file("base" + std::to_string(n++) + ".tif");
            std::vector<std::string> argv = {"convert", src};
            argv.insert(argv.end(), d.options.begin(), d.options.end());
            argv.insert(argv.end(), {"-compress", "none", base});
            ASSERT_TRUE(kvpeer::Make(argv));
            // The same bytes read as white-is-zero: the picture's negative for every reader.
            if (minIsWhite) {
                // Tag 262 is PhotometricInterpretation, and 0 means WhiteIsZero. The sample bytes
                // stay as they are.
                ASSERT_TRUE(kvpeer::Make({"tiffset", "-s", "262", "0", base}));
            }
            for (const char *c : {"none", "packbits", "lzw", "zip"}) {
                SCOPED_TRACE(testing::Message()
                             << d.name << (minIsWhite ? " min-is-white " : " ") << c);
                const std::string out = dir.file("f.tif"), plain = dir.file("p.tif");
                // lsb2msb stores the bits of each byte in reverse, so 0x16 (00010110) is written
                // as 0x68 (01101000).
                ASSERT_TRUE(kvpeer::Make({"tiffcp", "-f", "lsb2msb", "-c", c, base, out}));
                // libtiff undoes both the compression and the bit order here. PIL then reads plain
                // while our reader has to manage out, and both have to show the same picture.
                ASSERT_TRUE(kvpeer::Make({"tiffcp", "-f", "msb2lsb", "-c", "none", out, plain}));
                kvtest::Rgb ours, pil;
                int rc = 0;
                ASSERT_TRUE(kvpeer::ReadOurs(out, FILE_TIFF, &ours, nullptr, &rc)) << rc;
                ASSERT_TRUE(kvpeer::PilDecode(plain, &pil));
                EXPECT_EQ(kvtest::MaxDifference(ours, pil), 0) << kvfix::FirstDiff(ours, pil);
            }
        }
    }
}

// 16-bit samples (grey and RGB, both byte orders, uncompressed, LZW and Deflate with and without
// differencing) read as 8 bits by the high byte: made from a 16-bit PNM whose high bytes are
// the test picture and whose low bytes are noise, so the expected pixels are the picture.
TEST_F(TiffPeers, SixteenBitSamplesReadByTheirHighBytes) {
    const kvtest::Rgb pic = kvtest::TestPicture(29, 17, 5);
    for (bool grey : {false, true}) {
        std::string pnm = dir.file(grey ? "g16.pgm" : "c16.ppm");
        // A maximum value of 65535 makes PNM samples two bytes wide, high byte first, which is the
        // order of the two push_back calls below.
        std::string text = std::string(grey ? "P5" : "P6") + "\n29 17\n65535\n";
        std::vector<uint8_t> bytes(text.begin(), text.end());
        // RGB files expect the picture unchanged. For grey files the loop below overwrites green
        // and blue.
        kvtest::Rgb expected = pic;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 29; ++x)
                for (int c = 0; c < (grey ? 1 : 3); ++c) {
                    const uint8_t hi = pic.at(x, y)[c];
                    bytes.push_back(hi);
                    // The low byte varies so that rounding would show. At x 28, y 16 of the first
                    // channel it is 1212 modulo 256, or 188; with a high byte of 100 the sample is
                    // 25788, which rounds to 101 when divided by 256, where the high byte alone
                    // gives 100.
                    bytes.push_back(uint8_t(x * 37 + y * 11 + c * 101));
                    // A grey file stores the red sample alone, and reading it back as RGB repeats
                    // that value in all three channels.
                    if (grey)
                        expected.at(x, y)[1] = expected.at(x, y)[2] = hi;
                }
        kvtest::WriteFileBytes(pnm, bytes);
        // OUT is the output path and TMP the 16-bit TIFF made below, which tiffcp needs because it
        // reads TIFF and not PNM.
        std::vector<std::pair<std::string, std::vector<std::string>>> makers = {
            {"none II", {"convert", pnm, "-depth", "16", "-compress", "none", "OUT"}},
            {"none MM", {"convert", pnm, "-depth", "16", "-endian", "MSB", "OUT"}},
            {"LZW", {"convert", pnm, "-depth", "16", "-compress", "lzw", "OUT"}},
            {"zip MM",
             {"convert", pnm, "-depth", "16", "-compress", "zip", "-endian", "MSB", "OUT"}},
            {"tiffcp zip:2", {"tiffcp", "-c", "zip:2", "TMP", "OUT"}},
            {"tiffcp lzw:2 MM", {"tiffcp", "-B", "-c", "lzw:2", "TMP", "OUT"}},
        };
        const std::string plain = dir.file("plain16.tif");
        // This has to exist before the loop, since the tiffcp commands take it as their input.
        ASSERT_TRUE(kvpeer::Make({"convert", pnm, "-depth", "16", "-compress", "none", plain}));
        for (auto &[what, argv] : makers) {
            if (!kvtest::HaveProgram(argv[0]))
                continue;
            SCOPED_TRACE(testing::Message() << (grey ? "grey " : "RGB ") << what);
            const std::string out = dir.file("s.tif");
            // Both placeholders are replaced in one pass, and other arguments are assigned back
            // unchanged.
            for (std::string &a : argv)
                a = a == "OUT" ? out : a == "TMP" ? plain : a;
            ASSERT_TRUE(kvpeer::Make(argv));
            ImageFileInfo info;
            ASSERT_EQ(GetImageFileInfo(out.c_str(), &info), IMG_OK);
            // The reported depth is that of the image the reader delivers, 8 or 24, and not the 16
            // or 48 bits per pixel stored in the file.
            EXPECT_EQ(info.bitsPerPixel, grey ? 8 : 24);
            kvtest::Rgb ours;
            int bits = 0, rc = 0;
            ASSERT_TRUE(kvpeer::ReadOurs(out, FILE_TIFF, &ours, &bits, &rc)) << rc;
            EXPECT_EQ(bits, grey ? 8 : 24);
            EXPECT_EQ(kvtest::MaxDifference(ours, expected), 0) << kvfix::FirstDiff(ours, expected);
        }
    }
}

// Images of each source depth are built by hand in both row orders and written with WriteTiffFile.
// The file is then read by our reader, by ImageMagick and, where installed, by tiffinfo.
TEST_F(TiffPeers, OurFilesAreAcceptedByTiffinfoAndReadByImageMagick) {
    struct Case {
        int from;
        int to;
        // 2 stores the top row of the picture first, 0 the bottom row.
        uint8_t rowOrigin;
    } cases[] = {{24, 24, 2}, {24, 24, 0}, {32, 24, 2}, {16, 24, 0}, {8, 24, 2}, {8, 8, 0},
                 {4, 8, 2},   {4, 24, 0},  {1, 1, 2},   {1, 24, 2},  {8, 1, 0},  {24, 8, 2}};
    for (const Case &c : cases) {
        // rowOrigin is a uint8_t, which a stream would print as a character, hence the cast to
        // int.
        SCOPED_TRACE(testing::Message()
                     << c.from << " -> " << c.to << " rowOrigin " << int(c.rowOrigin));
        kvfix::ImageHolder img;
        kvfix::MakeImage(&img.d, 45, 19, c.from, c.rowOrigin);
        kvtest::Rgb pic = kvtest::TestPicture(45, 19, uint32_t(c.from));
        // The products wrap at 256, so entry 100 gets 300 - 256 = 44 in its second byte. The first
        // byte is i itself, so no two entries are equal and a wrong index shows up as a wrong
        // colour.
        for (int i = 0; i < 256; ++i)
            img.d.palette[i] = PaletteEntry{uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0};
        if (c.from == 1) // the 1-bit TIFF is black and white whatever the palette
            img.d.palette[0] = PaletteEntry{0, 0, 0, 0},
            img.d.palette[1] = PaletteEntry{255, 255, 255, 0};
        for (int y = 0; y < 19; ++y) {
            // The row starts out as zeros, which the |= for packed pixels relies on and which also
            // clears the padding at its end.
            std::vector<uint8_t> row(size_t(img.d.bytesPerRow));
            for (int x = 0; x < 45; ++x) {
                const uint8_t *p = pic.at(x, y);
                if (c.from >= 24) {
                    // Pixels are stored blue first. In 32-bit rows the step is 4 bytes and the
                    // fourth byte stays 0.
                    uint8_t *o = &row[size_t(x * c.from / 8)];
                    o[0] = p[2], o[1] = p[1], o[2] = p[0];
                } else if (c.from == 16) {
                    // Blue takes the low five bits and red the high ones, and the word is stored
                    // low byte first.
                    int v = (p[2] >> 3) | (p[1] >> 3) << 5 | (p[0] >> 3) << 10;
                    row[size_t(2 * x)] = uint8_t(v), row[size_t(2 * x + 1)] = uint8_t(v >> 8);
                } else {
                    // per is the number of pixels in a byte, and adding x varies the index along
                    // the row. The leftmost pixel takes the highest bits: at 4 bits, pixel 5 goes
                    // to byte 2 with a shift of 8 - 4 * 2 = 0, the low half.
                    const int per = 8 / c.from, v = (p[0] + x) & ((1 << c.from) - 1);
                    row[size_t(x / per)] |= uint8_t(v << (8 - c.from * (x % per + 1)));
                }
            }
            // With bottom-up storage the picture's last row, 18, has to go into stored row 0, so
            // the row number is mirrored.
            kvfix::PutRow(&img.d, c.rowOrigin == 2 ? y : 18 - y, row);
        }
        const std::string out = dir.file("ours.tif");
        ASSERT_EQ(WriteTiffFile(out.c_str(), &img.d, c.to), IMG_OK);
        kvtest::Rgb back;
        ASSERT_TRUE(kvpeer::ReadOurs(out, FILE_TIFF, &back));
        // These conversions keep the colours, so the source image has to come back exactly.
        // Others, such as 24 to 8 or 8 to 1, can lose colours, so for them the comparison with
        // ImageMagick below has to do.
        if (c.to == 24 || (c.to == 8 && c.from <= 8)) {
            EXPECT_EQ(kvfix::DiffCount(back, kvfix::ImageToRgb(&img.d)), 0);
        }
        kvpeer::ExpectSameAsMagickTiff(out, "our file");
        if (kvtest::HaveProgram("tiffinfo")) {
            // tiffinfo has to accept the file without an error status and print the size we wrote;
            // its output is shown if the check fails.
            std::string text, err;
            EXPECT_EQ(kvtest::RunProgram({"tiffinfo", out}, &text, &err), 0) << err;
            EXPECT_NE(text.find("Image Width: 45 Image Length: 19"), std::string::npos) << text;
        }
    }
}

} // namespace
