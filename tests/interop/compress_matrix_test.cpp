// Every source format written by ImageMagick, compressed to every compressed type and
// decompressed to every target and depth, compared with the source picture; and our JFIF and
// K_JFIF files decoded by djpeg and ImageMagick, upright.
//
// PSNR floors (dB) against the source as ImageMagick decodes it, at QFactor 25 (KIVO 20):
//   24- and 32-bit targets (TGA 24/32, BMP 24, TIFF 24, the screen in full colour): 26
//   16-bit TGA: 25;   8-bit targets (TGA 8, PCX, GIF, BMP 8, TIFF 8, the screen at 8 bits): 19
//   and every target must be closer to the source than to its upside-down copy. A 4-bit BMP
//   holds 16 grey levels of the reduced picture's palette numbers (the BMP writer's rule for
//   4 bits), which resembles the picture in no way; only its size is checked.
#include <gtest/gtest.h>

#include <functional>

#include "compress/compress.h"
#include "compress/compress_fixtures.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

// One source file and how ImageMagick makes it from a PPM file.
struct SourceFormat {
    const char *name;                 // label
    const char *file;                 // file name (its extension tells ImageMagick the format)
    std::vector<std::string> options; // options before the output name
    int (*compress)(const char *, const char *, int, int, int); // our entry point
    bool grey;                                                  // made from a grey picture
};

const SourceFormat kSources[] = {
    {"tga plain", "s.tga", {"-compress", "None"}, CompressTga, false},
    {"tga rle", "r.tga", {"-compress", "RLE"}, CompressTga, false},
    {"tga 8-bit",
     "p.tga",
     {"-colors", "200", "-type", "Palette", "-compress", "None"},
     CompressTga,
     false},
    {"pcx", "s.pcx", {}, CompressPcx, false},
    {"bmp", "s.bmp", {"-type", "TrueColor"}, CompressBmp, false},
    {"tiff", "s.tif", {"-compress", "None"}, CompressTif, false},
    {"tiff lzw", "l.tif", {"-compress", "LZW"}, CompressTif, false},
    {"tiff grey", "g.tif", {"-colorspace", "Gray", "-compress", "None"}, CompressTif, true},
    {"gif", "s.gif", {}, CompressGif, false},
};

// One decompression target and its floor.
struct Target {
    const char *name;                                   // label
    const char *file;                                   // output file name
    std::function<int(const char *, const char *)> run; // the decompress call
    double floor;                                       // PSNR floor, 0: none
};

const Target kTargets[] = {
    {"tga 8", "o8.tga", [](auto c, auto o) { return DecompressToTga(c, o, 0); }, 19},
    {"tga 16", "o16.tga", [](auto c, auto o) { return DecompressToTga(c, o, 1); }, 25},
    {"tga 24", "o24.tga", [](auto c, auto o) { return DecompressToTga(c, o, 2); }, 26},
    {"tga 32", "o32.tga", [](auto c, auto o) { return DecompressToTga(c, o, 3); }, 26},
    {"pcx", "o.pcx", [](auto c, auto o) { return DecompressToPcx(c, o, 9); }, 19},
    {"gif", "o.gif", [](auto c, auto o) { return DecompressToGif(c, o, 10); }, 19},
    {"bmp 4", "o4.bmp", [](auto c, auto o) { return DecompressToBmp(c, o, 4); }, 0},
    {"bmp 8", "o8.bmp", [](auto c, auto o) { return DecompressToBmp(c, o, 5); }, 19},
    {"bmp 24", "o24.bmp", [](auto c, auto o) { return DecompressToBmp(c, o, 24); }, 26},
    {"os2 bmp 8", "p8.bmp", [](auto c, auto o) { return DecompressToBmp(c, o, 108); }, 19},
    {"os2 bmp 24", "p24.bmp", [](auto c, auto o) { return DecompressToBmp(c, o, 124); }, 26},
    {"tiff 8", "o8.tif", [](auto c, auto o) { return DecompressToTif(c, o, 7); }, 19},
    {"tiff 24", "o24.tif", [](auto c, auto o) { return DecompressToTif(c, o, 8); }, 26},
};

// ImageMagick's decoding of a file, turned the way its orientation says (ImageMagick keeps the
// rows of a bottom-up TGA file in file order and only records the orientation).
bool MagickUpright(const std::string &path, Rgb *img) {
    kvtest::TempDir tmp;
    const std::string out = tmp.file("d.ppm");
    if (kvtest::RunProgram(
            {"convert", path + "[0]", "-auto-orient", "-depth", "8", "ppm:" + out}) != 0)
        return false;
    return kvtest::ReadPnm(out, img);
}

Rgb Flipped(const Rgb &p) {
    Rgb f = p;
    for (int y = 0; y < p.height; ++y)
        std::memcpy(f.at(0, y), p.at(0, p.height - 1 - y), size_t(p.width) * 3);
    return f;
}

// Checks a decoded picture against the source: size, floor, and the right way up.
void ExpectNear(const Rgb &ref, const Rgb &got, double floor, const std::string &what) {
    ASSERT_EQ(got.width, ref.width) << what;
    ASSERT_EQ(got.height, ref.height) << what;
    if (floor == 0)
        return;
    const double psnr = kvtest::Psnr(ref, got);
    EXPECT_GE(psnr, floor) << what;
    EXPECT_GT(psnr, kvtest::Psnr(Flipped(ref), got) + 2) << what << " (upside down?)";
}

class CompressMatrix : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(CompressMatrix, EverySourceTypeAndTarget) {
    KV_REQUIRE_PROGRAM("convert");
    const auto [width, height] = GetParam();
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(width, height, 11);
    const std::string ppm = dir.file("pic.ppm");
    ASSERT_TRUE(kvtest::WritePpm(ppm, pic));
    const int types[] = {COMP_KIVO, COMP_JFIF, COMP_JTIF, COMP_K_JFIF, COMP_K_JTIF};
    for (const SourceFormat &s : kSources) {
        const std::string src = dir.file(s.file);
        std::vector<std::string> argv = {"convert", ppm};
        argv.insert(argv.end(), s.options.begin(), s.options.end());
        argv.push_back(src);
        ASSERT_EQ(kvtest::RunProgram(argv), 0) << s.name;
        Rgb ref;
        ASSERT_TRUE(MagickUpright(src, &ref)) << s.name;
        for (int type : types) {
            const std::string cmp = dir.file("c" + std::to_string(type));
            const std::string what = std::string(s.name) + " type " + std::to_string(type);
            ASSERT_EQ(s.compress(src.c_str(), cmp.c_str(), type, type == COMP_KIVO ? 20 : 25, 0),
                      IMG_OK)
                << what;
            for (const Target &t : kTargets) {
                const std::string out = dir.file(t.file);
                ASSERT_EQ(t.run(cmp.c_str(), out.c_str()), IMG_OK) << what << " to " << t.name;
                Rgb got;
                ASSERT_TRUE(kvtest::ReadOurs(out, &got)) << what << " to " << t.name;
                ExpectNear(ref, got, t.floor, what + " to " + t.name);
            }
            for (int code : {1, 3}) {
                ImageDesc img;
                ASSERT_EQ(DecompressToImage(cmp.c_str(), &img, code), IMG_OK) << what;
                const Rgb got = kvtest::ImageToRgb(&img);
                ImageFree(&img);
                ExpectNear(ref, got, code == 3 && !s.grey ? 26 : 19,
                           what + " to the screen " + std::to_string(code));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CompressMatrix,
                         ::testing::Values(std::make_pair(64, 48), std::make_pair(37, 29)));

// Peers read what the decompress targets write, with the same pixels as our readers see.
TEST(CompressPeers, ImageMagickReadsEveryTarget) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(45, 31, 12);
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.kvo");
    kvtest::WriteTgaByHand(src, pic, 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, 20, 0), IMG_OK);
    for (const Target &t : kTargets) {
        const std::string out = dir.file(t.file);
        ASSERT_EQ(t.run(cmp.c_str(), out.c_str()), IMG_OK) << t.name;
        Rgb ours, theirs;
        ASSERT_TRUE(kvtest::ReadOurs(out, &ours)) << t.name;
        ASSERT_TRUE(MagickUpright(out, &theirs)) << t.name;
        ExpectNear(pic, theirs, t.floor, std::string("ImageMagick on ") + t.name);
        // 16-bit fields widen differently in ImageMagick; every other depth is exact.
        if (std::string(t.name) != "tga 16") {
            EXPECT_EQ(ours.pixels, theirs.pixels) << t.name;
        }
    }
}

// Our JFIF and K_JFIF files are upright for djpeg and ImageMagick, from every row order.
TEST(CompressPeers, JfifOutputsDecodeUprightInOtherPrograms) {
    KV_REQUIRE_PROGRAM("djpeg");
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(67, 45, 13);
    struct Source {
        const char *name;
        std::function<int(const std::string &, const std::string &, int)> compress;
    };
    const std::string ppm = dir.file("pic.ppm");
    ASSERT_TRUE(kvtest::WritePpm(ppm, pic));
    const Source sources[] = {
        {"tga bottom-up",
         [&](const std::string &src, const std::string &out, int type) {
             kvtest::WriteTgaByHand(src, pic, 24, false, false);
             return CompressTga(src.c_str(), out.c_str(), type, 25, 0);
         }},
        {"tga top-down",
         [&](const std::string &src, const std::string &out, int type) {
             kvtest::WriteTgaByHand(src, pic, 24, false, true);
             return CompressTga(src.c_str(), out.c_str(), type, 25, 0);
         }},
        {"tga rle bottom-up",
         [&](const std::string &src, const std::string &out, int type) {
             kvtest::WriteTgaByHand(src, pic, 24, true, false);
             return CompressTga(src.c_str(), out.c_str(), type, 25, 0);
         }},
        {"bmp",
         [&](const std::string &src, const std::string &out, int type) {
             ImageDesc img;
             if (!kvtest::MakeImage(pic, 24, &img))
                 return -1;
             int rc = WriteBmpFile(src.c_str(), &img, 24, BMP_LAYOUT_WINDOWS);
             ImageFree(&img);
             return rc == IMG_OK ? CompressBmp(src.c_str(), out.c_str(), type, 25, 0) : rc;
         }},
        {"image in memory",
         [&](const std::string &, const std::string &out, int type) {
             ImageDesc img;
             if (!kvtest::MakeImage(pic, 24, &img))
                 return -1;
             int rc = CompressImage(&img, out.c_str(), type, 25, 0);
             ImageFree(&img);
             return rc;
         }},
        {"tiff",
         [&](const std::string &src, const std::string &out, int type) {
             if (kvtest::RunProgram({"convert", ppm, "-compress", "None", src}) != 0)
                 return -1;
             return CompressTif(src.c_str(), out.c_str(), type, 25, 0);
         }},
    };
    for (const Source &s : sources) {
        for (int type : {COMP_JFIF, COMP_K_JFIF}) {
            const std::string what = std::string(s.name) + " type " + std::to_string(type);
            const std::string src = dir.file("src.tif"), jpg = dir.file("o.jpg");
            ASSERT_EQ(s.compress(src, jpg, type), IMG_OK) << what;
            const std::string decoded = dir.file("d.ppm");
            ASSERT_EQ(kvtest::RunProgram({"djpeg", "-ppm", "-outfile", decoded, jpg}), 0) << what;
            Rgb viaDjpeg, viaMagick;
            ASSERT_TRUE(kvtest::ReadPnm(decoded, &viaDjpeg)) << what;
            ExpectNear(pic, viaDjpeg, 28, "djpeg " + what);
            ASSERT_TRUE(MagickUpright(jpg, &viaMagick)) << what;
            ExpectNear(pic, viaMagick, 28, "ImageMagick " + what);
        }
    }
}

// A JFIF file written by another program decodes upright through every path.
TEST(CompressPeers, ForeignJfifDecodesUpright) {
    KV_REQUIRE_PROGRAM("cjpeg");
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(53, 35, 14);
    const std::string ppm = dir.file("p.ppm"), jpg = dir.file("p.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, pic));
    for (const char *sampling : {"1x1", "2x1", "2x2"}) {
        ASSERT_EQ(kvtest::RunProgram(
                      {"cjpeg", "-quality", "90", "-sample", sampling, "-outfile", jpg, ppm}),
                  0);
        for (const Target &t : kTargets) {
            const std::string out = dir.file(t.file);
            ASSERT_EQ(t.run(jpg.c_str(), out.c_str()), IMG_OK) << t.name;
            Rgb got;
            ASSERT_TRUE(kvtest::ReadOurs(out, &got)) << t.name;
            ExpectNear(pic, got, t.floor, std::string("cjpeg ") + sampling + " to " + t.name);
        }
    }
}

} // namespace
