// The decoder against files other programs write: baseline streams from cjpeg in every
// sampling, grey, restart intervals, optimised tables and odd sizes, and the shared corpus,
// each decoded through DecoderInit/DecodeBand and compared with djpeg's decoding (which also
// up-samples chroma by repetition with -nosmooth). Streams the codec does not support
// (arithmetic coding, 12-bit samples, progressive) must fail cleanly with -9.
#include "codec/codec.h"
#include "image/return_codes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace kivo;

namespace {

// The stream behind FileRead, handed out in pieces of at most `chunk` bytes.
struct FileStream {
    std::vector<uint8_t> data;
    size_t position = 0;
    size_t chunk = 65535;
    std::vector<uint8_t> buffer;
};
thread_local FileStream stream;

int FileRead(const uint8_t **buffer, int64_t offset, uint16_t *length, uint16_t *endOfData) {
    *endOfData = 0;
    if (offset >= 0)
        stream.position = std::min<size_t>(size_t(offset), stream.data.size());
    const size_t n =
        std::min({size_t(*length), stream.chunk, stream.data.size() - stream.position});
    stream.buffer.assign(stream.data.begin() + long(stream.position),
                         stream.data.begin() + long(stream.position + n));
    stream.position += n;
    *buffer = stream.buffer.data();
    *length = uint16_t(n);
    return 0;
}

// How DecodeJfif asks for the pixels: the memory budget, the decode window (inclusive) and the
// pixel size (2: 5-5-5 words, 3, 4).
struct DecodeOptions {
    uint64_t budget = 200000;
    uint16_t left = 0, top = 0, right = 0xFFFF, bottom = 0xFFFF;
    int bytesPerPixel = 3;
};

// The red, green and blue of a pixel as the codec packs it (5-bit fields widened by 8).
void Unpack(const uint8_t *p, int bpp, uint8_t *rgb) {
    if (bpp == 2) {
        const unsigned w = p[0] | p[1] << 8;
        rgb[0] = uint8_t(((w >> 10) & 31) << 3);
        rgb[1] = uint8_t(((w >> 5) & 31) << 3);
        rgb[2] = uint8_t((w & 31) << 3);
        return;
    }
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
}

// Decodes a JFIF stream through the job entry points into RGB (the decode window's size),
// band by band. 0 or the codec's code.
int DecodeJfif(const std::vector<uint8_t> &bytes, kvtest::Rgb *out, size_t chunk = 65535,
               const DecodeOptions &o = {}) {
    stream = FileStream{};
    stream.data = bytes;
    stream.chunk = chunk;
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = STREAM_JFIF;
    p.readCallback = FileRead;
    p.memoryBudget = o.budget;
    p.windowLeft = o.left;
    p.windowTop = o.top;
    p.windowRight = o.right;
    p.windowBottom = o.bottom;
    const int bpp = o.bytesPerPixel;
    if (bpp != 3) {
        const uint16_t bits2[4] = {5, 5, 5, 0}, pad2[4] = {0, 0, 1, 0};
        const uint16_t bits4[4] = {8, 8, 8, 0}, pad4[4] = {0, 0, 8, 0};
        std::memcpy(p.componentBits, bpp == 2 ? bits2 : bits4, sizeof bits2);
        std::memcpy(p.paddingBits, bpp == 2 ? pad2 : pad4, sizeof pad2);
    }
    if (const int rc = DecoderInit(&p); rc != 0)
        return rc;
    out->width = p.windowRight - p.windowLeft + 1;
    out->height = p.windowBottom - p.windowTop + 1;
    out->channels = 3;
    out->pixels.assign(size_t(out->width) * out->height * 3, 0);
    std::vector<uint8_t> band(size_t(p.bandWidth) * p.bandHeight * bpp);
    std::vector<uint8_t *> rows(p.bandHeight);
    for (int r = 0; r < p.bandHeight; ++r)
        rows[r] = band.data() + size_t(r) * p.bandWidth * bpp;
    for (int guard = 0; guard < 100000; ++guard) {
        BandRect rect;
        if (const int rc = DecodeBand(rows.data(), &rect); rc != 0)
            return rc;
        if (BandFinished(rect))
            return 0;
        for (int y = rect.top; y <= rect.bottom; ++y)
            for (int x = rect.left; x <= rect.right; ++x)
                Unpack(rows[y - rect.top] + size_t(x - rect.left) * bpp, bpp, out->at(x, y));
    }
    return -1000; // never finished
}

// djpeg's decoding of a file, with chroma repeated and the integer transform.
bool Djpeg(const std::string &jpeg, const kvtest::TempDir &dir, kvtest::Rgb *out) {
    const std::string pnm = dir.file("djpeg.pnm");
    if (kvtest::RunProgram({"djpeg", "-nosmooth", "-dct", "int", "-pnm", "-outfile", pnm, jpeg}) !=
        0)
        return false;
    return kvtest::ReadPnm(pnm, out);
}

// Decodes the file both ways and returns the largest difference of ours from djpeg's (256 when
// either fails); prints the PSNR too. Both round the same transform differently, so a few
// levels apart is agreement; a pixel wrapped to the opposite extreme is far more.
int CompareWithDjpeg(const std::string &jpeg, const kvtest::TempDir &dir, size_t chunk = 65535) {
    kvtest::Rgb ours, theirs;
    const int rc = DecodeJfif(kvtest::ReadFileBytes(jpeg), &ours, chunk);
    EXPECT_EQ(rc, 0) << jpeg;
    if (rc != 0)
        return 256;
    EXPECT_TRUE(Djpeg(jpeg, dir, &theirs)) << jpeg;
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    const int most = kvtest::MaxDifference(theirs, ours);
    std::cout << "[ diff ] " << jpeg.substr(jpeg.rfind('/') + 1) << ": at most " << most
              << " levels, " << kvtest::Psnr(theirs, ours) << " dB\n";
    return most;
}

// Largest difference from djpeg that still counts as the same decoding.
constexpr int kDjpegLevels = 3;

struct CjpegCase {
    const char *name;
    int width, height;
    std::vector<std::string> options;
};

class CjpegFilesTest : public ::testing::TestWithParam<CjpegCase> {};

TEST_P(CjpegFilesTest, DecodeLikeDjpeg) {
    KV_REQUIRE_PROGRAM("cjpeg");
    KV_REQUIRE_PROGRAM("djpeg");
    const CjpegCase &c = GetParam();
    kvtest::TempDir dir;
    const std::string ppm = dir.file("in.ppm"), jpeg = dir.file("in.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, kvtest::TestPicture(c.width, c.height, 3)));
    std::vector<std::string> argv = {"cjpeg"};
    for (const std::string &option : c.options) {
        if (option.rfind("scans:", 0) == 0) {
            // A scan script (cjpeg's -scans), one scan per line.
            const std::string script = dir.file("scans.txt"), text = option.substr(6);
            kvtest::WriteFileBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
            argv.insert(argv.end(), {"-scans", script});
        } else {
            argv.push_back(option);
        }
    }
    argv.insert(argv.end(), {"-outfile", jpeg, ppm});
    ASSERT_EQ(kvtest::RunProgram(argv), 0);
    // Small pieces for one case, so that markers and stuffing fall across buffers.
    EXPECT_LE(CompareWithDjpeg(jpeg, dir, c.width == 227 ? 61 : 65535), kDjpegLevels) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CjpegFilesTest,
    ::testing::Values(CjpegCase{"Sample1x1", 96, 64, {"-sample", "1x1"}},
                      CjpegCase{"Sample2x1", 96, 64, {"-sample", "2x1"}},
                      CjpegCase{"Sample2x2", 96, 64, {"-sample", "2x2"}},
                      CjpegCase{"Grey", 96, 64, {"-grayscale"}},
                      CjpegCase{"RestartEveryRow", 100, 50, {"-restart", "1"}},
                      CjpegCase{
                          "RestartEveryFiveBlocks", 100, 50, {"-restart", "5B", "-sample", "1x1"}},
                      CjpegCase{"RestartFiveBlocks2x2", 100, 50, {"-restart", "5B"}},
                      CjpegCase{"HighQuality", 64, 64, {"-quality", "98", "-sample", "2x1"}},
                      CjpegCase{"OddSize", 227, 149, {"-sample", "2x2", "-restart", "3"}},
                      CjpegCase{"OnePixel", 1, 1, {}},
                      CjpegCase{"ThinStrip", 333, 7, {"-sample", "2x1"}},
                      CjpegCase{"TallColumn", 5, 300, {"-grayscale", "-optimize"}},
                      // A grey frame that names 2 x 2 sampling is still coded block by block.
                      CjpegCase{"Grey2x2OddBlocks", 21, 13, {"-grayscale", "-sample", "2x2"}},
                      CjpegCase{"Grey2x1", 40, 16, {"-grayscale", "-sample", "2x1"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Dark pixels beside saturated ones, in 4:2:0: the shared chroma of a dark pixel then asks for
// far less than 0 (or a bright one for far more than 255) in one channel, which must clamp to
// that extreme and not wrap round to the opposite one.
TEST(CjpegFiles, SaturatedColoursClampToTheNearExtreme) {
    KV_REQUIRE_PROGRAM("cjpeg");
    KV_REQUIRE_PROGRAM("djpeg");
    kvtest::TempDir dir;
    kvtest::Rgb pic;
    pic.width = 64;
    pic.height = 48;
    pic.pixels.resize(size_t(pic.width) * pic.height * 3);
    uint32_t state = 7;
    for (auto &v : pic.pixels) {
        state = state * 1103515245u + 12345u;
        v = (state >> 16) & 1 ? 255 : 0; // each channel at one extreme or the other
    }
    const std::string ppm = dir.file("sat.ppm"), jpeg = dir.file("sat.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, pic));
    for (const char *quality : {"95", "75"}) {
        ASSERT_EQ(kvtest::RunProgram(
                      {"cjpeg", "-quality", quality, "-sample", "2x2", "-outfile", jpeg, ppm}),
                  0);
        EXPECT_LE(CompareWithDjpeg(jpeg, dir), kDjpegLevels) << "quality " << quality;
    }
}

// Optimised tables of a smooth picture hold only a few codes (fewer than the standard tables'
// minimum of 13 AC and 2 DC codes); such files are valid and must decode.
TEST(CjpegFiles, OptimisedTablesWithFewCodesDecode) {
    KV_REQUIRE_PROGRAM("cjpeg");
    KV_REQUIRE_PROGRAM("djpeg");
    kvtest::TempDir dir;
    for (const bool grey : {false, true}) {
        kvtest::Rgb flat;
        flat.width = 120;
        flat.height = 80;
        flat.pixels.resize(size_t(flat.width) * flat.height * 3);
        for (int y = 0; y < flat.height; ++y)
            for (int x = 0; x < flat.width; ++x) {
                uint8_t *p = flat.at(x, y);
                p[0] = uint8_t(x);
                p[1] = uint8_t(2 * y);
                p[2] = 90;
            }
        const std::string ppm = dir.file("flat.ppm"), jpeg = dir.file("flat.jpg");
        ASSERT_TRUE(kvtest::WritePpm(ppm, flat));
        std::vector<std::string> argv = {"cjpeg", "-optimize"};
        if (grey)
            argv.push_back("-grayscale");
        argv.insert(argv.end(), {"-outfile", jpeg, ppm});
        ASSERT_EQ(kvtest::RunProgram(argv), 0);
        EXPECT_LE(CompareWithDjpeg(jpeg, dir), kDjpegLevels) << (grey ? "grey" : "colour");
    }
}

TEST(CorpusJpeg, BaselineFilesDecodeLikeDjpeg) {
    KV_REQUIRE_PROGRAM("djpeg");
    KV_REQUIRE_CORPUS(corpus);
    kvtest::TempDir dir;
    for (const char *name : {"testorig.jpg", "testimgint.jpg"}) {
        EXPECT_LE(CompareWithDjpeg((corpus / "jpeg" / name).string(), dir), kDjpegLevels) << name;
    }
}

// Optimised tables of a photograph (a picture of smooth gradients gives AC tables of fewer than
// 13 codes, which the codec's table check refuses).
TEST(CorpusJpeg, OptimisedTablesDecodeLikeDjpeg) {
    KV_REQUIRE_PROGRAM("cjpeg");
    KV_REQUIRE_PROGRAM("djpeg");
    KV_REQUIRE_CORPUS(corpus);
    kvtest::TempDir dir;
    const std::string jpeg = dir.file("opt.jpg");
    for (const char *sampling : {"2x2", "1x1"}) {
        ASSERT_EQ(kvtest::RunProgram({"cjpeg", "-optimize", "-sample", sampling, "-outfile", jpeg,
                                      (corpus / "jpeg" / "testorig.ppm").string()}),
                  0);
        EXPECT_LE(CompareWithDjpeg(jpeg, dir), kDjpegLevels) << sampling;
    }
}

TEST(CorpusJpeg, UnsupportedCodingIsRefusedCleanly) {
    KV_REQUIRE_CORPUS(corpus);
    for (const char *name : {"testimgari.jpg", "monkey12.jpg"}) {
        kvtest::Rgb out;
        EXPECT_EQ(DecodeJfif(kvtest::ReadFileBytes((corpus / "jpeg" / name).string()), &out),
                  IMG_ERR_FORMAT)
            << name;
        EXPECT_EQ(CodecState(), CODEC_IDLE);
    }
}

// Files beyond the baseline: progressive, every sampling, several scans, RGB, 16-bit tables.
INSTANTIATE_TEST_SUITE_P(
    Extended, CjpegFilesTest,
    ::testing::Values(
        CjpegCase{"Progressive", 96, 64, {"-progressive"}},
        CjpegCase{"ProgressiveOddSize", 227, 149, {"-progressive", "-sample", "1x1"}},
        CjpegCase{"ProgressiveRestart", 100, 50, {"-progressive", "-restart", "1"}},
        CjpegCase{"ProgressiveGrey", 45, 33, {"-progressive", "-grayscale"}},
        CjpegCase{"Sample4x1", 100, 40, {"-sample", "4x1"}},
        CjpegCase{"Sample1x2", 60, 50, {"-sample", "1x2"}},
        CjpegCase{"Sample4x2", 75, 45, {"-sample", "4x2"}},
        CjpegCase{"ChromaOwnFactors", 70, 40, {"-sample", "2x2,2x1,1x1"}},
        CjpegCase{"Sample2x2Restart", 90, 70, {"-sample", "2x2", "-restart", "2B"}},
        CjpegCase{"Rgb", 50, 30, {"-rgb"}},
        CjpegCase{"Quality10Extended", 64, 48, {"-quality", "10"}},
        CjpegCase{"Quality3", 64, 48, {"-quality", "3", "-progressive"}},
        // Sequential, one scan per component (non-interleaved, T.81 A.2.2).
        CjpegCase{"ScanPerComponent", 77, 51, {"scans:0;\n1;\n2;\n"}},
        // Progressive with successive approximation of the DC and AC bands.
        CjpegCase{"SuccessiveApproximation",
                  61,
                  47,
                  {"scans:0,1,2: 0-0, 0, 2;\n0: 1-63, 0, 2;\n1: 1-63, 0, 1;\n2: 1-20, 0, 0;\n"
                   "2: 21-63, 0, 0;\n0,1,2: 0-0, 2, 1;\n0,1,2: 0-0, 1, 0;\n0: 1-63, 2, 1;\n"
                   "0: 1-63, 1, 0;\n1: 1-63, 1, 0;\n"}}),
    [](const auto &info) { return std::string(info.param.name); });

// PIL's decoding of a file as RGB.
bool PilDecode(const std::string &py, const std::string &jpeg, const kvtest::TempDir &dir,
               kvtest::Rgb *out) {
    const std::string ppm = dir.file("pil.ppm");
    return kvtest::RunProgram({py, "-c",
                               "import sys\nfrom PIL import Image\n"
                               "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])",
                               jpeg, ppm}) == 0 &&
           kvtest::ReadPnm(ppm, out);
}

// Decodes the file and returns the largest difference from the given picture.
int DifferenceFrom(const std::string &jpeg, const kvtest::Rgb &theirs) {
    kvtest::Rgb ours;
    const int rc = DecodeJfif(kvtest::ReadFileBytes(jpeg), &ours);
    EXPECT_EQ(rc, 0) << jpeg;
    const int most = rc == 0 ? kvtest::MaxDifference(theirs, ours) : 256;
    std::cout << "[ diff ] " << jpeg.substr(jpeg.rfind('/') + 1) << ": at most " << most
              << " levels\n";
    return most;
}

// Files of PIL: progressive (compared with djpeg) and CMYK, which PIL stores inverted with the
// Adobe segment (compared with PIL's own RGB of it).
TEST(PeerFiles, PilProgressiveAndCmykDecode) {
    KV_REQUIRE_PROGRAM("djpeg");
    const std::string py = kvtest::PythonWithPil();
    if (py.empty())
        GTEST_SKIP() << "PIL not installed";
    kvtest::TempDir dir;
    const std::string ppm = dir.file("in.ppm"), prog = dir.file("pil_prog.jpg"),
                      cmyk = dir.file("pil_cmyk.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, kvtest::TestPicture(83, 61, 9)));
    ASSERT_EQ(kvtest::RunProgram({py, "-c",
                                  "import sys\nfrom PIL import Image\n"
                                  "im = Image.open(sys.argv[1])\n"
                                  "im.save(sys.argv[2], progressive=True, quality=85)\n"
                                  "im.convert('CMYK').save(sys.argv[3], quality=90)\n",
                                  ppm, prog, cmyk}),
              0);
    EXPECT_LE(CompareWithDjpeg(prog, dir), kDjpegLevels);
    kvtest::Rgb theirs;
    ASSERT_TRUE(PilDecode(py, cmyk, dir, &theirs));
    EXPECT_LE(DifferenceFrom(cmyk, theirs), kDjpegLevels);
}

// Files of ImageMagick: interlaced (progressive) and CMYK.
TEST(PeerFiles, MagickInterlacedAndCmykDecode) {
    KV_REQUIRE_PROGRAM("convert");
    KV_REQUIRE_PROGRAM("djpeg");
    kvtest::TempDir dir;
    const std::string ppm = dir.file("in.ppm"), prog = dir.file("im_prog.jpg"),
                      cmyk = dir.file("im_cmyk.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, kvtest::TestPicture(70, 45, 10)));
    ASSERT_EQ(kvtest::RunProgram({"convert", ppm, "-interlace", "JPEG", prog}), 0);
    EXPECT_LE(CompareWithDjpeg(prog, dir), kDjpegLevels);
    ASSERT_EQ(kvtest::RunProgram({"convert", ppm, "-colorspace", "CMYK", "-quality", "92", cmyk}),
              0);
    kvtest::Rgb theirs;
    ASSERT_TRUE(kvtest::MagickDecode(cmyk, &theirs));
    EXPECT_LE(DifferenceFrom(cmyk, theirs), kDjpegLevels);
    const std::string py = kvtest::PythonWithPil();
    if (!py.empty()) {
        ASSERT_TRUE(PilDecode(py, cmyk, dir, &theirs));
        EXPECT_LE(DifferenceFrom(cmyk, theirs), kDjpegLevels) << "against PIL";
    }
}

// An extended file (progressive, 4:1:1) decoded through a window and in small bands, into
// each pixel size, gives the window's part of the whole decoding.
TEST(CjpegFiles, ExtendedFilesInWindowsBandsAndPixelSizes) {
    KV_REQUIRE_PROGRAM("cjpeg");
    kvtest::TempDir dir;
    const std::string ppm = dir.file("in.ppm"), jpeg = dir.file("in.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, kvtest::TestPicture(90, 70, 12)));
    for (const char *option : {"-progressive", "-baseline"}) {
        ASSERT_EQ(kvtest::RunProgram({"cjpeg", option, "-sample", "4x1", "-outfile", jpeg, ppm}),
                  0);
        const auto bytes = kvtest::ReadFileBytes(jpeg);
        kvtest::Rgb whole;
        ASSERT_EQ(DecodeJfif(bytes, &whole), 0) << option;
        for (const int bpp : {2, 3, 4}) {
            DecodeOptions o;
            o.left = 9;
            o.top = 5;
            o.right = 61;
            o.bottom = 66;
            o.budget = 1; // one MCU row per band
            o.bytesPerPixel = bpp;
            kvtest::Rgb part;
            ASSERT_EQ(DecodeJfif(bytes, &part, 77, o), 0) << option << " " << bpp;
            ASSERT_EQ(part.width, 53);
            ASSERT_EQ(part.height, 62);
            int worst = 0;
            for (int y = 0; y < part.height; ++y)
                for (int x = 0; x < part.width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int want =
                            bpp == 2 ? whole.at(x + 9, y + 5)[c] & 0xF8 : whole.at(x + 9, y + 5)[c];
                        worst = std::max(worst, std::abs(part.at(x, y)[c] - want));
                    }
            EXPECT_EQ(worst, 0) << option << ", " << bpp << " bytes";
        }
    }
}

// Extended files cut short: every row goes out (black past the cut of a sequential file, what
// the scans so far hold for a progressive one), then -7.
TEST(CjpegFiles, CutExtendedFilesGiveTheirRowsAndFail) {
    KV_REQUIRE_PROGRAM("cjpeg");
    kvtest::TempDir dir;
    const std::string ppm = dir.file("in.ppm"), jpeg = dir.file("in.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, kvtest::TestPicture(64, 64, 13)));
    for (const char *option : {"-progressive", "-baseline"}) {
        ASSERT_EQ(kvtest::RunProgram({"cjpeg", option, "-sample", "4x1", "-outfile", jpeg, ppm}),
                  0);
        auto bytes = kvtest::ReadFileBytes(jpeg);
        bytes.resize(bytes.size() * 2 / 3);
        kvtest::Rgb out;
        EXPECT_EQ(DecodeJfif(bytes, &out), IMG_ERR_READ) << option;
        EXPECT_EQ(CodecState(), CODEC_IDLE);
        ASSERT_EQ(out.height, 64);
        if (std::string(option) == "-baseline") {
            const uint8_t *last = out.at(40, 63);
            EXPECT_EQ(last[0] | last[1] | last[2], 0) << "past the cut";
        }
    }
}

// Stray bytes before segments (as damaged files and some writers have them) are skipped: the
// file decodes to exactly the pixels of the clean one, baseline and progressive.
TEST(CjpegFiles, StrayBytesBetweenSegmentsAreSkipped) {
    KV_REQUIRE_PROGRAM("cjpeg");
    kvtest::TempDir dir;
    const std::string ppm = dir.file("in.ppm"), jpeg = dir.file("in.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, kvtest::TestPicture(48, 40, 16)));
    for (const char *option : {"-baseline", "-progressive"}) {
        ASSERT_EQ(kvtest::RunProgram({"cjpeg", option, "-outfile", jpeg, ppm}), 0);
        const auto clean = kvtest::ReadFileBytes(jpeg);
        auto damaged = clean;
        // Before every DHT and DQT segment: a few bytes that are no marker, and fill bytes.
        const std::vector<uint8_t> stray = {0x00, 0x37, 0xFF, 0x00, 0xFF, 0xFF};
        for (size_t i = damaged.size() - 1; i > 2; --i)
            if (damaged[i - 1] == 0xFF && (damaged[i] == 0xC4 || damaged[i] == 0xDB))
                damaged.insert(damaged.begin() + long(i - 1), stray.begin(), stray.end());
        ASSERT_GT(damaged.size(), clean.size());
        kvtest::Rgb want, got;
        ASSERT_EQ(DecodeJfif(clean, &want), 0) << option;
        ASSERT_EQ(DecodeJfif(damaged, &got), 0) << option;
        EXPECT_EQ(got.pixels, want.pixels) << option;
    }
}

// A sequential scan must code every coefficient (spectral selection 0..63).
TEST(CjpegFiles, SequentialScanOfPartOfTheSpectrumIsRefused) {
    KV_REQUIRE_PROGRAM("cjpeg");
    kvtest::TempDir dir;
    const std::string ppm = dir.file("in.ppm"), jpeg = dir.file("in.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, kvtest::TestPicture(40, 24, 14)));
    ASSERT_EQ(kvtest::RunProgram({"cjpeg", "-sample", "4x1", "-outfile", jpeg, ppm}), 0);
    auto bytes = kvtest::ReadFileBytes(jpeg);
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            bytes[i + 4 + 1 + 2 * 3] = 1; // Ss of the scan of three components
            break;
        }
    kvtest::Rgb out;
    EXPECT_EQ(DecodeJfif(bytes, &out), IMG_ERR_FORMAT);
    EXPECT_EQ(CodecState(), CODEC_IDLE);
}

// A file cut inside its entropy-coded data delivers its rows, black past the cut, then fails
// with -7 and leaves no job behind.
TEST(CjpegFiles, TruncatedFileFailsCleanly) {
    KV_REQUIRE_PROGRAM("cjpeg");
    kvtest::TempDir dir;
    const std::string ppm = dir.file("in.ppm"), jpeg = dir.file("in.jpg");
    ASSERT_TRUE(kvtest::WritePpm(ppm, kvtest::TestPicture(64, 64)));
    ASSERT_EQ(kvtest::RunProgram({"cjpeg", "-outfile", jpeg, ppm}), 0);
    auto bytes = kvtest::ReadFileBytes(jpeg);
    bytes.resize(bytes.size() * 2 / 3);
    kvtest::Rgb out;
    EXPECT_EQ(DecodeJfif(bytes, &out), IMG_ERR_READ);
    EXPECT_EQ(CodecState(), CODEC_IDLE);
    // Every row was delivered: the last ones, past the cut, black.
    ASSERT_EQ(out.height, 64);
    for (int x = 0; x < out.width; ++x)
        EXPECT_EQ(out.at(x, 63)[0] | out.at(x, 63)[1] | out.at(x, 63)[2], 0) << x;
    EXPECT_NE(out.at(5, 0)[0] | out.at(5, 0)[1] | out.at(5, 0)[2], 0);
}

} // namespace
