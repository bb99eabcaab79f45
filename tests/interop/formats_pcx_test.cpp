// PCX files against ImageMagick and netpbm: their files read with their pixels, ours read in
// ImageMagick with ours.
#include <gtest/gtest.h>

#include "formats/file_info.h"
#include "interop/formats_bmp_peer.h"
#include "interop/formats_info_peers.h"

using namespace kivo;

namespace {

// ImageMagick shows 1-bit PCX files with the two colours swapped whatever their palette says
// (black where the palette and netpbm's pcxtoppm say white); for those pcxtoppm is the oracle.
void ExpectSameAsPeers(const std::string &path, const kvtest::Rgb &ours, int bits) {
    // The caller decides the depth: one test passes the depth our reader reported, another the
    // depth it asked the writer for.
    if (bits != 1) {
        kvtest::ExpectSameAsMagick(path, ours);
        return;
    }
    kvtest::Rgb peer;
    // The skip returns from this helper alone; the loop of the calling test goes on with its next
    // file.
    if (!kvtest::NetpbmDecode("pcxtoppm", path, &peer))
        GTEST_SKIP() << "pcxtoppm not installed";
    kvtest::ExpectSamePicture(path, ours, peer);
}

TEST(PcxPeers, FilesOtherProgramsWriteReadWithTheirPixels) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    std::string src = kvtest::SourcePpm(dir);
    // The palette tools of netpbm need sources with few enough colours, so three reduced copies
    // are made: 16 colours, 8 colours and a black and white PBM.
    std::string few = dir.file("few.ppm"), eight = dir.file("eight.ppm"), mono = dir.file("m.pbm");
    ASSERT_EQ(kvtest::RunProgram({"convert", src, "-colors", "16", few}), 0);
    ASSERT_EQ(kvtest::RunProgram({"convert", src, "-colors", "8", eight}), 0);
    ASSERT_EQ(kvtest::RunProgram({"convert", src, "-monochrome", mono}), 0);
    struct Case {
        const char *name;
        std::vector<std::string> argv; // output to standard output, or to OUT
        int bits;
    };
    // The depth is that of the loaded image and not the number of planes in the file: 8 colours in
    // 3 planes are expected as a 4-bit image, just like 4 planes or packed 4-bit pixels.
    const Case cases[] = {
        {"24-bit planes", {"convert", src, "PCX:OUT"}, 24},
        {"8-bit", {"convert", src, "-type", "Palette", "-colors", "100", "PCX:OUT"}, 8},
        {"netpbm 24-bit", {"ppmtopcx", "-24bit", src}, 24},
        {"netpbm 8-bit", {"ppmtopcx", "-8bit", few}, 8},
        {"netpbm 16 colours in 4 planes", {"ppmtopcx", "-planes", "4", few}, 4},
        {"netpbm 8 colours in 3 planes", {"ppmtopcx", eight}, 4},
        {"netpbm packed 4-bit", {"ppmtopcx", "-packed", few}, 4},
        {"netpbm 1-bit", {"ppmtopcx", mono}, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A missing ppmtopcx drops its own rows, while those made by convert still run.
        if (!kvtest::HaveProgram(c.argv[0]))
            continue;
        std::string out = dir.file("peer" + std::to_string(n++) + ".pcx");
        kvtest::MakeWithPeer(c.argv, out);
        kvtest::Rgb ours;
        int bits = 0;
        ASSERT_EQ(kvtest::ReadOurs(ReadPcxFile, out, &ours, &bits), IMG_OK);
        EXPECT_EQ(bits, c.bits);
        ExpectSameAsPeers(out, ours, bits);
    }
}

// PIL's PCX files (version 2 for 1-bit pictures, 5 for the others), and the version byte of an
// 8-bit one set to each earlier ZSoft version 0 to 4: recognised as PCX and read with PIL's
// pixels.
TEST(PcxPeers, PilFilesOfEveryVersionReadWithItsPixels) {
    const std::string py = kvpeer::PilPython();
    if (py.empty())
        GTEST_SKIP() << "PIL not installed";
    kvtest::TempDir dir;
    const std::string src = kvtest::SourcePpm(dir);
    // One run of the script makes all nine files. The last five are copies of pal.pcx in which
    // just byte 1, the version, is changed, so the picture data and palette are the same in each.
    const std::string script = "import sys\nfrom PIL import Image\n"
                               "src, d = sys.argv[1], sys.argv[2]\n"
                               "pic = Image.open(src).convert('RGB')\n"
                               "pic.convert('1').save(d + '/mono.pcx')\n"
                               "pic.convert('L').save(d + '/grey.pcx')\n"
                               "pic.convert('P', palette=Image.ADAPTIVE).save(d + '/pal.pcx')\n"
                               "pic.save(d + '/rgb.pcx')\n"
                               "b = bytearray(open(d + '/pal.pcx', 'rb').read())\n"
                               "for v in range(5):\n"
                               "    b[1] = v\n"
                               "    open(d + '/v%d.pcx' % v, 'wb').write(b)\n";
    ASSERT_EQ(kvtest::RunProgram({py, "-c", script, src, dir.path().string()}), 0);
    // Makes sure that the 1-bit file really has version 2, as the test counts on PIL for an
    // example of that kind.
    EXPECT_EQ(kvtest::ReadFileBytes(dir.file("mono.pcx"))[1], 2);
    struct Case {
        const char *file;
        int bits;
    } cases[] = {{"mono.pcx", 1}, {"grey.pcx", 8}, {"pal.pcx", 8}, {"rgb.pcx", 24}, {"v0.pcx", 8},
                 {"v1.pcx", 8},   {"v2.pcx", 8},   {"v3.pcx", 8},  {"v4.pcx", 8}};
    // Filled when the pal.pcx row has been read, so that row must stay ahead of the v0 to v4 rows
    // that are compared with it.
    kvtest::Rgb palPicture;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        ImageFileInfo info;
        // Detection is checked for each version separately from reading, as the type and depth
        // must be right for the old version numbers too.
        ASSERT_EQ(GetImageFileInfo(path.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.fileType, FILE_PCX);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        kvtest::Rgb ours, pil;
        ASSERT_EQ(kvtest::ReadOurs(ReadPcxFile, path, &ours), IMG_OK);
        // PIL takes older versions' 8-bit files for grey: the version 5 file, read with PIL's
        // pixels, is the reference.
        if (c.file[0] == 'v') {
            EXPECT_EQ(kvtest::MaxDifference(ours, palPicture), 0);
            continue;
        }
        ASSERT_TRUE(kvpeer::PilDecode(path, &pil));
        EXPECT_EQ(kvtest::MaxDifference(ours, pil), 0) << kvfix::FirstDiff(ours, pil);
        if (std::string(c.file) == "pal.pcx")
            palPicture = ours;
    }
}

TEST(PcxPeers, FilesWeWriteReadInImageMagick) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    // BMP files carry the palette sources into memory through our own reader: up to 230 colours
    // for the 8-bit image and 16 for the 4-bit one.
    std::string src = kvtest::SourcePpm(dir), pal = dir.file("pal.bmp"),
                pal16 = dir.file("p16.bmp");
    ASSERT_EQ(
        kvtest::RunProgram({"convert", src, "-colors", "230", "-type", "Palette", "BMP3:" + pal}),
        0);
    ASSERT_EQ(kvtest::RunProgram({"convert", src, "-colors", "16", "BMP3:" + pal16}), 0);
    kvtest::TestImage deep, img8, img4;
    kvtest::MakeTestPicture24(deep.get(), 37, 23);
    ASSERT_EQ(ReadBmpFile(pal.c_str(), img8.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    ASSERT_EQ(ReadBmpFile(pal16.c_str(), img4.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    // Makes sure that the file was stored at 4 bits; otherwise the cases below would not cover a
    // 4-bit source, and the closing comparison would not be a test of one.
    ASSERT_EQ(img4->bitsPerPixel, 4);
    // Three sources at three depths make nine files under one name, each checked before the next
    // replaces it.
    for (ImageDesc *img : {deep.get(), img8.get(), img4.get()}) {
        for (int bits : {1, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << img->bitsPerPixel << " as " << bits);
            std::string out = dir.file("ours.pcx");
            ASSERT_EQ(WritePcxFile(out.c_str(), img, bits), IMG_OK);
            kvtest::Rgb back;
            ASSERT_EQ(kvtest::ReadOurs(ReadPcxFile, out, &back), IMG_OK);
            // The depth asked for picks the judge: files written at 1 bit go to pcxtoppm, the
            // others to ImageMagick. Both sides are readings of the written file, since a lower
            // depth may change the colours of the source.
            ExpectSameAsPeers(out, back, bits);
        }
    }
    // A 4-bit image written at 4 bits keeps its 16 colours.
    std::string out = dir.file("ours4.pcx");
    ASSERT_EQ(WritePcxFile(out.c_str(), img4.get(), 4), IMG_OK);
    kvtest::Rgb back;
    ASSERT_EQ(kvtest::ReadOurs(ReadPcxFile, out, &back), IMG_OK);
    // Compared with the image in memory and not with another reading of the file, so a palette or
    // pixel that was stored wrongly shows up even if both readers agree on it.
    EXPECT_EQ(kvtest::FirstDifference(back, kvtest::ImageToRgb(img4.get())), -1);
}

} // namespace
