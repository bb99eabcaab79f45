// File type detection on files other programs write, and conversion checked by ImageMagick.
#include <gtest/gtest.h>

#include "formats/convert.h"
#include "formats/file_info.h"
#include "formats/formats.h"
#include "interop/formats_info_peers.h"

using namespace kivo;

namespace {

// Checks file type detection and file conversion with ImageMagick as the partner. Both tests start
// from the same 61 by 27 picture, which SetUp writes once it knows that convert is there. One test
// has convert make files in many formats and compares what GetImageFileInfo reports with what was
// asked for. The other turns one TIFF into further formats with ConvertImageFile and compares the
// decoded results with that TIFF's pixels.
class InfoPeers : public testing::Test {
protected:
    void SetUp() override {
        if (!kvtest::HaveProgram("convert"))
            GTEST_SKIP() << "ImageMagick not installed";
        src = dir.file("src.ppm");
        // A fatal failure here also keeps the test body from running, so the tests can count on
        // src being present.
        ASSERT_TRUE(kvtest::WritePpm(src, kvtest::TestPicture(61, 27)));
    }
    kvtest::TempDir dir;
    std::string src;
};

TEST_F(InfoPeers, ReportsFormatSizeAndDepthOfPeerFiles) {
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::string output; // file name, with a coder prefix where needed
        int type;
        // The depth expected in the report. For palette files it follows the table size: 64
        // colours give 6 bits in the GIF, 16 colours give 4 in the OS/2 BMP.
        int bits;
    } cases[] = {
        {"BMP v3 24-bit", {"-type", "truecolor"}, "bmp3:a.bmp", FILE_BMP, 24},
        {"BMP v5 8-bit", {"-colors", "200", "-type", "palette"}, "bmp:b.bmp", FILE_BMP, 8},
        {"BMP OS/2", {"-colors", "16", "-type", "palette"}, "bmp2:c.bmp", FILE_BMP, 4},
        {"TGA 24-bit", {}, "d.tga", FILE_TGA, 24},
        {"TGA run-length", {"-compress", "RLE"}, "e.tga", FILE_TGA, 24},
        {"TGA colour-mapped", {"-colors", "100", "-type", "palette"}, "f.tga", FILE_TGA, 8},
        {"PCX 24-bit", {}, "g.pcx", FILE_PCX, 24},
        {"PCX 8-bit", {"-colors", "100", "-type", "palette"}, "h.pcx", FILE_PCX, 8},
        {"GIF", {"-colors", "64"}, "i.gif", FILE_GIF, 6},
        {"TIFF LZW", {"-compress", "lzw"}, "j.tif", FILE_TIFF, 24},
        {"TIFF grey", {"-colorspace", "gray", "-type", "grayscale"}, "k.tif", FILE_TIFF, 8},
        {"JPEG", {"-quality", "80"}, "l.jpg", FILE_JFIF, 24},
        {"JPEG with EXIF-sized comment",
         {"-quality", "80", "-set", "comment", std::string(3000, 'c')},
         "m.jpg",
         FILE_JFIF,
         24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"convert", src};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        // The coder prefix has to stay in front of the full path: "bmp3:a.bmp" becomes the file
        // a.bmp inside dir, and convert is given "bmp3:" followed by that path. Our own functions
        // take the path without the prefix.
        const size_t colon = c.output.find(':');
        const std::string file =
            dir.file(colon == std::string::npos ? c.output : c.output.substr(colon + 1));
        argv.push_back(colon == std::string::npos ? file : c.output.substr(0, colon + 1) + file);
        ASSERT_TRUE(kvpeer::Make(argv));
        ImageFileInfo info;
        ASSERT_EQ(GetImageFileInfo(file.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.fileType, c.type);
        EXPECT_EQ(info.width, 61);
        EXPECT_EQ(info.height, 27);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        EXPECT_EQ(info.fileSize, int64_t(std::filesystem::file_size(file)));
    }
}

TEST_F(InfoPeers, ConvertedFilesReadInImageMagick) {
    const std::string tif = dir.file("s.tif");
    ASSERT_TRUE(kvpeer::Make({"convert", src, "-compress", "lzw", tif}));
    kvtest::Rgb original;
    // The reference is decoded from the TIFF that the converter reads, not from src, so a change
    // made while writing the TIFF cannot count against the conversion.
    ASSERT_TRUE(kvtest::MagickDecode(tif, &original));
    struct Case {
        int type;
        int bits;
        const char *name;
    } cases[] = {{FILE_TIFF, 24, "o.tif"}, {FILE_BMP, 24, "o.bmp"},   {FILE_BMP_OS2, 24, "o2.bmp"},
                 {FILE_TGA, 24, "o.tga"},  {FILE_TGA, 32, "o32.tga"}, {FILE_GIF, 8, "o.gif"},
                 {FILE_TIFF, 8, "o8.tif"}, {FILE_PCX, 8, "o.pcx"},    {FILE_BMP, 8, "o8.bmp"}};
    // The order of the rows matters: o.gif is the first 8-bit output, and the later 8-bit rows are
    // compared with it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(c.name);
        // The two zeros ask for no new size; the call after the loop passes 122 and 54 in the same
        // places.
        ASSERT_EQ(ConvertImageFile(tif.c_str(), FILE_TIFF, out.c_str(), c.type, 0, 0, c.bits),
                  IMG_OK);
        kvtest::Rgb theirs;
        // ImageMagick and PIL disagree on the row order of TGA files marked bottom-up; those
        // are checked through our own reader (the TGA tests compare it with the peers).
        if (c.type == FILE_TGA)
            ASSERT_TRUE(kvpeer::ReadOurs(out, FILE_TGA, &theirs));
        else
            ASSERT_TRUE(kvtest::MagickDecode(out, &theirs));
        if (c.bits >= 24) {
            EXPECT_EQ(kvfix::DiffCount(theirs, original), 0) << kvfix::FirstDiff(theirs, original);
        } else {
            // Going down to 8 bits changes colours, so closeness to the original is measured by a
            // signal-to-noise floor of 15 and not by equality.
            EXPECT_GT(kvtest::Psnr(theirs, original), 15.0);
            // Every palette output of one source holds the same reduced picture.
            kvtest::Rgb gif;
            ASSERT_TRUE(kvtest::MagickDecode(dir.file("o.gif"), &gif));
            EXPECT_EQ(kvfix::DiffCount(theirs, gif), 0) << kvfix::FirstDiff(theirs, gif);
        }
    }
    // Resized on the way: ImageMagick sees the new size.
    const std::string big = dir.file("big.tif");
    ASSERT_EQ(ConvertImageFile(tif.c_str(), FILE_TIFF, big.c_str(), FILE_TIFF, 122, 54, 24),
              IMG_OK);
    kvtest::Rgb resized;
    ASSERT_TRUE(kvtest::MagickDecode(big, &resized));
    EXPECT_EQ(resized.width, 122);
    EXPECT_EQ(resized.height, 54);
    // Both sides are doubled, so the last pixel (121, 53) comes from (60, 26) by halving and
    // rounding down. It must match exactly, which shows that the resize reaches the far corner
    // without blending.
    EXPECT_EQ(std::memcmp(resized.at(121, 53), original.at(60, 26), 3), 0);
}

} // namespace
