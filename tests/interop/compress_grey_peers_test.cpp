// Grey pictures against the peers: grey JPEG files of cjpeg decompressed to every 8-bit output
// read back by PIL agree with djpeg -grayscale, and grey files made by PIL compress to
// one-component JFIF files that djpeg decodes to our own decoding.
#include <gtest/gtest.h>

#include <functional>

#include "compress/compress.h"
#include "support/test_support.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

// Largest difference from djpeg that still counts as the same decoding (both round the same
// transform differently).
constexpr int kDjpegLevels = 3;

// A grey picture with every level and some texture.
Rgb GreyPicture(int width, int height) {
    // The test picture only supplies texture here: its green channel is added to the ramp below
    // before all three channels are overwritten.
    Rgb pic = kvtest::TestPicture(width, height, 11);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = pic.at(x, y);
            // The right side reads the old p[1] before the assignment replaces it. The ramp plus
            // up to 15 levels of texture can pass 255, and the mask wraps it to dark: at width
            // 203, x = 202 gives 254, and a green of 240 adds 15, so 269 becomes 13.
            p[0] = p[1] = p[2] = uint8_t((x * 256 / width + p[1] / 16) & 0xFF);
        }
    return pic;
}

// Any file PIL reads, as an RGB picture.
bool PilDecode(const std::string &python, const std::string &path, const kvtest::TempDir &dir,
               Rgb *out) {
    // Each call overwrites the same file. A failed run returns before ReadPnm, so the picture left
    // by an earlier call is not taken for this one.
    const std::string ppm = dir.file("pil.ppm");
    if (kvtest::RunProgram({python, "-c",
                            "import sys\nfrom PIL import Image\n"
                            "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])",
                            path, ppm}) != 0)
        return false;
    return kvtest::ReadPnm(ppm, out);
}

// Decodes to a single grey channel with the accurate integer DCT, the reference both tests measure
// against. The result is compared with RGB pictures, so ReadPnm has to spread the grey sample over
// three channels.
bool Djpeg(const std::string &jpeg, const kvtest::TempDir &dir, Rgb *out) {
    const std::string pgm = dir.file("djpeg.pgm");
    if (kvtest::RunProgram({"djpeg", "-grayscale", "-nosmooth", "-dct", "int", "-pnm", "-outfile",
                            pgm, jpeg}) != 0)
        return false;
    return kvtest::ReadPnm(pgm, out);
}

struct Output {
    const char *name, *file;
    std::function<int(const char *, const char *)> run;
};

// The last argument is a depth code with its own numbering per format: 8 bits is 0 for TGA, 5 for
// BMP and 7 for TIFF. The 24-bit rows check that grey also survives being widened to three
// channels.
const Output kOutputs[] = {
    {"tga 8", "o.tga", [](auto c, auto o) { return DecompressToTga(c, o, 0); }},
    {"bmp 8", "o.bmp", [](auto c, auto o) { return DecompressToBmp(c, o, 5); }},
    {"tiff 8", "o.tif", [](auto c, auto o) { return DecompressToTif(c, o, 7); }},
    {"pcx", "o.pcx", [](auto c, auto o) { return DecompressToPcx(c, o, 9); }},
    {"gif", "o.gif", [](auto c, auto o) { return DecompressToGif(c, o, 10); }},
    {"tga 24", "o24.tga", [](auto c, auto o) { return DecompressToTga(c, o, 2); }},
    {"bmp 24", "o24.bmp", [](auto c, auto o) { return DecompressToBmp(c, o, 24); }},
    {"tiff 24", "o24.tif", [](auto c, auto o) { return DecompressToTif(c, o, 8); }},
};

TEST(GreyPeers, CjpegGreyFilesToEveryOutputAgreeWithDjpeg) {
    KV_REQUIRE_PROGRAM("cjpeg");
    KV_REQUIRE_PROGRAM("djpeg");
    const std::string python = kvtest::PythonWithPil();
    if (python.empty())
        GTEST_SKIP() << "python3 with PIL not installed";
    kvtest::TempDir dir;
    // Neither side is a multiple of 8 (203 = 25 x 8 + 3, 77 = 9 x 8 + 5), so the partly filled
    // blocks at the right and bottom edges are decoded too.
    const std::string ppm = dir.file("g.ppm");
    ASSERT_TRUE(kvtest::WritePpm(ppm, GreyPicture(203, 77)));
    for (const bool progressive : {false, true}) {
        const std::string jpeg = dir.file("g.jpg");
        std::vector<std::string> argv = {"cjpeg", "-grayscale", "-quality", "80"};
        if (progressive)
            argv.push_back("-progressive");
        argv.insert(argv.end(), {"-outfile", jpeg, ppm});
        ASSERT_EQ(kvtest::RunProgram(argv), 0);
        // The reference is djpeg's decoding, not the source picture, so the loss at quality 80
        // doesn't count against our decoder.
        Rgb theirs;
        ASSERT_TRUE(Djpeg(jpeg, dir, &theirs));
        for (const Output &o : kOutputs) {
            const std::string out = dir.file(o.file);
            ASSERT_EQ(o.run(jpeg.c_str(), out.c_str()), IMG_OK) << o.name;
            Rgb got;
            ASSERT_TRUE(PilDecode(python, out, dir, &got)) << o.name;
            // The 8-bit outputs meet this limit only if their palettes keep the grey levels; a
            // coarser reduction would exceed 3.
            EXPECT_LE(kvtest::MaxDifference(theirs, got), kDjpegLevels)
                << o.name << (progressive ? " progressive" : "");
        }
    }
}

TEST(GreyPeers, PilGreyFilesCompressToOneComponentThatDjpegReads) {
    KV_REQUIRE_PROGRAM("djpeg");
    const std::string python = kvtest::PythonWithPil();
    if (python.empty())
        GTEST_SKIP() << "python3 with PIL not installed";
    kvtest::TempDir dir;
    const std::string ppm = dir.file("g.ppm");
    const Rgb pic = GreyPicture(160, 96);
    ASSERT_TRUE(kvtest::WritePpm(ppm, pic));
    using Entry = int (*)(const char *, const char *, int, int, int);
    // One function pointer type fits all five compress entry points, so the loop treats every
    // source format alike.
    struct Source {
        const char *file;
        Entry compress;
    };
    const Source sources[] = {{"s.tga", CompressTga},
                              {"s.bmp", CompressBmp},
                              {"s.pcx", CompressPcx},
                              {"s.gif", CompressGif},
                              {"s.tif", CompressTif}};
    for (const Source &s : sources) {
        // The JPEG and TGA names are reused for each source; the ASSERT checks end the test before
        // a stale file could be compared.
        const std::string src = dir.file(s.file), jpeg = dir.file("k.jpg"), tga = dir.file("k.tga");
        // Mode L: a grey TGA (type 3), BMP, PCX and GIF with the grey ramp, a grey TIFF.
        ASSERT_EQ(kvtest::RunProgram({python, "-c",
                                      "import sys\nfrom PIL import Image\n"
                                      "Image.open(sys.argv[1]).convert('L').save(sys.argv[2])",
                                      ppm, src}),
                  0)
            << s.file;
        ASSERT_EQ(s.compress(src.c_str(), jpeg.c_str(), COMP_JFIF, 10, 0), IMG_OK) << s.file;
        std::string info;
        ASSERT_EQ(kvtest::RunProgram({python, "-c",
                                      "import sys\nfrom PIL import Image\n"
                                      "print(Image.open(sys.argv[1]).mode)",
                                      jpeg},
                                     &info),
                  0);
        // Pixels alone can't show this: a three-component file with neutral colour would also
        // decode to grey. The newline comes from Python's print.
        EXPECT_EQ(info, "L\n") << s.file << ": a one-component file";
        Rgb theirs, ours;
        ASSERT_TRUE(Djpeg(jpeg, dir, &theirs)) << s.file;
        ASSERT_EQ(DecompressToTga(jpeg.c_str(), tga.c_str(), 0), IMG_OK) << s.file;
        ASSERT_TRUE(PilDecode(python, tga, dir, &ours)) << s.file;
        EXPECT_LE(kvtest::MaxDifference(theirs, ours), kDjpegLevels) << s.file;
        // The check above only shows that two decoders agree. This one ties the result to the
        // source, so a picture compressed wrongly, such as upside down, fails even when both
        // decode it alike.
        EXPECT_GT(kvtest::Psnr(pic, theirs), 38) << s.file;
    }
}

} // namespace
