// The compress driver: halving and which rows it codes, grey coding, Q adjustment, refused
// depths, Escape, the band buffers.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "compress/compress.h"
#include "compress_fixtures.h"
#include "formats/source_adaptors.h"
#include "host/hooks.h"
#include "host/memory.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

// A picture of horizontal stripes: even rows (counted from the bottom) black, odd rows white.
Rgb Stripes(int width, int height) {
    Rgb pic;
    pic.width = width;
    pic.height = height;
    pic.pixels.assign(size_t(width) * height * 3, 0);
    for (int y = 0; y < height; ++y) {
        const bool odd = (height - 1 - y) % 2 == 1;
        if (odd)
            std::memset(pic.at(0, y), 255, size_t(width) * 3);
    }
    return pic;
}

// Mean of all channels of a picture.
double Mean(const Rgb &pic) {
    double sum = 0;
    for (uint8_t v : pic.pixels)
        sum += v;
    return sum / double(pic.pixels.size());
}

TEST(CompressDriver, HalvingOnlyForLargeImagesAndOnTheRightRows) {
    kvtest::TempDir dir;
    struct Case {
        int width, height;
        int codedHeight;  // rows in the KIVO header
        bool halved;      // bit 0x80
        double meanBelow; // the decoded picture's mean is below this (black kept) ...
        double meanAbove; // ... or above this (white kept)
    };
    const Case cases[] = {
        // Rows of 1920 bytes are grouped in blocks; the even rows from the bottom are coded.
        {640, 480, 240, true, 40, -1},
        // Narrow images are never halved: every row is coded, stripes and all.
        {100, 480, 480, false, 160, 100},
        // Rows of 8400 bytes get a block each; the odd rows are coded.
        {2800, 130, 65, true, 256, 215},
    };
    for (const Case &c : cases) {
        const std::string src = dir.file("s.tga"), out = dir.file("s.kvo"),
                          back = dir.file("b.tga");
        kvtest::WriteTgaByHand(src, Stripes(c.width, c.height), 24, false, false);
        ASSERT_EQ(CompressTga(src.c_str(), out.c_str(), COMP_KIVO, -7, 0), IMG_OK) << c.width;
        kvtest::KivoFields k;
        ASSERT_TRUE(kvtest::ReadKivoFields(out, &k));
        EXPECT_EQ(k.height, c.codedHeight) << c.width;
        EXPECT_EQ((k.flags & 0x80) != 0, c.halved) << c.width;
        EXPECT_EQ(k.q, 55) << c.width; // no 8-bit adjustment for a halved job
        ASSERT_EQ(DecompressToTga(out.c_str(), back.c_str(), 2), IMG_OK) << c.width;
        Rgb dec;
        ASSERT_TRUE(kvtest::ReadOurs(back, &dec));
        EXPECT_EQ(dec.height, c.codedHeight * (c.halved ? 2 : 1)) << c.width;
        EXPECT_LT(Mean(dec), c.meanBelow) << c.width;
        EXPECT_GT(Mean(dec), c.meanAbove) << c.width;
    }
}

TEST(CompressDriver, GreySourceIsCodedWithOneComponentAndNoPalette) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(64, 64, 4);
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(pic, 8, &img, true));
    struct Case {
        int type;
        bool oneComponent; // SOF of JFIF streams / bit 0x40 of KIVO files
    };
    for (Case c : {Case{COMP_KIVO, true}, Case{COMP_JFIF, true}, Case{COMP_K_JFIF, true},
                   Case{COMP_JTIF, false}}) {
        const std::string out = dir.file("g.cmp"), back = dir.file("g.tif");
        ASSERT_EQ(CompressImage(&img, out.c_str(), c.type, 40, 1), IMG_OK) << c.type;
        EXPECT_EQ(Job().components, c.oneComponent ? 1 : 3) << c.type;
        if (c.type == COMP_KIVO) {
            kvtest::KivoFields k;
            ASSERT_TRUE(kvtest::ReadKivoFields(out, &k));
            EXPECT_EQ(k.flags & 0x40, 0x40);
            EXPECT_EQ(k.mapType, 0); // palette choice 1, but grey files carry none
        }
        // Decoded to an 8-bit TIFF, a one-component file becomes a grey-ramp image.
        ASSERT_EQ(DecompressToTif(out.c_str(), back.c_str(), 7), IMG_OK) << c.type;
        ImageDesc dec;
        ASSERT_EQ(ReadTiffFile(back.c_str(), &dec, IMG_LOAD, 0, 0, 0), IMG_OK);
        EXPECT_EQ(dec.bitsPerPixel, 8);
        if (c.oneComponent) {
            for (int i = 0; i < 256; i += 51)
                EXPECT_EQ(dec.palette[i].red, i) << c.type;
        }
        Rgb got = kvtest::ImageToRgb(&dec);
        ImageFree(&dec);
        Rgb want = kvtest::ImageToRgb(&img);
        EXPECT_GE(kvtest::Psnr(want, got), 28) << c.type;
    }
    ImageFree(&img);
}

TEST(CompressDriver, QRisesForShallowSourcesUnlessHalvedOrTooHigh) {
    kvtest::TempDir dir;
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(kvtest::TestPicture(32, 32), 8, &img));
    const std::string pcx = dir.file("s.pcx"), out = dir.file("s.cmp");
    ASSERT_EQ(WritePcxFile(pcx.c_str(), &img, 8), IMG_OK);
    ImageFree(&img);
    struct Case {
        int type, qFactor, q;
    };
    for (Case c : {Case{COMP_JFIF, 250, 250}, Case{COMP_JFIF, 246, 254}, Case{COMP_KIVO, 50, 64},
                   Case{COMP_KIVO, 102, 51}}) {
        ASSERT_EQ(CompressPcx(pcx.c_str(), out.c_str(), c.type, c.qFactor, 0), IMG_OK);
        EXPECT_EQ(Job().q, c.q) << c.qFactor;
        const std::vector<uint8_t> b = kvtest::ReadFileBytes(out);
        if (c.type == COMP_KIVO) {
            EXPECT_EQ(b[22] | b[23] << 8, c.q);
            continue;
        }
        // The first luminance entry of the stream's table is 16 x Q / 50.
        for (size_t i = 0; i + 5 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xDB) {
                EXPECT_EQ(b[i + 5], std::min(255, 16 * c.q / 50)) << c.qFactor;
                break;
            }
    }
    // A JFIF QFactor of 0 reaches the codec as 8 for this source; on a deep source Q 0 is
    // refused by the codec's table scaling.
    ASSERT_EQ(CompressPcx(pcx.c_str(), out.c_str(), COMP_JFIF, 0, 0), IMG_OK);
    EXPECT_EQ(Job().q, 8);
    const std::string tga = dir.file("d.tga");
    kvtest::WriteTgaByHand(tga, kvtest::TestPicture(32, 32), 24, false, true);
    EXPECT_EQ(CompressTga(tga.c_str(), out.c_str(), COMP_JFIF, 0, 0), IMG_ERR_QVALUE);
}

TEST(CompressDriver, RefusedSourcesAndDepths) {
    kvtest::TempDir dir;
    const std::string tga = dir.file("s.tga"), out = dir.file("o.cmp"), gif = dir.file("s.gif");
    // A 15-bit TGA file read directly.
    kvtest::WriteTgaByHand(tga, kvtest::TestPicture(16, 16), 16, false, false);
    std::vector<uint8_t> b = kvtest::ReadFileBytes(tga);
    b[16] = 15;
    kvtest::WriteFileBytes(tga, b);
    EXPECT_EQ(CompressTga(tga.c_str(), out.c_str(), COMP_KIVO, 50, 0), IMG_ERR_FORMAT);
    EXPECT_TRUE(host::FileExists(out)); // created before the depth was looked at
    // A GIF file given to the PCX entry point: refused before the output is touched.
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(kvtest::TestPicture(16, 16), 8, &img));
    ASSERT_EQ(WriteGifFile(gif.c_str(), &img, 8), IMG_OK);
    ImageFree(&img);
    const std::string untouched = dir.file("none.cmp");
    EXPECT_EQ(CompressPcx(gif.c_str(), untouched.c_str(), COMP_KIVO, 50, 0), IMG_ERR_FORMAT);
    EXPECT_FALSE(host::FileExists(untouched));
    // An 8-bit TGA file that cannot be read: the reader's code.
    std::vector<uint8_t> bad(18, 0);
    bad[2] = 1; // colour-mapped, but no map and no pixels
    bad[12] = bad[14] = 16;
    bad[16] = 8;
    bad[1] = 1;
    bad[5] = 0xFF;
    bad[7] = 24;
    kvtest::WriteFileBytes(tga, bad);
    EXPECT_EQ(CompressTga(tga.c_str(), out.c_str(), COMP_KIVO, 50, 0), IMG_ERR_READ);
    // Types and QFactors refused by the setup.
    EXPECT_EQ(CompressGif(gif.c_str(), out.c_str(), 7, 50, 0), IMG_ERR_FORMAT);
    EXPECT_EQ(CompressGif(gif.c_str(), out.c_str(), COMP_JFIF, -3, 0), IMG_ERR_QFACTOR);
}

// A source whose pixels end early gives -7, whether the driver reads the TGA rows itself
// (plain or run-length), reads them through direct access, or the file is loaded whole (8-bit
// run-length files, bottom-first run-length files for the top-first types, right-to-left rows);
// an adaptor of another format passes its reader's own code on.
TEST(CompressDriver, TruncatedSourcesGiveTheShortReadCode) {
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(64, 48);
    const std::string out = dir.file("o.cmp");
    struct Case {
        const char *name;
        int bits;
        bool rle;
        bool topDown;
        int type;
        bool mapped = false;      // 8 bits: colour-mapped rather than grey
        bool rightToLeft = false; // descriptor bit 4: rows run from right to left
    } cases[] = {
        {"plain KIVO", 24, false, false, COMP_KIVO},
        {"run-length KIVO", 24, true, false, COMP_KIVO},
        {"plain JFIF", 24, false, true, COMP_JFIF},
        {"run-length JFIF", 24, true, true, COMP_JFIF},
        {"run-length K_JTIF", 24, true, true, COMP_K_JTIF},
        {"plain JFIF, bottom row first", 24, false, false, COMP_JFIF},
        {"plain JTIF, bottom row first", 24, false, false, COMP_JTIF},
        {"plain K_JFIF, bottom row first", 24, false, false, COMP_K_JFIF},
        {"plain 16-bit JFIF, bottom row first", 16, false, false, COMP_JFIF},
        {"run-length JFIF, bottom row first", 24, true, false, COMP_JFIF},
        {"plain JFIF, right to left", 24, false, true, COMP_JFIF, false, true},
        {"run-length KIVO, right to left", 32, true, false, COMP_KIVO, false, true},
        // 8-bit files: plain ones are read through direct access, run-length ones loaded.
        {"plain grey KIVO", 8, false, false, COMP_KIVO},
        {"plain grey JFIF", 8, false, true, COMP_JFIF},
        {"plain grey JFIF, bottom row first", 8, false, false, COMP_JFIF},
        {"run-length grey KIVO", 8, true, false, COMP_KIVO},
        {"run-length grey JFIF", 8, true, true, COMP_JFIF},
        {"run-length grey JTIF, bottom row first", 8, true, false, COMP_JTIF},
        {"plain colour-mapped KIVO", 8, false, false, COMP_KIVO, true},
        {"plain colour-mapped JFIF", 8, false, true, COMP_JFIF, true},
        {"run-length colour-mapped KIVO", 8, true, false, COMP_KIVO, true},
        {"run-length colour-mapped JFIF", 8, true, true, COMP_JFIF, true},
        {"run-length colour-mapped K_JFIF, bottom row first", 8, true, false, COMP_K_JFIF, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tga = dir.file("cut.tga");
        kvtest::WriteTgaByHand(tga, pic, c.bits, c.rle, c.topDown, c.mapped);
        std::vector<uint8_t> b = kvtest::ReadFileBytes(tga);
        if (c.rightToLeft)
            b[17] |= 0x10;
        // The whole file codes; cut in its pixels, it gives the short-read code.
        kvtest::WriteFileBytes(tga, b);
        EXPECT_EQ(CompressTga(tga.c_str(), out.c_str(), c.type, 50, 0), IMG_OK);
        const size_t pixelStart = 18 + (c.mapped ? 768 : 0);
        b.resize(pixelStart + (b.size() - pixelStart) / 2);
        kvtest::WriteFileBytes(tga, b);
        EXPECT_EQ(CompressTga(tga.c_str(), out.c_str(), c.type, 50, 0), IMG_ERR_READ);
        EXPECT_EQ(host::MemoryInUse(), 0u);
    }
    // Through the PCX adaptor: the reader's code, not "nothing done".
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(pic, 8, &img));
    const std::string pcx = dir.file("cut.pcx");
    ASSERT_EQ(WritePcxFile(pcx.c_str(), &img, 8), IMG_OK);
    ImageFree(&img);
    std::vector<uint8_t> b = kvtest::ReadFileBytes(pcx);
    b.resize(128 + (b.size() - 128) / 3);
    kvtest::WriteFileBytes(pcx, b);
    ImageDesc probe;
    const int readerRc = ReadPcxFile(pcx.c_str(), &probe, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
    ImageFree(&probe);
    ASSERT_LT(readerRc, 0);
    EXPECT_EQ(CompressPcx(pcx.c_str(), out.c_str(), COMP_JFIF, 50, 0), readerRc);
}

TEST(CompressDriver, EscapeEndsTheJobWithPartialOutputAndFreesTheSource) {
    kvtest::TempDir dir;
    const std::string pcx = dir.file("s.pcx"), out = dir.file("o.kvo");
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(kvtest::TestPicture(600, 400), 24, &img));
    ASSERT_EQ(WritePcxFile(pcx.c_str(), &img, 8), IMG_OK);
    ImageFree(&img);
    const uint64_t before = host::MemoryInUse();
    const int blocksBefore = BlockCount();
    kvtest::EscapeCountdown() = 2;
    host::SetEscapePoll(kvtest::EscapeAfterCountdown);
    const int rc = CompressPcx(pcx.c_str(), out.c_str(), COMP_KIVO, 30, 0);
    host::SetEscapePoll(nullptr);
    EXPECT_EQ(rc, IMG_ERR_CANCELLED);
    EXPECT_GE(host::FileSizeOf(out), 24); // the header and what was coded before Escape
    EXPECT_EQ(SourceImage().image.memoryBlock, nullptr);
    EXPECT_EQ(host::MemoryInUse(), before);
    EXPECT_EQ(BlockCount(), blocksBefore);
    EXPECT_EQ(CodecState(), CODEC_IDLE);
    // The next job runs normally.
    EXPECT_EQ(CompressPcx(pcx.c_str(), out.c_str(), COMP_KIVO, 30, 0), IMG_OK);
}

TEST(RowBands, GroupingByRowSize) {
    struct Case {
        int bits, width, height;
        uint64_t budget;
        int perRow, rowsPerBlock, groups;
    };
    const Case cases[] = {
        {24, 2720, 40, 1 << 20, 0, 8, 5}, // 8160-byte rows: exactly 8 to a block
        {8, 8161, 40, 1 << 20, 1, 8, 5},  // one byte more: a block per row
        {24, 640, 40, 1 << 20, 0, 34, 2}, // 65280 / 1920 rows per block
        {24, 640, 16, 1 << 20, 0, 16, 1}, // no more rows per block than the band has
        {24, 100, 40, 30000, 0, 40, 1},   // a small budget bounds the block
        {24, 100, 40, 12000, 0, 40, 1},   // 12000 / 300 = 40
        {24, 100, 40, 6000, 0, 20, 2},    // 6000 / 300 = 20
        {32, 1000, 9, 1 << 20, 0, 9, 1},  // 4000-byte rows: the whole band of 9 in one block
        {24, 3000, 9, 1 << 20, 1, 8, 2},  // 9000-byte rows in bands of 9: groups of 8 and 1
    };
    for (const Case &c : cases) {
        RowBands b;
        ASSERT_EQ(RowBandAlloc(&b, c.bits, c.width, c.height, c.budget), IMG_OK);
        EXPECT_EQ(b.perRow, c.perRow) << c.width;
        EXPECT_EQ(Job().rowPerBlock, c.perRow) << c.width;
        EXPECT_EQ(b.rowsPerBlock, c.rowsPerBlock) << c.width;
        EXPECT_EQ(b.groups, c.groups) << c.width;
        const int64_t rowBytes = int64_t(c.bits / 8) * c.width;
        for (int i = 0; i < c.height; ++i) {
            ASSERT_NE(b.rows[i], nullptr);
            std::memset(b.rows[i], 0xAB, size_t(rowBytes)); // every row is writable in full
            if (!c.perRow && i % b.rowsPerBlock != 0) {
                EXPECT_EQ(b.rows[i] - b.rows[i - 1], rowBytes);
            }
        }
        RowBandFree(&b);
        EXPECT_EQ(BlockCount(), 0) << c.width;
    }
    // Refused memory: nothing stays taken.
    host::SetMemoryLimit(host::MemoryInUse() + 100000);
    RowBands b;
    EXPECT_EQ(RowBandAlloc(&b, 24, 2000, 64, 1 << 20), IMG_ERR_MEMORY);
    host::SetMemoryLimit(0);
    EXPECT_EQ(BlockCount(), 0);
    EXPECT_EQ(b.rows, nullptr);
}

} // namespace
