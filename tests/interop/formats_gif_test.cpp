// GIF files against ImageMagick, netpbm, PIL and giflib.
#include <gtest/gtest.h>

#include "formats/file_info.h"
#include "formats/gif.h"
#include "interop/formats_info_peers.h"

using namespace kivo;

namespace {

// Passes GIF files between this code and other programs in both directions and compares the
// decoded pixels. ImageMagick is the judge throughout, so the fixture skips a test when convert is
// missing; it also supplies the directory and the source pictures. Files made by ImageMagick, PIL
// and netpbm go through our reader, while images packed in memory go through WriteGifFile and are
// then read by both sides. PIL, netpbm and giftext are optional, and the steps that need them are
// left out when they are absent.
class GifPeers : public testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the tests call convert without checking
    // again.
    void SetUp() override {
        if (!kvtest::HaveProgram("convert"))
            GTEST_SKIP() << "ImageMagick not installed";
    }
    // The seed follows from the size, so 37 by 23 gives 37 * 31 + 23 = 1170, and asking again for
    // the same size repeats the same picture under the same file name.
    std::string Source(int w, int h) {
        return kvpeer::SourcePicture(dir, w, h, uint32_t(w * 31 + h));
    }
    kvtest::TempDir dir;
};

TEST_F(GifPeers, FilesOfImageMagickReadWithItsPixels) {
    struct Case {
        const char *name;
        int w, h;
        std::vector<std::string> options;
        std::string prefix; // output coder, e.g. "gif87:"
    } cases[] = {
        {"256 colours", 37, 23, {"-colors", "256"}, ""},
        {"GIF87a", 37, 23, {"-colors", "64"}, "gif87:"},
        {"interlaced", 41, 29, {"-colors", "200", "-interlace", "GIF"}, ""},
        {"2-bit table", 20, 11, {"-colors", "4"}, ""},
        {"3-bit table", 20, 11, {"-colors", "8"}, ""},
        {"4-bit table", 20, 11, {"-colors", "16"}, ""},
        {"5-bit table", 20, 11, {"-colors", "32"}, ""},
        {"bilevel", 33, 9, {"-monochrome"}, ""},
        {"comment", 16, 16, {"-colors", "100", "-comment", "made for a test"}, ""},
        {"one pixel", 1, 1, {}, ""},
        {"one column", 1, 37, {"-colors", "16"}, ""},
        {"one row, interlaced", 255, 1, {"-interlace", "GIF"}, ""},
        {"odd size", 255, 3, {"-colors", "250"}, ""},
        {"large", 400, 300, {"-colors", "256"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir.file("m.gif");
        // The order matters to convert: the options act on the picture read before them, so they
        // stand between source and output. A prefix such as "gif87:" picks the coder in place of
        // the file extension.
        std::vector<std::string> argv = {"convert", Source(c.w, c.h)};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(c.prefix + out);
        ASSERT_TRUE(kvpeer::Make(argv));
        ImageFileInfo info;
        ASSERT_EQ(GetImageFileInfo(out.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.fileType, FILE_GIF);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        kvtest::Rgb theirs;
        ASSERT_TRUE(kvtest::MagickDecode(out, &theirs));
        // This is a lower limit, not an exact depth: a picture with 64 distinct colours needs at
        // least 6 bits reported.
        EXPECT_GE(size_t(1) << info.bitsPerPixel, kvpeer::ColourCount(theirs));
        kvpeer::ExpectSameAsMagick(out, FILE_GIF, c.name);
    }
}

TEST_F(GifPeers, FilesOfPilAndNetpbmReadWithTheirPixels) {
    const std::string src = Source(45, 31);
    std::vector<std::pair<std::string, std::string>> files;
    // An empty interpreter name means that no Python with PIL was found, and the PIL files are
    // then left out.
    if (std::string py = kvpeer::PilPython(); !py.empty()) {
        // GIF89a with a graphic control extension carrying transparency, and a local-table
        // file as PIL writes it for a palette of its own.
        const std::string script =
            "import sys\nfrom PIL import Image\n"
            "im = Image.open(sys.argv[1]).convert('P', palette=Image.ADAPTIVE, colors=60)\n"
            "im.save(sys.argv[2], transparency=3)\n"
            "im.convert('L').save(sys.argv[3])\n";
        ASSERT_TRUE(
            kvpeer::Make({py, "-c", script, src, dir.file("pil_t.gif"), dir.file("pil_l.gif")}));
        files.push_back({"PIL transparency", dir.file("pil_t.gif")});
        files.push_back({"PIL grey", dir.file("pil_l.gif")});
    }
    if (kvtest::HaveProgram("pnmquant") && kvtest::HaveProgram("ppmtogif")) {
        std::string quantised;
        // Both netpbm tools write to standard output, so the text captured from each is stored
        // byte for byte as a file for the next step.
        ASSERT_EQ(kvtest::RunProgram({"pnmquant", "16", src}, &quantised), 0);
        kvtest::WriteFileBytes(dir.file("q.ppm"),
                               std::vector<uint8_t>(quantised.begin(), quantised.end()));
        std::string gif;
        ASSERT_EQ(kvtest::RunProgram({"ppmtogif", "-interlace", dir.file("q.ppm")}, &gif), 0);
        kvtest::WriteFileBytes(dir.file("net.gif"), std::vector<uint8_t>(gif.begin(), gif.end()));
        files.push_back({"netpbm interlaced", dir.file("net.gif")});
    }
    // Skips when neither tool set gave a file; otherwise the loop would pass without checking
    // anything.
    if (files.empty())
        GTEST_SKIP() << "neither PIL nor netpbm installed";
    for (const auto &[what, path] : files)
        kvpeer::ExpectSameAsMagick(path, FILE_GIF, what);
}

TEST_F(GifPeers, OurFilesReadInImageMagickAndGiflib) {
    struct Case {
        int bits;
        uint8_t rowOrigin;
    } cases[] = {{1, 2}, {2, 0}, {4, 2}, {8, 0}, {8, 2}, {24, 2}, {16, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, rowOrigin " << int(c.rowOrigin));
        kvfix::ImageHolder img;
        kvfix::MakeImage(&img.d, 53, 27, c.bits, c.rowOrigin);
        kvtest::Rgb pic = kvtest::TestPicture(53, 27, uint32_t(c.bits));
        // The second member differs for every index, so no two entries are equal and a wrong index
        // shows as a wrong colour. The first wraps at 256: index 52 gives 260, stored as 4.
        for (int i = 0; i < 256; ++i)
            img.d.palette[i] = PaletteEntry{uint8_t(i * 5), uint8_t(255 - i), uint8_t(i), 0};
        for (int y = 0; y < 27; ++y) {
            // A new zeroed row is needed each time, because the packed depths below OR their
            // pixels into it.
            std::vector<uint8_t> row(size_t(img.d.bytesPerRow));
            for (int x = 0; x < 53; ++x) {
                const uint8_t *p = pic.at(x, y);
                if (c.bits == 24) {
                    row[size_t(3 * x)] = p[2], row[size_t(3 * x + 1)] = p[1],
                                   row[size_t(3 * x + 2)] = p[0];
                } else if (c.bits == 16) {
                    // Five bits per channel with blue lowest: pure red gives 31 << 10 = 0x7C00,
                    // stored low byte first as 00 7C.
                    int v = (p[2] >> 3) | (p[1] >> 3) << 5 | (p[0] >> 3) << 10;
                    row[size_t(2 * x)] = uint8_t(v), row[size_t(2 * x + 1)] = uint8_t(v >> 8);
                } else {
                    // The leftmost pixel takes the highest bits. At 2 bits, x = 5 falls in byte 1
                    // and is shifted left by 8 - 2 * 2 = 4.
                    const int per = 8 / c.bits, v = (p[0] ^ p[1]) & ((1 << c.bits) - 1);
                    row[size_t(x / per)] |= uint8_t(v << (8 - c.bits * (x % per + 1)));
                }
            }
            // With rowOrigin 0 the rows are stored bottom first, so the top line y = 0 goes to row
            // 26.
            kvfix::PutRow(&img.d, c.rowOrigin == 2 ? y : 26 - y, row);
        }
        const std::string out = dir.file("ours.gif");
        ASSERT_EQ(WriteGifFile(out.c_str(), &img.d, 8), IMG_OK);
        kvtest::Rgb back;
        ASSERT_TRUE(kvpeer::ReadOurs(out, FILE_GIF, &back));
        // The 16 and 24-bit sources can lose colours in a GIF palette, so for them just the two
        // readings of the file are compared below.
        if (c.bits <= 8) { // palette images are written as they are
            EXPECT_EQ(kvfix::DiffCount(back, kvfix::ImageToRgb(&img.d)), 0);
        }
        kvpeer::ExpectSameAsMagick(out, FILE_GIF, "our file");
        // giftext reads the file with giflib, a further decoder; it must succeed and list a first
        // image.
        if (kvtest::HaveProgram("giftext")) {
            std::string text;
            EXPECT_EQ(kvtest::RunProgram({"giftext", out}, &text), 0);
            EXPECT_NE(text.find("Image #1"), std::string::npos) << text;
        }
    }
}

} // namespace
