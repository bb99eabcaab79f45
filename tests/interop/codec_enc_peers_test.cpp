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

// The bytes of the first segment with the marker, after its length field.
std::vector<uint8_t> SegmentPayload(const std::vector<uint8_t> &s, int marker) {
    size_t at = 2;
    while (at + 4 <= s.size() && s[at] == 0xFF) {
        size_t len = size_t(s[at + 2]) << 8 | s[at + 3];
        if (s[at + 1] == marker)
            return std::vector<uint8_t>(s.begin() + at + 4, s.begin() + at + 2 + len);
        if (s[at + 1] == 0xDA)
            break;
        at += len + 2;
    }
    return {};
}

// cjpeg at quality 50 uses the example tables of ITU-T T.81 Annex K unscaled: its DQT and DHT
// payloads must equal ours at QFactor 50 byte for byte.
TEST(JfifTables, SameAnnexKTablesAsCjpeg) {
    KV_REQUIRE_PROGRAM("cjpeg");
    TempDir dir;
    Rgb src = TestPicture(32, 16, 2);
    ASSERT_TRUE(WritePpm(dir.file("src.ppm"), src));
    ASSERT_EQ(RunProgram({"cjpeg", "-quality", "50", "-baseline", "-outfile", dir.file("cj.jpg"),
                          dir.file("src.ppm")}),
              0);
    std::vector<uint8_t> theirs = ReadFileBytes(dir.file("cj.jpg"));
    int rc = 0;
    std::vector<uint8_t> ours = EncodeToBytes(TestParams(STREAM_JFIF, 50), FromRgb(src), &rc);
    ASSERT_EQ(rc, 0);
    std::vector<uint8_t> dqt = SegmentPayload(ours, 0xDB), dht = SegmentPayload(ours, 0xC4);
    ASSERT_EQ(dqt.size(), 130u);
    ASSERT_EQ(dht.size(), 416u);
    // cjpeg may write one segment per table: gather all of its tables in order.
    std::vector<uint8_t> theirDqt, theirDht;
    size_t at = 2;
    while (at + 4 <= theirs.size() && theirs[at] == 0xFF && theirs[at + 1] != 0xDA) {
        size_t len = size_t(theirs[at + 2]) << 8 | theirs[at + 3];
        std::vector<uint8_t> *into = theirs[at + 1] == 0xDB   ? &theirDqt
                                     : theirs[at + 1] == 0xC4 ? &theirDht
                                                              : nullptr;
        if (into)
            into->insert(into->end(), theirs.begin() + at + 4, theirs.begin() + at + 2 + len);
        at += len + 2;
    }
    EXPECT_EQ(dqt, theirDqt);
    // cjpeg orders DC 0, AC 0, DC 1, AC 1; ours is DC 0, DC 1, AC 0, AC 1.
    ASSERT_EQ(theirDht.size(), 416u);
    std::vector<uint8_t> reordered;
    const size_t dcLen = 29, acLen = 179;
    auto part = [&](size_t from, size_t n) {
        reordered.insert(reordered.end(), theirDht.begin() + from, theirDht.begin() + from + n);
    };
    part(0, dcLen);
    part(dcLen + acLen, dcLen);
    part(dcLen, acLen);
    part(2 * dcLen + acLen, acLen);
    EXPECT_EQ(dht, reordered);
}

// Grey streams with the luminance sampling of both JFIF types (1 for JFIF, 2 for K_JFIF), on
// a width of five blocks, so that a padding block would show as a shifted picture.
TEST(JfifGrey, DjpegReadsOurOneComponentStream) {
    KV_REQUIRE_PROGRAM("djpeg");
    TempDir dir;
    Rgb src = TestPicture(37, 29, 4);
    for (auto &v : src.pixels)
        v = uint8_t(v / 2 + 40);
    // Make the picture grey: every channel the same.
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            uint8_t *p = src.at(x, y);
            p[0] = p[1] = p[2] = p[1];
        }
    for (const uint16_t lumaSampling : {1, 2}) {
        SetCodecComponents(1);
        CodecParams p = TestParams(STREAM_JFIF, 20);
        p.hSampling[0] = lumaSampling;
        int rc = 0;
        std::vector<uint8_t> jpg = EncodeToBytes(p, FromRgb(src), &rc);
        SetCodecComponents(3);
        ASSERT_EQ(rc, 0);
        WriteFileBytes(dir.file("grey.jpg"), jpg);
        ASSERT_EQ(
            RunProgram({"djpeg", "-pnm", "-outfile", dir.file("grey.pgm"), dir.file("grey.jpg")}),
            0);
        Rgb back;
        ASSERT_TRUE(ReadPnm(dir.file("grey.pgm"), &back));
        ASSERT_EQ(back.width, 37);
        EXPECT_GE(Psnr(src, back), 36.0) << "luminance sampling " << lumaSampling;
    }
}

// tiffinfo accepts our JTIF files, one tile and several, and reads back their geometry.
TEST(JtifToPeers, TiffinfoAcceptsOurFiles) {
    KV_REQUIRE_PROGRAM("tiffinfo");
    struct Case {
        int w, h;
        uint16_t tw, th;
    };
    for (Case c : {Case{64, 48, 0xFFFF, 0xFFFF}, Case{80, 40, 32, 16}}) {
        TempDir dir;
        CodecParams p = TestParams(STREAM_JTIF);
        p.tileWidth = c.tw;
        p.tileHeight = c.th;
        int rc = 0;
        std::vector<uint8_t> tif = EncodeToBytes(p, FromRgb(TestPicture(c.w, c.h, 1)), &rc);
        ASSERT_EQ(rc, 0);
        WriteFileBytes(dir.file("ours.tif"), tif);
        std::string out, err;
        EXPECT_EQ(RunProgram({"tiffinfo", dir.file("ours.tif")}, &out, &err), 0) << err;
        EXPECT_NE(out.find("Image Width: " + std::to_string(c.w) +
                           " Image Length: " + std::to_string(c.h)),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Compression Scheme: Old-style JPEG"), std::string::npos) << out;
        EXPECT_EQ(err.find("rror"), std::string::npos) << err;
    }
}

} // namespace
