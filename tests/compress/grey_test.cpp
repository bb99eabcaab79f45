// Grey pictures through the drivers: every 8-bit output of a grey stream carries the stream's
// own grey levels (all 256 of them), and grey sources of every file type are coded with one
// component.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "codec/workers.h"
#include "compress/compress.h"
#include "compress_fixtures.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

// A grey picture that holds every level: a ramp across, a finer texture down.
Rgb GreyRamp(int width, int height) {
    Rgb pic;
    pic.width = width;
    pic.height = height;
    pic.pixels.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t v = uint8_t((x * 256 / width + (y % 8) * 3) & 0xFF);
            uint8_t *p = pic.at(x, y);
            p[0] = p[1] = p[2] = v;
        }
    return pic;
}

// Distinct values of the first channel.
size_t Levels(const Rgb &pic) {
    std::set<uint8_t> seen;
    for (size_t i = 0; i < pic.pixels.size(); i += 3)
        seen.insert(pic.pixels[i]);
    return seen.size();
}

// One 8-bit output of a decompression.
struct EightBitOutput {
    const char *name;
    const char *file;
    std::function<int(const char *, const char *)> run;
};

const EightBitOutput kOutputs[] = {
    {"tga 8", "o.tga", [](auto c, auto o) { return DecompressToTga(c, o, 0); }},
    {"bmp 8", "o.bmp", [](auto c, auto o) { return DecompressToBmp(c, o, 5); }},
    {"bmp 8 os2", "o2.bmp", [](auto c, auto o) { return DecompressToBmp(c, o, 108); }},
    {"tiff 8", "o.tif", [](auto c, auto o) { return DecompressToTif(c, o, 7); }},
    {"pcx", "o.pcx", [](auto c, auto o) { return DecompressToPcx(c, o, 9); }},
    {"gif", "o.gif", [](auto c, auto o) { return DecompressToGif(c, o, 10); }},
};

// A grey stream decoded into any 8-bit output gives exactly the levels of its 24-bit TGA
// decoding (the same decoder arithmetic), not a reduction of them; the 4-bit BMP takes each
// level's top four bits onto its 16-step ramp.
TEST(GreyDecode, EveryEightBitOutputKeepsTheStreamsLevels) {
    kvtest::TempDir dir;
    const Rgb pic = GreyRamp(256, 160);
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(pic, 8, &img, true));
    struct Stream {
        const char *name;
        int type, qFactor;
    };
    // QFactor 150 halves the rows of a KIVO file: its rows are doubled on the way out.
    const Stream streams[] = {
        {"jfif", COMP_JFIF, 20},
        {"k_jfif", COMP_K_JFIF, 40},
        {"kivo", COMP_KIVO, 10},
        {"kivo halved", COMP_KIVO, 150},
    };
    for (const Stream &s : streams) {
        const std::string cmp = dir.file("g.cmp"), ref = dir.file("ref.tga");
        ASSERT_EQ(CompressImage(&img, cmp.c_str(), s.type, s.qFactor, 1), IMG_OK) << s.name;
        ASSERT_EQ(DecompressToTga(cmp.c_str(), ref.c_str(), 2), IMG_OK) << s.name;
        Rgb expected;
        ASSERT_TRUE(kvtest::ReadOurs(ref, &expected)) << s.name;
        ASSERT_GT(Levels(expected), 200u) << s.name;
        for (const EightBitOutput &o : kOutputs) {
            const std::string out = dir.file(o.file);
            ASSERT_EQ(o.run(cmp.c_str(), out.c_str()), IMG_OK) << s.name << " " << o.name;
            Rgb got;
            ASSERT_TRUE(kvtest::ReadOurs(out, &got)) << s.name << " " << o.name;
            EXPECT_EQ(kvtest::MaxDifference(expected, got), 0) << s.name << " " << o.name;
        }
        const std::string bmp4 = dir.file("o4.bmp");
        ASSERT_EQ(DecompressToBmp(cmp.c_str(), bmp4.c_str(), 4), IMG_OK) << s.name;
        Rgb got;
        ASSERT_TRUE(kvtest::ReadOurs(bmp4, &got)) << s.name;
        Rgb top = expected;
        for (uint8_t &v : top.pixels)
            v = uint8_t(v & 0xF0);
        EXPECT_EQ(kvtest::MaxDifference(top, got), 0) << s.name << " 4-bit bmp";
        // The 8-bit image for the screen holds the same levels with the grey ramp.
        ImageDesc shown;
        ASSERT_EQ(DecompressToImage(cmp.c_str(), &shown, 1), IMG_OK) << s.name;
        EXPECT_EQ(shown.bitsPerPixel, 8) << s.name;
        EXPECT_EQ(kvtest::MaxDifference(expected, kvtest::ImageToRgb(&shown)), 0) << s.name;
        ImageFree(&shown);
    }
    ImageFree(&img);
}

// SOF0's component count of a JFIF file (0 when there is none).
int SofComponents(const std::vector<uint8_t> &b) {
    for (size_t i = 2; i + 9 < b.size();) {
        if (b[i] != 0xFF)
            return 0;
        const int marker = b[i + 1];
        const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
        if (marker == 0xC0)
            return b[i + 9];
        i += 2 + length;
    }
    return 0;
}

// Grey files of every source type, and grey images in memory, are coded with one component
// (JFIF, K_JFIF, KIVO) and decode back to their levels; JTIF keeps three. A colour-mapped file
// whose palette is not the grey ramp stays colour.
TEST(GreySources, EverySourceTypeIsCodedWithOneComponent) {
    kvtest::TempDir dir;
    const Rgb pic = GreyRamp(200, 120);
    ImageDesc grey;
    ASSERT_TRUE(kvtest::MakeImage(pic, 8, &grey, true));
    grey.flags &= ~IMG_GRAY; // only the TIFF reader sets the flag; the palette says grey
    using Writer = std::function<int(const char *, const ImageDesc *)>;
    using Entry = int (*)(const char *, const char *, int, int, int);
    struct Source {
        const char *name, *file;
        Writer write;
        Entry compress;
    };
    const Source sources[] = {
        {"tga", "s.tga", [](auto n, auto i) { return WriteTgaFile(n, i, 8); }, CompressTga},
        {"bmp", "s.bmp", [](auto n, auto i) { return WriteBmpFile(n, i, 8, 1); }, CompressBmp},
        {"pcx", "s.pcx", [](auto n, auto i) { return WritePcxFile(n, i, 8); }, CompressPcx},
        {"gif", "s.gif", [](auto n, auto i) { return WriteGifFile(n, i, 8); }, CompressGif},
        {"tiff", "s.tif", [](auto n, auto i) { return WriteTiffFile(n, i, 8); }, CompressTif},
    };
    for (const Source &s : sources) {
        const std::string src = dir.file(s.file), cmp = dir.file("g.jpg"), out = dir.file("o.tga");
        ASSERT_GT(s.write(src.c_str(), &grey), 0) << s.name;
        for (const int type : {COMP_JFIF, COMP_K_JFIF, COMP_JTIF}) {
            ASSERT_EQ(s.compress(src.c_str(), cmp.c_str(), type, 10, 0), IMG_OK) << s.name;
            if (type != COMP_JTIF) {
                EXPECT_EQ(SofComponents(kvtest::ReadFileBytes(cmp)), 1) << s.name << " " << type;
            }
            ASSERT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_OK) << s.name;
            Rgb got;
            ASSERT_TRUE(kvtest::ReadOurs(out, &got)) << s.name;
            EXPECT_LE(kvtest::MaxDifference(pic, got), 24) << s.name << " " << type;
            EXPECT_GT(kvtest::Psnr(pic, got), 38) << s.name << " " << type;
        }
        const std::string kvo = dir.file("g.kvo");
        ASSERT_EQ(s.compress(src.c_str(), kvo.c_str(), COMP_KIVO, 10, 1), IMG_OK) << s.name;
        kvtest::KivoFields k;
        ASSERT_TRUE(kvtest::ReadKivoFields(kvo, &k)) << s.name;
        EXPECT_EQ(k.flags & 0x40, 0x40) << s.name << ": one component";
        EXPECT_EQ(k.mapType, 0) << s.name << ": no palette";
    }
    // An image in memory with the ramp (a window's decoded grey picture) is grey too.
    const std::string mem = dir.file("m.jpg");
    ASSERT_EQ(CompressImage(&grey, mem.c_str(), COMP_JFIF, 10, 0), IMG_OK);
    EXPECT_EQ(SofComponents(kvtest::ReadFileBytes(mem)), 1);
    // The same file with one palette entry off the ramp is a colour picture.
    grey.palette[7].red = 9;
    const std::string src = dir.file("c.tga"), cmp = dir.file("c.jpg");
    ASSERT_GT(WriteTgaFile(src.c_str(), &grey, 8), 0);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_JFIF, 10, 0), IMG_OK);
    EXPECT_EQ(SofComponents(kvtest::ReadFileBytes(cmp)), 3);
    ImageFree(&grey);
}

// Grey levels reach the encoder one byte a pixel (an 8-bit image over the grey ramp, in memory
// or read from an 8-bit TGA file) and give byte for byte the stream of the same picture as
// 24-bit grey pixels (an image flagged grey, whose rows reach it as three equal channels), for
// every one-component type, halved rows and an odd size, on one thread and with threads (the
// streams from the file are pinned by the checksums of their 3-byte coding).
TEST(GreySources, ThreadsCodeOneByteLevelsAsTheirThreeByteRows) {
    kvtest::TempDir dir;
    Rgb pic = kvtest::TestPicture(1001, 777, 3);
    for (size_t i = 0; i < pic.pixels.size(); i += 3)
        pic.pixels[i + 1] = pic.pixels[i + 2] = pic.pixels[i];
    ImageDesc levels, wide;
    ASSERT_TRUE(kvtest::MakeImage(pic, 8, &levels, true));
    ASSERT_TRUE(kvtest::MakeImage(pic, 24, &wide));
    wide.flags |= IMG_GRAY;
    const std::string tga = dir.file("s.tga");
    ASSERT_GT(WriteTgaFile(tga.c_str(), &levels, 8), 0);
    struct Stream {
        const char *name;
        int type, qFactor;
        uint64_t fileSum; // checksum of the stream coded from the TGA file
    };
    const Stream streams[] = {
        {"jfif", COMP_JFIF, 30, 0xf67beb44f1349293},
        {"k_jfif", COMP_K_JFIF, 60, 0x1cad61c413a91354},
        {"kivo", COMP_KIVO, 20, 0xac32fc0c403b3b7f},
        {"kivo halved", COMP_KIVO, 150, 0xae8c6e4f7d3de8e1},
    };
    for (const Stream &s : streams)
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::string(s.name) + " threads " + std::to_string(threads));
            const std::string a = dir.file("a.cmp"), b = dir.file("b.cmp"), c = dir.file("c.cmp");
            ASSERT_EQ(CompressImage(&wide, a.c_str(), s.type, s.qFactor, 0), IMG_OK);
            codec::SetCodecThreads(threads);
            const int rb = CompressImage(&levels, b.c_str(), s.type, s.qFactor, 0);
            const int rc = CompressTga(tga.c_str(), c.c_str(), s.type, s.qFactor, 0);
            codec::SetCodecThreads(1);
            ASSERT_EQ(rb, IMG_OK);
            ASSERT_EQ(rc, IMG_OK);
            const std::vector<uint8_t> want = kvtest::ReadFileBytes(a);
            EXPECT_TRUE(kvtest::ReadFileBytes(b) == want);
            // From the file (8 bits: a coarser QFactor), the stream as the 3-byte rows gave it.
            const uint64_t sum = kvtest::Checksum(kvtest::ReadFileBytes(c));
            EXPECT_EQ(sum, s.fileSum) << std::hex << "0x" << sum;
        }
    ImageFree(&levels);
    ImageFree(&wide);
}

} // namespace
