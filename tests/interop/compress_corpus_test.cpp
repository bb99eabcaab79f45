// Files written by other programs through the compression front end: JPEG files of another
// encoder decoded through every path close to djpeg, refused kinds giving clean codes, and the
// good files of a BMP conformance suite compressed and decoded back close to ImageMagick.
#include <gtest/gtest.h>

#include "compress/compress.h"
#include "compress/compress_fixtures.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

TEST(CompressCorpus, ForeignJpegFilesDecodeCloseToDjpeg) {
    KV_REQUIRE_CORPUS(corpus);
    KV_REQUIRE_PROGRAM("djpeg");
    kvtest::TempDir dir;
    for (const char *name : {"testorig.jpg", "testimgint.jpg"}) {
        const std::string jpg = (corpus / "jpeg" / name).string();
        const std::string ppm = dir.file("d.ppm"), tga = dir.file("o.tga"), bmp = dir.file("o.bmp");
        ASSERT_EQ(kvtest::RunProgram({"djpeg", "-ppm", "-outfile", ppm, jpg}), 0) << name;
        Rgb ref;
        ASSERT_TRUE(kvtest::ReadPnm(ppm, &ref)) << name;
        ASSERT_EQ(DecompressToTga(jpg.c_str(), tga.c_str(), 2), IMG_OK) << name;
        ASSERT_EQ(DecompressToBmp(jpg.c_str(), bmp.c_str(), 24), IMG_OK) << name;
        for (const std::string &out : {tga, bmp}) {
            Rgb got;
            ASSERT_TRUE(kvtest::ReadOurs(out, &got)) << name;
            EXPECT_GE(kvtest::Psnr(ref, got), 36) << name << " " << out;
        }
        ImageDesc img;
        ASSERT_EQ(DecompressToImage(jpg.c_str(), &img, 3), IMG_OK) << name;
        const Rgb screen = kvtest::ImageToRgb(&img);
        ImageFree(&img);
        EXPECT_GE(kvtest::Psnr(ref, screen), 36) << name;
    }
    for (const char *name : {"testimgari.jpg", "monkey12.jpg"}) {
        const std::string jpg = (corpus / "jpeg" / name).string();
        EXPECT_EQ(DecompressToTga(jpg.c_str(), dir.file("x.tga").c_str(), 2), IMG_ERR_FORMAT)
            << name;
        ImageDesc img;
        EXPECT_EQ(DecompressToImage(jpg.c_str(), &img, 1), IMG_ERR_FORMAT) << name;
        EXPECT_EQ(img.memoryBlock, nullptr) << name;
    }
}

TEST(CompressCorpus, GoodBmpFilesCompressAndComeBack) {
    KV_REQUIRE_CORPUS(corpus);
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::directory_iterator(corpus / "bmpsuite" / "g"))
        files.push_back(e.path());
    for (const auto &e : std::filesystem::directory_iterator(corpus / "bmp"))
        files.push_back(e.path());
    ASSERT_FALSE(files.empty());
    int compressed = 0;
    for (const auto &f : files) {
        const std::string src = f.string(), cmp = dir.file("c.cmp"), out = dir.file("o.tga");
        const std::string name = f.filename().string();
        Rgb ref;
        if (!kvtest::MagickDecode(src, &ref))
            continue;
        for (int type : {COMP_KIVO, COMP_K_JFIF}) {
            const int rc = CompressBmp(src.c_str(), cmp.c_str(), type, type == 0 ? 10 : 25, 1);
            // Files of fewer than 8 bits per pixel are refused by the BMP adaptor.
            if (rc == IMG_ERR_DIRECT)
                continue;
            ASSERT_EQ(rc, IMG_OK) << name << " type " << type;
            ++compressed;
            ASSERT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_OK) << name;
            Rgb got;
            ASSERT_TRUE(kvtest::ReadOurs(out, &got)) << name;
            // The suite's palette pictures are dithered, which a DCT coder blurs: 22 dB; and the
            // picture is the right way up.
            const double psnr = kvtest::Psnr(ref, got);
            EXPECT_GE(psnr, 22) << name << " type " << type;
            Rgb flipped = ref;
            for (int y = 0; y < ref.height; ++y)
                std::memcpy(flipped.at(0, y), ref.at(0, ref.height - 1 - y), size_t(ref.width) * 3);
            EXPECT_GT(psnr, kvtest::Psnr(flipped, got) + 2) << name << " type " << type;
        }
    }
    EXPECT_GE(compressed, 20);
}

} // namespace
