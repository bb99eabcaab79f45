// What our writers write, peers read with the same pixels: 1-bit pictures with their own two
// colours, deep pictures reduced to 1 and 4 bits, palette and true-colour outputs of every
// writer, and the opaque fourth byte of 32-bit TGA files. Each file is decoded by peers that
// read its format faithfully (PIL and netpbm for TGA and PCX; ImageMagick and PIL for BMP, TIFF
// and GIF) and compared with our own reading of it by maximum difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/bmp_test_image.h"
#include "formats/convert.h"
#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/tiff.h"
#include "formats_bmp_peer.h"
#include "formats_info_peers.h"
#include "support/test_support.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

// A peer's decoding of a file as RGB, top row first; false when it cannot.
struct Peer {
    const char *name;
    std::function<bool(const std::string &, Rgb *)> decode;
};

const Peer kPil{"PIL", kvpeer::PilDecode};
const Peer kMagick{"ImageMagick", kvtest::MagickDecodeUpright};
const Peer kTgaToPpm{"tgatoppm", [](const std::string &p, Rgb *img) {
                         return kvtest::NetpbmDecode("tgatoppm", p, img);
                     }};
const Peer kPcxToPpm{"pcxtoppm", [](const std::string &p, Rgb *img) {
                         return kvtest::NetpbmDecode("pcxtoppm", p, img);
                     }};

// One writer at one depth, and the peers that read its files faithfully.
struct Output {
    const char *name;
    int type; // destination code of ConvertImageFile
    int bits;
};

std::vector<Peer> PeersFor(int type) {
    switch (type) {
    case FILE_TGA:
        return {kPil, kTgaToPpm};
    case FILE_PCX:
        return {kPil, kPcxToPpm};
    default:
        return {kPil, kMagick};
    }
}

int WriteAs(const std::string &path, const ImageDesc *img, const Output &o) {
    switch (o.type) {
    case FILE_PCX:
        return WritePcxFile(path.c_str(), img, o.bits);
    case FILE_GIF:
        return WriteGifFile(path.c_str(), img, o.bits);
    case FILE_TIFF:
        return WriteTiffFile(path.c_str(), img, o.bits);
    case FILE_TGA:
        return WriteTgaFile(path.c_str(), img, o.bits);
    case FILE_BMP:
        return WriteBmpFile(path.c_str(), img, o.bits, BMP_LAYOUT_WINDOWS);
    default:
        return WriteBmpFile(path.c_str(), img, o.bits, BMP_LAYOUT_OS2);
    }
}

// True when every pixel is black or white.
bool BlackAndWhite(const Rgb &p) {
    for (uint8_t v : p.pixels)
        if (v != 0 && v != 255)
            return false;
    return true;
}

// A peer's black and white drawing of a two-colour picture, in the picture's colours: black
// pixels become the darker colour of `ours`, white ones the brighter. Pixels that are neither
// black nor white stay as they are, so they still count as differences.
Rgb ToBlackAndWhite(const Rgb &peer, const Rgb &ours) {
    auto brightness = [](const uint8_t *p) { return 77 * p[0] + 150 * p[1] + 29 * p[2]; };
    const uint8_t *dark = nullptr, *light = nullptr;
    for (size_t i = 0; i < ours.pixels.size(); i += 3) {
        const uint8_t *p = &ours.pixels[i];
        if (!dark || brightness(p) < brightness(dark))
            dark = p;
        if (!light || brightness(p) > brightness(light))
            light = p;
    }
    Rgb out = peer;
    for (size_t i = 0; dark && i + 2 < out.pixels.size(); i += 3) {
        uint8_t *q = &out.pixels[i];
        const bool black = q[0] == 0 && q[1] == 0 && q[2] == 0;
        const bool white = q[0] == 255 && q[1] == 255 && q[2] == 255;
        if (black || white)
            std::copy(black ? dark : light, (black ? dark : light) + 3, q);
    }
    return out;
}

// Writes img as o, reads it back with our reader, expects `want` (when given) from our
// reading and our reading from every peer that can decode the file. Returns how many peers
// decoded it.
int ExpectPeersAgree(const kvtest::TempDir &dir, ImageDesc *img, const Output &o, const Rgb *want) {
    SCOPED_TRACE(o.name);
    const std::string path =
        dir.file(std::string("out") + std::to_string(o.type) + "_" + std::to_string(o.bits));
    EXPECT_EQ(WriteAs(path, img, o), IMG_OK);
    Rgb ours;
    const int type = o.type == FILE_BMP_OS2 ? FILE_BMP : o.type;
    if (!kvpeer::ReadOurs(path, type, &ours)) {
        ADD_FAILURE() << "our reader refused our file";
        return 0;
    }
    if (want) {
        EXPECT_EQ(kvtest::MaxDifference(ours, *want), 0);
    }
    int decoded = 0;
    for (const Peer &peer : PeersFor(o.type)) {
        Rgb theirs;
        if (!peer.decode(path, &theirs))
            continue;
        ++decoded;
        // 5-bit fields: peers repeat the top bits where our rule adds 7 (compared by the rule).
        if (o.bits == 16)
            kvtest::ApplyFiveBitRule(&theirs);
        // PIL draws every 1-bit PCX file in black and white, whatever its palette: for a
        // picture of other colours it can only show which pixels are the darker colour.
        if (o.type == FILE_PCX && o.bits == 1 && std::string(peer.name) == kPil.name &&
            !BlackAndWhite(ours))
            theirs = ToBlackAndWhite(theirs, ours);
        EXPECT_EQ(theirs.width, ours.width) << peer.name;
        EXPECT_EQ(theirs.height, ours.height) << peer.name;
        EXPECT_EQ(kvtest::MaxDifference(theirs, ours), 0) << peer.name;
    }
    return decoded;
}

// Skips unless at least one peer of each kind is installed.
bool HavePeers() {
    return !kvpeer::PilPython().empty() && kvtest::HaveProgram("convert") &&
           kvtest::HaveProgram("tgatoppm") && kvtest::HaveProgram("pcxtoppm");
}

class WritePeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HavePeers())
            GTEST_SKIP() << "PIL, ImageMagick or netpbm is not installed";
    }
    kvtest::TempDir dir;
};

// A 1-bit picture in white and dark blue, and in white and black: every palette output shows
// its own two colours to every peer.
TEST_F(WritePeers, OneBitPicturesKeepTheirColours) {
    for (uint8_t second : {uint8_t(0), uint8_t(90)}) {
        SCOPED_TRACE(int(second));
        kvtest::TestImage img;
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < 9; ++y)
            rows.push_back({uint8_t(0xF0 >> (y % 4)), uint8_t(0x5A ^ y), uint8_t(y * 37)});
        kvtest::MakeImage(img.get(), 21, 9, 1, rows);
        img->palette[0] = PaletteEntry{255, 255, 255, 0};
        img->palette[1] = PaletteEntry{second, 0, 0, 0};
        const Rgb want = kvtest::ImageToRgb(img.get());
        const Output outputs[] = {
            {"TIFF 1", FILE_TIFF, 1}, {"TIFF 8", FILE_TIFF, 8},    {"PCX 1", FILE_PCX, 1},
            {"PCX 4", FILE_PCX, 4},   {"PCX 8", FILE_PCX, 8},      {"BMP 4", FILE_BMP, 4},
            {"BMP 8", FILE_BMP, 8},   {"OS/2 8", FILE_BMP_OS2, 8}, {"TGA 8", FILE_TGA, 8},
            {"TGA 24", FILE_TGA, 24}, {"GIF 8", FILE_GIF, 8},
        };
        for (const Output &o : outputs)
            EXPECT_GT(ExpectPeersAgree(dir, img.get(), o, &want), 0) << o.name;
    }
}

// A 24-bit photograph reduced to 1 and 4 bits (and written at every other depth): peers see
// what we see, and the 1-bit files are about as bright as the picture (not nearly all white).
TEST_F(WritePeers, DeepPicturesAtEveryDepth) {
    kvtest::TestImage img;
    kvtest::MakeTestPicture24(img.get(), 37, 23);
    const Rgb source = kvtest::ImageToRgb(img.get());
    const Output outputs[] = {
        {"TIFF 1", FILE_TIFF, 1},    {"TIFF 8", FILE_TIFF, 8},      {"TIFF 24", FILE_TIFF, 24},
        {"PCX 1", FILE_PCX, 1},      {"PCX 4", FILE_PCX, 4},        {"PCX 8", FILE_PCX, 8},
        {"BMP 4", FILE_BMP, 4},      {"BMP 8", FILE_BMP, 8},        {"BMP 24", FILE_BMP, 24},
        {"OS/2 4", FILE_BMP_OS2, 4}, {"OS/2 24", FILE_BMP_OS2, 24}, {"TGA 8", FILE_TGA, 8},
        {"TGA 16", FILE_TGA, 16},    {"TGA 24", FILE_TGA, 24},      {"TGA 32", FILE_TGA, 32},
        {"GIF 8", FILE_GIF, 8},
    };
    auto mean = [](const Rgb &p) {
        double s = 0;
        for (uint8_t v : p.pixels)
            s += v;
        return s / double(p.pixels.size());
    };
    for (const Output &o : outputs) {
        const bool lossless = o.bits >= 24;
        EXPECT_GT(ExpectPeersAgree(dir, img.get(), o, lossless ? &source : nullptr), 0) << o.name;
        if (o.bits == 1) {
            Rgb ours;
            ASSERT_TRUE(kvpeer::ReadOurs(
                dir.file(std::string("out") + std::to_string(o.type) + "_1"), o.type, &ours));
            EXPECT_NEAR(mean(ours), mean(source), 48.0) << o.name;
        }
    }
}

// 32-bit TGA files made from 24 bits are opaque for PIL, which honours the fourth byte.
TEST_F(WritePeers, ThirtyTwoBitTgaIsOpaque) {
    kvtest::TestImage img;
    kvtest::MakeTestPicture24(img.get(), 19, 7);
    const std::string path = dir.file("a.tga");
    ASSERT_EQ(WriteTgaFile(path.c_str(), img.get(), 32), IMG_OK);
    std::string out;
    ASSERT_EQ(kvtest::RunProgram({kvpeer::PilPython(), "-c",
                                  "import sys\nfrom PIL import Image\n"
                                  "print(Image.open(sys.argv[1]).convert('RGBA')"
                                  ".getchannel('A').getextrema())",
                                  path},
                                 &out),
              0);
    EXPECT_EQ(out, "(255, 255)\n");
}

} // namespace
