// The decompress driver and the decompress entry points: row doubling, destinations, palettes,
// row order of foreign and own JFIF files, refusals and Escape.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/codec.h"
#include "compress/compress.h"
#include "compress_fixtures.h"
#include "formats/file_info.h"
#include "host/hooks.h"
#include "host/memory.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

// The rows of a 24-bit TGA file in file order (bottom row first unless the descriptor says).
struct TgaRows {
    int width = 0, height = 0;
    uint8_t descriptor = 0;
    std::vector<uint8_t> data;
    const uint8_t *row(int r) const { return data.data() + size_t(r) * width * 3; }
};
TgaRows ReadTga24(const std::string &path) {
    TgaRows t;
    std::vector<uint8_t> b = kvtest::ReadFileBytes(path);
    if (b.size() < 18 || b[16] != 24)
        return t;
    t.width = b[12] | b[13] << 8;
    t.height = b[14] | b[15] << 8;
    t.descriptor = b[17];
    t.data.assign(b.begin() + 18, b.end());
    return t;
}

// What each odd output row of a doubled file is: a blend of its neighbours, a repeat of the row
// above it in file order, or neither. Pairs whose neighbours are equal count as neither.
enum Pair { BLEND, REPEAT, OTHER };
std::vector<Pair> ClassifyPairs(const TgaRows &t) {
    std::vector<Pair> out;
    const size_t n = size_t(t.width) * 3;
    std::vector<uint8_t> avg(n);
    for (int i = 0; 2 * i + 1 < t.height; ++i) {
        const uint8_t *even = t.row(2 * i), *odd = t.row(2 * i + 1);
        const bool repeat = std::memcmp(even, odd, n) == 0;
        bool blend = false;
        if (2 * i + 2 < t.height) {
            AverageRows(even, t.row(2 * i + 2), avg.data(), t.width, 3);
            blend = std::memcmp(avg.data(), odd, n) == 0;
        }
        out.push_back(repeat == blend ? OTHER : repeat ? REPEAT : BLEND);
    }
    return out;
}

// A picture whose rows all differ from their neighbours.
Rgb RowRamp(int width, int height) {
    Rgb pic = kvtest::TestPicture(width, height, 7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pic.at(x, y)[1] = uint8_t((y * 5 + x) & 0xFF);
    return pic;
}

// A flat picture of one colour (or grey level).
Rgb Flat(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Rgb pic;
    pic.width = width;
    pic.height = height;
    pic.pixels.resize(size_t(width) * height * 3);
    for (size_t i = 0; i < pic.pixels.size(); i += 3) {
        pic.pixels[i] = r;
        pic.pixels[i + 1] = g;
        pic.pixels[i + 2] = b;
    }
    return pic;
}

TEST(RowDoubling, BlockLayoutRepeatsTheLastRowOfEveryChunkOfTen) {
    kvtest::TempDir dir;
    const std::string src = dir.file("s.tga"), out = dir.file("s.kvo"), back = dir.file("b.tga");
    kvtest::WriteTgaByHand(src, RowRamp(640, 480), 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), out.c_str(), COMP_KIVO, 120, 0), IMG_OK);
    ASSERT_EQ(DecompressToTga(out.c_str(), back.c_str(), 2), IMG_OK);
    const TgaRows t = ReadTga24(back);
    ASSERT_EQ(t.height, 480);
    const std::vector<Pair> pairs = ClassifyPairs(t);
    // Rows of 1920 bytes: chunks of 20000 / 1920 = 10 decoded rows, each ending with a repeat.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pairs[i], BLEND) << i;
    EXPECT_EQ(pairs[9], REPEAT);
    int lastRepeat = -1, repeats = 0;
    for (int i = 0; i < int(pairs.size()); ++i) {
        EXPECT_NE(pairs[i], OTHER) << i;
        if (pairs[i] == REPEAT) {
            EXPECT_LE(i - lastRepeat, 10) << i;
            lastRepeat = i;
            ++repeats;
        }
    }
    EXPECT_EQ(pairs.back(), REPEAT);
    EXPECT_GE(repeats, 24);
}

TEST(RowDoubling, OneRowPerBlockBlendsAcrossGroupsAndRepeatsOnlyTheLastRow) {
    kvtest::TempDir dir;
    const std::string src = dir.file("s.tga"), out = dir.file("s.kvo"), back = dir.file("b.tga");
    kvtest::WriteTgaByHand(src, RowRamp(2800, 150), 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), out.c_str(), COMP_KIVO, -9, 0), IMG_OK);
    ASSERT_EQ(DecompressToTga(out.c_str(), back.c_str(), 2), IMG_OK);
    EXPECT_EQ(Job().rowPerBlock, 1);
    const TgaRows t = ReadTga24(back);
    ASSERT_EQ(t.height, 150);
    const std::vector<Pair> pairs = ClassifyPairs(t);
    for (int i = 0; i + 1 < int(pairs.size()); ++i)
        EXPECT_EQ(pairs[i], BLEND) << i;
    EXPECT_EQ(pairs.back(), REPEAT);
}

// A halved odd height keeps its last row, in both layouts of the band rows (640-pixel rows are
// grouped in blocks; 3000-pixel rows have a block each).
TEST(RowDoubling, OddHeightKeepsItsLastRow) {
    kvtest::TempDir dir;
    for (const int width : {640, 3000}) {
        const int height = width == 640 ? 481 : 129;
        Rgb pic = Flat(width, height, 60, 60, 60);
        for (int x = 0; x < width; ++x)
            std::memset(pic.at(x, height - 1), 220, 3); // a light last row
        const std::string src = dir.file("s.tga"), cmp = dir.file("s.kvo"), out = dir.file("o.tga");
        kvtest::WriteTgaByHand(src, pic, 24, false, true);
        ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, -9, 0), IMG_OK);
        ASSERT_NE(kvtest::ReadFileBytes(cmp)[6] & 0x80, 0) << "the preset halves the rows";
        ImageFileInfo info;
        ASSERT_EQ(GetImageFileInfo(cmp.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.height, height);
        ASSERT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_OK) << width;
        Rgb got;
        ASSERT_TRUE(kvtest::ReadOurs(out, &got));
        ASSERT_EQ(got.width, width);
        ASSERT_EQ(got.height, height);
        EXPECT_GE(got.at(width / 2, height - 1)[1], 180) << width;
        EXPECT_LE(got.at(width / 2, height / 2)[1], 80) << width;
    }
}

// A hostile halved file whose doubled height passes 65535 rows cannot be described by any
// output header (a coded height of 32768 would be written as a height of 0): refused.
TEST(RowDoubling, DoubledHeightBeyondSixteenBitsIsRefused) {
    kvtest::TempDir dir;
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.kvo"), back = dir.file("b.tga");
    kvtest::WriteTgaByHand(src, RowRamp(128, 128), 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, -9, 0), IMG_OK);
    std::vector<uint8_t> bytes = kvtest::ReadFileBytes(cmp);
    ASSERT_NE(bytes[6] & 0x80, 0) << "the preset halves the rows";
    for (const int coded : {32767, 32768, 40000}) {
        bytes[16] = 1; // width 1, so that the claimed picture is small enough to be plausible
        bytes[17] = 0;
        bytes[18] = uint8_t(coded);
        bytes[19] = uint8_t(coded >> 8);
        kvtest::WriteFileBytes(cmp, bytes);
        const int rc = DecompressToTga(cmp.c_str(), back.c_str(), 2);
        if (coded <= 32767) {
            // Past the header check; the file then holds far fewer rows than it claims.
            EXPECT_EQ(rc, IMG_ERR_READ) << coded;
            EXPECT_EQ(host::FileSizeOf(back), 18 + 2 * coded * 3) << coded;
        } else {
            EXPECT_EQ(rc, IMG_ERR_FORMAT) << coded;
        }
    }
}

TEST(RowDoubling, AverageOfRows) {
    // 2-byte pixels: each 5-bit field separately, top bit 0; wider pixels byte by byte.
    const uint8_t a2[2] = {0xFF, 0xFF}, b2[2] = {0x21, 0x04}; // (31,31,31,1) and (1,1,1,0)
    uint8_t o2[2];
    AverageRows(a2, b2, o2, 1, 2);
    EXPECT_EQ(o2[0] | o2[1] << 8, 16 | 16 << 5 | 16 << 10);
    const uint8_t a4[4] = {0, 255, 7, 200}, b4[4] = {1, 254, 8, 100};
    uint8_t o4[4];
    AverageRows(a4, b4, o4, 1, 4);
    EXPECT_EQ(std::vector<uint8_t>(o4, o4 + 4), (std::vector<uint8_t>{0, 254, 7, 150}));
}

TEST(DecompressTargets, TgaDepthsAndCodes) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(50, 30, 2);
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.jpg"), out = dir.file("o.tga");
    kvtest::WriteTgaByHand(src, pic, 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_JFIF, 20, 0), IMG_OK);
    struct Case {
        int code, rc, depth;
        double psnr;
    };
    for (Case c : {Case{0, IMG_OK, 8, 20}, Case{1, IMG_OK, 16, 28}, Case{2, IMG_OK, 24, 30},
                   Case{3, IMG_OK, 32, 30}, Case{4, IMG_ERR_OUTFORMAT, 0, 0}}) {
        EXPECT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), c.code), c.rc) << c.code;
        if (c.rc != IMG_OK)
            continue;
        EXPECT_EQ(kvtest::ReadFileBytes(out)[16], c.depth) << c.code;
        Rgb got;
        ASSERT_TRUE(kvtest::ReadOurs(out, &got));
        EXPECT_GE(kvtest::Psnr(pic, got), c.psnr) << c.code;
    }
}

TEST(DecompressTargets, BmpCodesAndLayouts) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(40, 24, 5);
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.kvo"), out = dir.file("o.bmp");
    kvtest::WriteTgaByHand(src, pic, 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, 10, 0), IMG_OK);
    struct Case {
        int code, rc, headerSize, bits;
        double psnr;
    };
    for (Case c :
         {Case{4, IMG_OK, 40, 4, 10}, Case{5, IMG_OK, 40, 8, 20}, Case{24, IMG_OK, 40, 24, 28},
          Case{104, IMG_OK, 12, 4, 10}, Case{108, IMG_OK, 12, 8, 20}, Case{124, IMG_OK, 12, 24, 28},
          Case{6, IMG_ERR_OUTFORMAT, 0, 0, 0}, Case{8, IMG_ERR_OUTFORMAT, 0, 0, 0}}) {
        std::filesystem::remove(out);
        EXPECT_EQ(DecompressToBmp(cmp.c_str(), out.c_str(), c.code), c.rc) << c.code;
        if (c.rc != IMG_OK) {
            EXPECT_FALSE(host::FileExists(out)) << c.code;
            continue;
        }
        const std::vector<uint8_t> b = kvtest::ReadFileBytes(out);
        ASSERT_GT(b.size(), 30u);
        EXPECT_EQ(b[14], c.headerSize) << c.code;
        EXPECT_EQ(c.headerSize == 12 ? b[24] : b[28], c.bits) << c.code;
        Rgb got;
        ASSERT_TRUE(kvtest::ReadOurs(out, &got)) << c.code;
        EXPECT_GE(kvtest::Psnr(pic, got), c.psnr) << c.code;
    }
}

TEST(DecompressTargets, GreyKivoToTiffAtBothDepths) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(48, 32, 6);
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(pic, 8, &img, true));
    const std::string cmp = dir.file("g.kvo"), tif = dir.file("g.tif");
    ASSERT_EQ(CompressImage(&img, cmp.c_str(), COMP_KIVO, 10, 0), IMG_OK);
    const Rgb grey = kvtest::ImageToRgb(&img);
    ImageFree(&img);
    // 24 bits: through the streaming writer, grey rows in three equal channels.
    ASSERT_EQ(DecompressToTif(cmp.c_str(), tif.c_str(), 8), IMG_OK);
    ImageDesc d;
    ASSERT_EQ(ReadTiffFile(tif.c_str(), &d, IMG_LOAD, 0, 0, 0), IMG_OK);
    EXPECT_EQ(d.bitsPerPixel, 24);
    Rgb got = kvtest::ImageToRgb(&d);
    ImageFree(&d);
    for (size_t i = 0; i < got.pixels.size(); i += 3) {
        ASSERT_EQ(got.pixels[i], got.pixels[i + 1]);
        ASSERT_EQ(got.pixels[i], got.pixels[i + 2]);
    }
    EXPECT_GE(kvtest::Psnr(grey, got), 30);
    // 8 bits: an 8-bit image with the grey ramp.
    ASSERT_EQ(DecompressToTif(cmp.c_str(), tif.c_str(), 7), IMG_OK);
    ASSERT_EQ(ReadTiffFile(tif.c_str(), &d, IMG_LOAD, 0, 0, 0), IMG_OK);
    EXPECT_EQ(d.bitsPerPixel, 8);
    EXPECT_EQ(d.palette[200].red, 200);
    EXPECT_EQ(d.palette[200].blue, 200);
    got = kvtest::ImageToRgb(&d);
    ImageFree(&d);
    EXPECT_GE(kvtest::Psnr(grey, got), 30);
    EXPECT_EQ(DecompressToTif(cmp.c_str(), tif.c_str(), 9), IMG_ERR_OUTFORMAT);
}

TEST(DecompressTargets, KivoPaletteIsKeptOrIgnored) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(64, 40, 8);
    const std::string src = dir.file("s.tga"), cmp = dir.file("p.kvo"), out = dir.file("o.tga"),
                      pcx = dir.file("o.pcx");
    kvtest::WriteTgaByHand(src, pic, 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, 10, 1), IMG_OK);
    const std::vector<uint8_t> file = kvtest::ReadFileBytes(cmp);
    ASSERT_EQ(file[5], 1);
    ASSERT_EQ(file[6] & 0x0F, 1);
    const uint8_t *stored = file.data() + 24;
    // An 8-bit TGA file with exactly the stored palette.
    ASSERT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 0), IMG_OK);
    ImageDesc d;
    ASSERT_EQ(ReadTgaFile(out.c_str(), &d, IMG_LOAD, 0, 0, 0), IMG_OK);
    ASSERT_EQ(d.bitsPerPixel, 8);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(d.palette[i].red, stored[3 * i]) << i;
        ASSERT_EQ(d.palette[i].green, stored[3 * i + 1]) << i;
        ASSERT_EQ(d.palette[i].blue, stored[3 * i + 2]) << i;
    }
    Rgb got = kvtest::ImageToRgb(&d);
    ImageFree(&d);
    EXPECT_GE(kvtest::Psnr(pic, got), 22);
    // PCX keeps the palette too.
    ASSERT_EQ(DecompressToPcx(cmp.c_str(), pcx.c_str(), 9), IMG_OK);
    ASSERT_EQ(ReadPcxFile(pcx.c_str(), &d, IMG_LOAD, 0, 0, 0), IMG_OK);
    EXPECT_EQ(d.palette[17].green, stored[3 * 17 + 1]);
    ImageFree(&d);
    EXPECT_EQ(DecompressToPcx(cmp.c_str(), pcx.c_str(), 10), IMG_ERR_OUTFORMAT);
    // For the screen in full colour the palette is ignored.
    ImageDesc screen;
    ASSERT_EQ(DecompressToImage(cmp.c_str(), &screen, 3), IMG_OK);
    EXPECT_EQ(screen.bitsPerPixel, 24);
    got = kvtest::ImageToRgb(&screen);
    ImageFree(&screen);
    EXPECT_GE(kvtest::Psnr(pic, got), 30);
    // 8 bits for the screen: the stored palette.
    ASSERT_EQ(DecompressToImage(cmp.c_str(), &screen, 1), IMG_OK);
    EXPECT_EQ(screen.bitsPerPixel, 8);
    EXPECT_EQ(screen.palette[3].red, stored[9]);
    ImageFree(&screen);
    EXPECT_EQ(DecompressToImage(cmp.c_str(), &screen, 2), IMG_ERR_DISPLAYCODE);
}

TEST(DecompressTargets, JfifToEightBitsIsReduced) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(64, 40, 9);
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.jpg"), out = dir.file("o.gif");
    kvtest::WriteTgaByHand(src, pic, 24, false, true);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_K_JFIF, 20, 0), IMG_OK);
    ASSERT_EQ(DecompressToGif(cmp.c_str(), out.c_str(), 10), IMG_OK);
    Rgb got;
    ASSERT_TRUE(kvtest::ReadOurs(out, &got));
    EXPECT_GE(kvtest::Psnr(pic, got), 22);
    ImageDesc screen;
    ASSERT_EQ(DecompressToImage(cmp.c_str(), &screen, 1), IMG_OK);
    EXPECT_EQ(screen.bitsPerPixel, 8);
    got = kvtest::ImageToRgb(&screen);
    ImageFree(&screen);
    EXPECT_GE(kvtest::Psnr(pic, got), 22);
}

TEST(JfifRowOrder, OwnBottomUpMarkFlipsForeignFilesAreTopDown) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(32, 24, 3);
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.jpg"), out = dir.file("o.tga");
    kvtest::WriteTgaByHand(src, pic, 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_JFIF, 20, 0), IMG_OK);
    std::vector<uint8_t> b = kvtest::ReadFileBytes(cmp);
    ASSERT_EQ(std::string(b.begin() + 24, b.begin() + 52), "KIVO Image Compression V1.01");
    ASSERT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_OK);
    EXPECT_EQ(ReadTga24(out).descriptor, 0x20);
    Rgb upright;
    ASSERT_TRUE(kvtest::ReadOurs(out, &upright));
    EXPECT_GE(kvtest::Psnr(pic, upright), 30);
    // The same stream marked bottom-up: the rows are taken the other way round.
    b[51] = '0';
    kvtest::WriteFileBytes(cmp, b);
    ASSERT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_OK);
    EXPECT_EQ(ReadTga24(out).descriptor, 0);
    Rgb flipped;
    ASSERT_TRUE(kvtest::ReadOurs(out, &flipped));
    Rgb mirrored = upright;
    for (int y = 0; y < pic.height; ++y)
        std::memcpy(mirrored.at(0, y), upright.at(0, pic.height - 1 - y), size_t(pic.width) * 3);
    EXPECT_EQ(flipped.pixels, mirrored.pixels);
    // A comment of another program (same length, other text) means top-down.
    b[40] = 'X';
    kvtest::WriteFileBytes(cmp, b);
    ASSERT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_OK);
    EXPECT_EQ(ReadTga24(out).descriptor, 0x20);
}

TEST(DecompressDriver, RefusalsAndBadHeaders) {
    kvtest::TempDir dir;
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.kvo"), out = dir.file("o.tga");
    kvtest::WriteTgaByHand(src, kvtest::TestPicture(16, 16), 24, false, false);
    EXPECT_EQ(DecompressToTga(src.c_str(), out.c_str(), 2), IMG_ERR_FORMAT);
    EXPECT_EQ(DecompressToTga(dir.file("missing").c_str(), out.c_str(), 2), IMG_ERR_FORMAT);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, 10, 0), IMG_OK);
    std::vector<uint8_t> b = kvtest::ReadFileBytes(cmp);
    b[22] = 0; // Q 0
    b[23] = 0;
    kvtest::WriteFileBytes(cmp, b);
    EXPECT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_ERR_QVALUE);
    // A header claiming a picture far beyond what the file can hold is refused at once.
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, 10, 0), IMG_OK);
    std::vector<uint8_t> huge = kvtest::ReadFileBytes(cmp);
    huge[16] = huge[17] = huge[18] = huge[19] = 0xF0; // 61680 x 61680
    kvtest::WriteFileBytes(cmp, huge);
    EXPECT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_ERR_FORMAT);
    EXPECT_LE(host::FileSizeOf(out), 18);
    // A header cut short ends with a short read; the image is not made.
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, 10, 0), IMG_OK);
    b = kvtest::ReadFileBytes(cmp);
    b.resize(20);
    kvtest::WriteFileBytes(cmp, b);
    ImageDesc img;
    EXPECT_EQ(DecompressToImage(cmp.c_str(), &img, 3), IMG_ERR_READ);
    EXPECT_EQ(img.memoryBlock, nullptr);
    // Coded data cut short decodes what is there, the rest of the picture black, and fails.
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, 10, 0), IMG_OK);
    b = kvtest::ReadFileBytes(cmp);
    b.resize(24 + (b.size() - 24) / 2); // half the coded bytes after the 24 of the header
    kvtest::WriteFileBytes(cmp, b);
    EXPECT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_ERR_READ);
    const std::vector<uint8_t> tga = kvtest::ReadFileBytes(out);
    ASSERT_EQ(tga.size(), size_t(18 + 16 * 16 * 3));
    // Rows go out in coded order: the first row decodes, the unreached second half is black.
    EXPECT_NE(std::count(tga.begin() + 18, tga.begin() + 18 + 16 * 3, 0), 16 * 3);
    EXPECT_EQ(std::count(tga.end() - 16 * 8 * 3, tga.end(), 0), 16 * 8 * 3);
    EXPECT_EQ(CodecState(), CODEC_IDLE);
}

TEST(DecompressDriver, EscapeFreesTheImageBeingFilled) {
    kvtest::TempDir dir;
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.kvo");
    kvtest::WriteTgaByHand(src, kvtest::TestPicture(600, 400), 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, 30, 0), IMG_OK);
    const uint64_t before = host::MemoryInUse();
    ImageDesc img;
    kvtest::EscapeCountdown() = 2;
    host::SetEscapePoll(kvtest::EscapeAfterCountdown);
    const int rc = DecompressToImage(cmp.c_str(), &img, 3);
    host::SetEscapePoll(nullptr);
    EXPECT_EQ(rc, IMG_ERR_CANCELLED);
    EXPECT_EQ(img.memoryBlock, nullptr);
    EXPECT_EQ(host::MemoryInUse(), before);
    EXPECT_EQ(BlockCount(), 0);
}

TEST(DecompressToImage, ScratchOutputIsUniqueAndRemoved) {
    kvtest::TempDir dir, tmp;
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.kvo");
    kvtest::WriteTgaByHand(src, kvtest::TestPicture(40, 20), 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_KIVO, 30, 0), IMG_OK);
    // A file of the old fixed name in the temporary folder is neither used nor removed.
    const std::string old = tmp.file("temp.tmp");
    kvtest::WriteFileBytes(old, {1, 2, 3});
    const char *saved = getenv("TMP");
    const std::string savedValue = saved ? saved : "";
    setenv("TMP", tmp.path().c_str(), 1);
    ImageDesc img;
    const int rc = DecompressToImage(cmp.c_str(), &img, 3);
    if (saved)
        setenv("TMP", savedValue.c_str(), 1);
    else
        unsetenv("TMP");
    ASSERT_EQ(rc, IMG_OK);
    ImageFree(&img);
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(tmp.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
    EXPECT_EQ(kvtest::ReadFileBytes(old), (std::vector<uint8_t>{1, 2, 3}));
}

// Small flat pictures code in fewer than four bytes; they decode like any other.
TEST(DecompressDriver, SmallFlatPicturesDecode) {
    kvtest::TempDir dir;
    struct Case {
        const char *what;
        int type, width, height;
        bool grey;
    };
    for (const Case &c :
         {Case{"KIVO 8x8", COMP_KIVO, 8, 8, false}, Case{"KIVO 16x8", COMP_KIVO, 16, 8, false},
          Case{"grey KIVO 8x8", COMP_KIVO, 8, 8, true},
          Case{"grey JFIF 8x8", COMP_JFIF, 8, 8, true},
          Case{"grey JFIF 16x8", COMP_JFIF, 16, 8, true},
          Case{"JFIF 8x8", COMP_K_JFIF, 8, 8, false}, Case{"JTIF 8x8", COMP_JTIF, 8, 8, false},
          Case{"K_JTIF 16x8", COMP_K_JTIF, 16, 8, false}}) {
        const Rgb pic =
            c.grey ? Flat(c.width, c.height, 90, 90, 90) : Flat(c.width, c.height, 40, 120, 200);
        ImageDesc img;
        ASSERT_TRUE(kvtest::MakeImage(pic, c.grey ? 8 : 24, &img, c.grey));
        const std::string cmp = dir.file("f.cmp"), out = dir.file("f.tga");
        ASSERT_EQ(CompressImage(&img, cmp.c_str(), c.type, 10, 0), IMG_OK) << c.what;
        ImageFree(&img);
        ASSERT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_OK) << c.what;
        Rgb got;
        ASSERT_TRUE(kvtest::ReadOurs(out, &got)) << c.what;
        EXPECT_LE(kvtest::MaxDifference(pic, got), 3) << c.what;
    }
}

TEST(DecompressDriver, SmallFlatFileOfCjpegDecodes) {
    KV_REQUIRE_PROGRAM("cjpeg");
    kvtest::TempDir dir;
    const Rgb pic = Flat(8, 8, 77, 77, 77);
    const std::string ppm = dir.file("f.ppm"), jpg = dir.file("f.jpg"), out = dir.file("f.tga");
    ASSERT_TRUE(kvtest::WritePpm(ppm, pic));
    ASSERT_EQ(kvtest::RunProgram({"cjpeg", "-grayscale", "-outfile", jpg, ppm}), 0);
    ASSERT_EQ(DecompressToTga(jpg.c_str(), out.c_str(), 2), IMG_OK);
    Rgb got;
    ASSERT_TRUE(kvtest::ReadOurs(out, &got));
    EXPECT_LE(kvtest::MaxDifference(pic, got), 3);
}

// A file of each kind cut in its coded data: every row goes out, black past the cut, and the
// result is -7.
TEST(DecompressDriver, CutFilesGiveTheirRowsAndFail) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(64, 48, 4);
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.cmp"), out = dir.file("o.tga");
    kvtest::WriteTgaByHand(src, pic, 24, false, true);
    for (const int type : {COMP_KIVO, COMP_JFIF, COMP_JTIF}) {
        ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), type, 20, 0), IMG_OK) << type;
        std::vector<uint8_t> b = kvtest::ReadFileBytes(cmp);
        b.resize(b.size() - 400); // the coded data of the lower rows (every kind ends with it)
        kvtest::WriteFileBytes(cmp, b);
        EXPECT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_ERR_READ) << type;
        Rgb got;
        ASSERT_TRUE(kvtest::ReadOurs(out, &got)) << type;
        ASSERT_EQ(got.height, 48) << type;
        const uint8_t *last = got.at(63, 47), *first = got.at(0, 0);
        EXPECT_EQ(last[0] | last[1] | last[2], 0) << type << ": the last pixel is black";
        EXPECT_LE(std::abs(first[1] - pic.at(0, 0)[1]), 12) << type << ": the first decodes";
        EXPECT_EQ(CodecState(), CODEC_IDLE);
    }
}

// The row order of a JTIF file without Orientation is top-down, also right after a file that
// was bottom-up.
TEST(DecompressDriver, JtifWithoutOrientationIsTopDownAfterABottomUpFile) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(32, 24, 5);
    const std::string src = dir.file("s.tga"), jpg = dir.file("s.jpg"), tif = dir.file("s.jtf"),
                      out = dir.file("o.tga");
    kvtest::WriteTgaByHand(src, pic, 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), jpg.c_str(), COMP_JFIF, 20, 0), IMG_OK);
    std::vector<uint8_t> b = kvtest::ReadFileBytes(jpg);
    b[51] = '0'; // this system's bottom-up mark
    kvtest::WriteFileBytes(jpg, b);
    ASSERT_EQ(CompressTga(src.c_str(), tif.c_str(), COMP_JTIF, 20, 0), IMG_OK);
    std::vector<uint8_t> t = kvtest::ReadFileBytes(tif);
    const size_t entries = size_t(t[8]) | size_t(t[9]) << 8;
    bool found = false;
    for (size_t e = 0; e < entries; ++e) {
        uint8_t *tag = &t[10 + 12 * e];
        if ((tag[0] | tag[1] << 8) == 274) { // Orientation: becomes an unknown tag
            tag[0] = 0xF0;
            tag[1] = 0xF0;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    kvtest::WriteFileBytes(tif, t);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(DecompressToTga(jpg.c_str(), out.c_str(), 2), IMG_OK);
        EXPECT_EQ(ReadTga24(out).descriptor, 0);
        ASSERT_EQ(DecompressToTga(tif.c_str(), out.c_str(), 2), IMG_OK);
        EXPECT_EQ(ReadTga24(out).descriptor, 0x20) << round;
        Rgb got;
        ASSERT_TRUE(kvtest::ReadOurs(out, &got));
        EXPECT_GE(kvtest::Psnr(pic, got), 28) << round;
    }
}

// Rows of more than 64 KiB (24 bits, wider than 21845 pixels) decode.
TEST(DecompressDriver, PicturesWiderThan64KibRowsDecode) {
    KV_REQUIRE_PROGRAM("cjpeg");
    KV_REQUIRE_PROGRAM("djpeg");
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(22000, 20, 8);
    const std::string ppm = dir.file("w.ppm"), jpg = dir.file("w.jpg"), out = dir.file("w.tga"),
                      ref = dir.file("w.pnm");
    ASSERT_TRUE(kvtest::WritePpm(ppm, pic));
    ASSERT_EQ(kvtest::RunProgram({"cjpeg", "-sample", "2x2", "-outfile", jpg, ppm}), 0);
    ASSERT_EQ(DecompressToTga(jpg.c_str(), out.c_str(), 2), IMG_OK);
    Rgb got, theirs;
    ASSERT_TRUE(kvtest::ReadOurs(out, &got));
    ASSERT_EQ(
        kvtest::RunProgram({"djpeg", "-nosmooth", "-dct", "int", "-pnm", "-outfile", ref, jpg}), 0);
    ASSERT_TRUE(kvtest::ReadPnm(ref, &theirs));
    EXPECT_LE(kvtest::MaxDifference(theirs, got), 3);
}

// JPEG files beyond the baseline are recognised as JFIF of 24 bits and decompress: progressive,
// extended sequential with 16-bit tables (cjpeg below quality 25) in 4:1:1, and CMYK (PIL).
TEST(DecompressDriver, ExtendedJpegFilesAreJfifAndDecompress) {
    KV_REQUIRE_PROGRAM("cjpeg");
    kvtest::TempDir dir;
    const std::string ppm = dir.file("s.ppm"), out = dir.file("o.tga");
    const Rgb pic = kvtest::TestPicture(40, 30, 15);
    ASSERT_TRUE(kvtest::WritePpm(ppm, pic));
    std::vector<std::string> files;
    for (const auto &options : {std::vector<std::string>{"-progressive"},
                                std::vector<std::string>{"-quality", "20", "-sample", "4x1"}}) {
        const std::string jpg = dir.file("f" + std::to_string(files.size()) + ".jpg");
        std::vector<std::string> argv = {"cjpeg"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-outfile", jpg, ppm});
        ASSERT_EQ(kvtest::RunProgram(argv), 0);
        files.push_back(jpg);
    }
    if (const std::string py = kvtest::PythonWithPil(); !py.empty()) {
        files.push_back(dir.file("cmyk.jpg"));
        ASSERT_EQ(kvtest::RunProgram({py, "-c",
                                      "import sys\nfrom PIL import Image\n"
                                      "Image.open(sys.argv[1]).convert('CMYK').save(sys.argv[2])",
                                      ppm, files.back()}),
                  0);
    }
    for (const std::string &f : files) {
        ImageFileInfo info;
        ASSERT_EQ(GetImageFileInfo(f.c_str(), &info), IMG_OK) << f;
        EXPECT_EQ(info.fileType, FILE_JFIF) << f;
        EXPECT_EQ(info.bitsPerPixel, 24) << f;
        ASSERT_EQ(DecompressToTga(f.c_str(), out.c_str(), 2), IMG_OK) << f;
        Rgb got;
        ASSERT_TRUE(kvtest::ReadOurs(out, &got));
        EXPECT_GE(kvtest::Psnr(pic, got), 22) << f; // quality 20 in 4:1:1 is coarse
    }
}

// A file whose 16-bit quantisation tables hold 65535 everywhere (a hostile or damaged file):
// the scaled dequantisation multipliers pass 32 bits and must be taken in 64 (the sanitizer
// builds report the overflowing conversion); the file decodes to a picture of its size.
TEST(DecompressDriver, LargestQuantisationEntriesDecode) {
    KV_REQUIRE_PROGRAM("cjpeg");
    kvtest::TempDir dir;
    const std::string ppm = dir.file("s.ppm"), jpg = dir.file("q.jpg"), out = dir.file("o.tga");
    ASSERT_TRUE(kvtest::WritePpm(ppm, kvtest::TestPicture(48, 32, 9)));
    ASSERT_EQ(
        kvtest::RunProgram({"cjpeg", "-quality", "1", "-sample", "1x1", "-outfile", jpg, ppm}), 0);
    std::vector<uint8_t> b = kvtest::ReadFileBytes(jpg);
    int wide = 0; // 16-bit tables made all 65535
    for (size_t i = 2; i + 4 < b.size() && b[i] == 0xFF && b[i + 1] != 0xDA;) {
        const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
        if (b[i + 1] == 0xDB) // DQT: Pq Tq, then 64 entries of 1 or 2 bytes each
            for (size_t t = i + 4; t < i + 2 + length; t += 1 + 64 * ((b[t] >> 4) + 1))
                if (b[t] >> 4) {
                    std::fill(b.begin() + t + 1, b.begin() + t + 1 + 128, uint8_t(0xFF));
                    ++wide;
                }
        i += 2 + length;
    }
    ASSERT_GT(wide, 0);
    kvtest::WriteFileBytes(jpg, b);
    ASSERT_EQ(DecompressToTga(jpg.c_str(), out.c_str(), 2), IMG_OK);
    Rgb got;
    ASSERT_TRUE(kvtest::ReadOurs(out, &got));
    EXPECT_EQ(got.width, 48);
    EXPECT_EQ(got.height, 32);
}

} // namespace
