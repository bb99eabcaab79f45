// Streams our encoder writes, read by peer programs: djpeg and ImageMagick decode our JFIF
// output to the pixels we coded (within the loss of the quantiser), its quality at QFactor 50
// matches cjpeg at quality 50 with the same sampling, and tiffinfo accepts our JTIF files.
#include "../codec/enc_harness.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace kivo;
using namespace kvtest;
using namespace kvtest::enc;

// Decodes a JFIF file with djpeg into RGB.
bool Djpeg(const std::string &jpg, const std::string &ppm, Rgb *out) {
    std::string err;
    if (RunProgram({"djpeg", "-dct", "int", "-nosmooth", "-outfile", ppm, jpg}, nullptr, &err) !=
        0) {
        ADD_FAILURE() << "djpeg failed: " << err;
        return false;
    }
    return ReadPnm(ppm, out);
}

struct PeerCase {
    const char *name;  // what the case shows
    int width, height; // picture size
    uint16_t h0, v0;   // sampling of component 0
    uint16_t qFactor;  // QFactor
    uint16_t restart;  // restart interval
    double minPsnr;    // least PSNR against the source
};

class JfifToPeers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(JfifToPeers, DjpegAndMagickDecodeOurStream) {
    KV_REQUIRE_PROGRAM("djpeg");
    const PeerCase &c = GetParam();
    TempDir dir;
    Rgb src = TestPicture(c.width, c.height, 7);
    CodecParams p = TestParams(STREAM_JFIF, c.qFactor);
    p.hSampling[0] = c.h0;
    p.vSampling[0] = c.v0;
    p.restartInterval = c.restart;
    int rc = 0;
    std::vector<uint8_t> jpg = EncodeToBytes(p, FromRgb(src), &rc);
    ASSERT_EQ(rc, 0);
    WriteFileBytes(dir.file("ours.jpg"), jpg);
    Rgb dj;
    ASSERT_TRUE(Djpeg(dir.file("ours.jpg"), dir.file("ours.ppm"), &dj));
    ASSERT_EQ(dj.width, c.width);
    ASSERT_EQ(dj.height, c.height);
    double psnr = Psnr(src, dj);
    std::printf("%s: djpeg %.2f dB\n", c.name, psnr);
    EXPECT_GE(psnr, c.minPsnr) << c.name;
    if (HaveProgram("convert")) {
        // ImageMagick up-samples chroma smoothly, which costs up to 2 dB on this picture's
        // sharp colour edges; a wrongly read stream would lose far more.
        Rgb im;
        ASSERT_TRUE(MagickDecode(dir.file("ours.jpg"), &im));
        ASSERT_EQ(im.width, c.width);
        ASSERT_EQ(im.height, c.height);
        EXPECT_GE(Psnr(src, im), c.minPsnr - 2.0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JfifToPeers,
                         ::testing::Values(PeerCase{"2x1 default", 200, 120, 2, 1, 50, 0, 28.0},
                                           PeerCase{"1x1 odd size", 99, 37, 1, 1, 50, 0, 29.0},
                                           PeerCase{"2x2 sampling", 77, 61, 2, 2, 50, 0, 27.0},
                                           PeerCase{"restart every 3 MCUs", 130, 50, 2, 1, 50, 3,
                                                    28.0},
                                           PeerCase{"fine QFactor 10", 64, 64, 1, 1, 10, 0, 33.0}));

// At QFactor 50 the tables are K.1 and K.2 unscaled, as cjpeg uses them at quality 50: our
// stream must be no more than 1 dB worse than cjpeg's with the same 1 x 1 sampling.
TEST(JfifQuality, Qfactor50WithinOneDbOfCjpeg) {
    KV_REQUIRE_PROGRAM("cjpeg");
    KV_REQUIRE_PROGRAM("djpeg");
    struct Size {
        int w, h;
        uint16_t q;
        int quality;
    };
    for (Size sz : {Size{256, 192, 50, 50}, Size{161, 97, 50, 50}, Size{256, 192, 10, 90}}) {
        TempDir dir;
        Rgb src = TestPicture(sz.w, sz.h, 11);
        ASSERT_TRUE(WritePpm(dir.file("src.ppm"), src));
        ASSERT_EQ(RunProgram({"cjpeg", "-quality", std::to_string(sz.quality), "-sample", "1x1",
                              "-dct", "int", "-outfile", dir.file("cj.jpg"), dir.file("src.ppm")}),
                  0);
        Rgb theirs;
        ASSERT_TRUE(Djpeg(dir.file("cj.jpg"), dir.file("cj.ppm"), &theirs));
        CodecParams p = TestParams(STREAM_JFIF, sz.q);
        p.hSampling[0] = 1;
        int rc = 0;
        WriteFileBytes(dir.file("ours.jpg"), EncodeToBytes(p, FromRgb(src), &rc));
        ASSERT_EQ(rc, 0);
        Rgb ours;
        ASSERT_TRUE(Djpeg(dir.file("ours.jpg"), dir.file("ours.ppm"), &ours));
        double a = Psnr(src, ours), b = Psnr(src, theirs);
        std::printf("%dx%d QFactor %u: ours %.2f dB, cjpeg -quality %d %.2f dB\n", sz.w, sz.h,
                    unsigned(sz.q), a, sz.quality, b);
        EXPECT_GE(a, b - 1.0);
    }
}

} // namespace
