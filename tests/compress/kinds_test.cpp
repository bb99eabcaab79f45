// Recognising files by content, and the KIVO header written by a compression.
#include <gtest/gtest.h>

#include "compress/compress.h"
#include "compress_fixtures.h"

namespace {

using namespace kivo;
using Bytes = std::vector<uint8_t>;

// A little-endian 8 x 8 grey TIFF file with `entries` directory entries, the Compression entry
// (value `compression`) at position `at` and private tags filling the places before it.
Bytes TiffWithCompressionAt(int entries, int at, int compression) {
    const int dirBytes = 2 + 12 * entries + 4;
    const int dataAt = 8 + dirBytes;
    Bytes b = {'I', 'I', '*', 0, 8, 0, 0, 0, uint8_t(entries), 0};
    const std::pair<int, int> needed[] = {{256, 8},      {257, 8}, {258, 8}, {262, 1},
                                          {273, dataAt}, {277, 1}, {278, 8}, {279, 64}};
    int next = 0, privateTag = 65000;
    for (int i = 0; i < entries; ++i) {
        int tag, value;
        if (i == at) {
            tag = 259;
            value = compression;
        } else if (i > at && next < 8) {
            tag = needed[next].first;
            value = needed[next++].second;
        } else {
            tag = privateTag++;
            value = 0;
        }
        const uint8_t type = tag == 273 ? 4 : 3;
        Bytes e = {uint8_t(tag),   uint8_t(tag >> 8),   type, 0, 1, 0, 0, 0,
                   uint8_t(value), uint8_t(value >> 8), 0,    0};
        b.insert(b.end(), e.begin(), e.end());
    }
    b.insert(b.end(), 4, 0);
    b.insert(b.end(), 64, 0x80);
    return b;
}

// A TGA-like header: width and height at 12..15, bits at 16.
Bytes TgaStart(int width, int height, int bits) {
    Bytes b(18, 0);
    b[2] = 2;
    b[12] = uint8_t(width);
    b[14] = uint8_t(height);
    b[16] = uint8_t(bits);
    return b;
}

// A JPEG start at `at`, then (with a frame) a baseline frame header of 16 x 16 pixels.
Bytes WithJpegStartAt(size_t at, bool frame = true) {
    Bytes b(1200, 0);
    b[at] = 0xFF;
    b[at + 1] = 0xD8;
    b[at + 2] = 0xFF;
    if (frame) {
        const Bytes sof = {0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00};
        std::copy(sof.begin(), sof.end(), b.begin() + long(at) + 3);
    }
    return b;
}

// An uncompressed 16 x 16 24-bit TGA file whose pixels hold a JPEG start and frame header.
Bytes TgaHoldingJpegBytes() {
    Bytes b = TgaStart(16, 16, 24);
    const Bytes jpeg = WithJpegStartAt(0);
    b.insert(b.end(), jpeg.begin(), jpeg.begin() + 16 * 16 * 3);
    return b;
}

// A 128-byte PCX header of the given version (run-length coded, 8 x 2 pixels of 8 bits)
// followed by its rows and the 256-colour palette.
Bytes PcxFile(int version) {
    Bytes b(128, 0);
    b[0] = 10, b[1] = uint8_t(version), b[2] = 1, b[3] = 8;
    b[8] = 7, b[10] = 1, b[65] = 1, b[66] = 8;
    b.insert(b.end(), 16, 5);
    b.push_back(12);
    b.insert(b.end(), 768, 0);
    return b;
}

TEST(ProbeFileKind, DecidesInOrder) {
    kvtest::TempDir dir;
    struct Case {
        const char *what;
        Bytes bytes;
        int kind;
    };
    Bytes kivoLikeJpeg = WithJpegStartAt(0);
    std::memcpy(kivoLikeJpeg.data(), "KIVO", 4);
    Bytes pcxLikeTga = TgaStart(10, 10, 24);
    pcxLikeTga[0] = 10;
    pcxLikeTga[1] = 5;
    pcxLikeTga[2] = 1;
    Bytes pcxVersion4 = pcxLikeTga;
    pcxVersion4[1] = 4;
    Bytes pcxVersion6 = PcxFile(6);
    const Case cases[] = {
        {"KIVO whatever follows", kivoLikeJpeg, KIND_KIVO},
        {"PCX before TGA", pcxLikeTga, -100}, // a PCX header with nothing behind it
        {"PCX version 4 header only", pcxVersion4, -100},
        {"PCX version 2", PcxFile(2), KIND_PCX},
        {"PCX version 0", PcxFile(0), KIND_PCX},
        {"PCX version 6 is not PCX", pcxVersion6, -100},
        {"TGA whose pixels hold a JPEG start", TgaHoldingJpegBytes(), KIND_TGA},
        {"JPEG start without a frame header", WithJpegStartAt(0, false), -100},
        {"JPEG at 0", WithJpegStartAt(0), KIND_JFIF},
        {"JPEG at 997", WithJpegStartAt(997), KIND_JFIF},
        {"JPEG at 998", WithJpegStartAt(998), -100},
        {"TIFF compression 6 first", TiffWithCompressionAt(10, 0, 6), KIND_JTIF},
        {"TIFF compression 6 23rd", TiffWithCompressionAt(31, 22, 6), KIND_JTIF},
        {"TIFF compression 6 24th", TiffWithCompressionAt(32, 23, 6), KIND_TIFF},
        {"TIFF compression 1 first", TiffWithCompressionAt(10, 0, 1), KIND_TIFF},
        {"TIFF of a compression not read", TiffWithCompressionAt(10, 0, 7), KIND_TIFF},
        {"TGA 8 bits", TgaStart(4, 4, 8), KIND_TGA},
        {"TGA 32 bits", TgaStart(4, 4, 32), KIND_TGA},
        {"TGA 33 bits", TgaStart(4, 4, 33), -100},
        {"zero width", TgaStart(0, 4, 24), -100},
        {"empty", Bytes{}, -100},
    };
    for (const Case &c : cases) {
        const std::string path = dir.file("probe");
        kvtest::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(ProbeFileKind(path.c_str()), c.kind) << c.what;
    }
    EXPECT_EQ(ProbeFileKind(dir.file("missing").c_str()), -100);
}

// A TGA file whose pixels hold a JPEG start and frame header is compressed as the TGA it is.
TEST(ProbeFileKind, TgaHoldingJpegBytesCompresses) {
    kvtest::TempDir dir;
    const std::string tga = dir.file("a.tga"), out = dir.file("a.cmp");
    kvtest::WriteFileBytes(tga, TgaHoldingJpegBytes());
    EXPECT_EQ(CompressTga(tga.c_str(), out.c_str(), COMP_JFIF, 50, 0), IMG_OK);
}

// Right-to-left TGA files (descriptor bit 4, bottom and top origins) compress unmirrored, into
// every type: the decompressed picture is close to the source, never its mirror image.
TEST(ProbeFileKind, RightToLeftTgaCompressesUnmirrored) {
    kvtest::TempDir dir;
    const kvtest::Rgb pic = kvtest::TestPicture(48, 32, 7);
    kvtest::Rgb mirror = pic;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            std::copy(pic.at(47 - x, y), pic.at(47 - x, y) + 3, mirror.at(x, y));
    for (int descriptor : {0x10, 0x30}) {
        Bytes b = TgaStart(48, 32, 24);
        b[17] = uint8_t(descriptor);
        for (int r = 0; r < 32; ++r) {
            const int y = descriptor & 0x20 ? r : 31 - r;
            for (int x = 47; x >= 0; --x) {
                const uint8_t *p = pic.at(x, y);
                b.insert(b.end(), {p[2], p[1], p[0]});
            }
        }
        const std::string tga = dir.file("r.tga"), out = dir.file("r.cmp"),
                          back = dir.file("back.bmp");
        kvtest::WriteFileBytes(tga, b);
        for (int type : {COMP_KIVO, COMP_JFIF, COMP_JTIF}) {
            SCOPED_TRACE(testing::Message() << "descriptor " << descriptor << " type " << type);
            ASSERT_EQ(CompressTga(tga.c_str(), out.c_str(), type, 20, 0), IMG_OK);
            ASSERT_EQ(DecompressToBmp(out.c_str(), back.c_str(), 24), IMG_OK);
            kvtest::Rgb got;
            ASSERT_TRUE(kvtest::ReadOurs(back, &got));
            EXPECT_GE(kvtest::Psnr(pic, got), 26);
            EXPECT_LT(kvtest::Psnr(mirror, got), 16) << kvtest::Psnr(mirror, got);
        }
    }
}

TEST(ProbeFileKind, RecordsTgaFieldsAndKivoFlags) {
    kvtest::TempDir dir;
    const std::string path = dir.file("a.kivo");
    Bytes b = TgaStart(200, 100, 24);
    std::memcpy(b.data(), "KIVO", 4);
    b[5] = 1;
    b[6] = 0x81;
    kvtest::WriteFileBytes(path, b);
    ASSERT_EQ(ProbeFileKind(path.c_str()), KIND_KIVO);
    EXPECT_EQ(Job().probedWidth, 200);
    EXPECT_EQ(Job().probedHeight, 100);
    EXPECT_EQ(Job().probedFlags, 0x81);
    EXPECT_EQ(Job().probedMapType, 1);
}

TEST(ProbeFileKind, SourceBitsOfRealFiles) {
    kvtest::TempDir dir;
    const kvtest::Rgb pic = kvtest::TestPicture(20, 10);
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(pic, 8, &img));
    const std::string bmp = dir.file("a.bmp"), pcx = dir.file("a.pcx"), gif = dir.file("a.gif"),
                      tif = dir.file("a.tif"), tga = dir.file("a.tga");
    ASSERT_EQ(WriteBmpFile(bmp.c_str(), &img, 8, BMP_LAYOUT_WINDOWS), IMG_OK);
    ASSERT_EQ(WritePcxFile(pcx.c_str(), &img, 8), IMG_OK);
    ASSERT_EQ(WriteGifFile(gif.c_str(), &img, 8), IMG_OK);
    ASSERT_EQ(WriteTiffFile(tif.c_str(), &img, 24), IMG_OK);
    ImageFree(&img);
    kvtest::WriteTgaByHand(tga, pic, 16, false, false);
    struct Case {
        std::string path;
        int kind, bits;
    };
    for (const Case &c : {Case{bmp, KIND_BMP, 8}, Case{pcx, KIND_PCX, 8}, Case{gif, KIND_GIF, 8},
                          Case{tif, KIND_TIFF, 24}, Case{tga, KIND_TGA, 16}}) {
        Job().sourceBits = 0;
        EXPECT_EQ(ProbeFileKind(c.path.c_str()), c.kind) << c.path;
        EXPECT_EQ(Job().sourceBits, c.bits) << c.path;
    }
}

TEST(KivoFile, HeaderFieldsFromTgaSource) {
    kvtest::TempDir dir;
    const std::string src = dir.file("s.tga"), out = dir.file("s.kvo");
    // Bottom-up and top-down sources: the descriptor, depth and Q are carried over.
    for (bool topDown : {false, true}) {
        kvtest::WriteTgaByHand(src, kvtest::TestPicture(40, 30), 32, false, topDown);
        ASSERT_EQ(CompressTga(src.c_str(), out.c_str(), COMP_KIVO, 50, 0), IMG_OK);
        kvtest::KivoFields k;
        ASSERT_TRUE(kvtest::ReadKivoFields(out, &k));
        EXPECT_EQ(k.mapType, 0);
        EXPECT_EQ(k.flags, 2);
        EXPECT_EQ(k.width, 40);
        EXPECT_EQ(k.height, 30);
        EXPECT_EQ(k.depth, 32);
        EXPECT_EQ(k.descriptor, (topDown ? 0x20 : 0) | 8);
        EXPECT_EQ(k.q, 56);
    }
}

TEST(KivoFile, CodedBytesCarryTheOffset) {
    // The decoder removes exactly what the encoder added: the file decodes to the picture, and
    // the same coded bytes stored without the offset do not.
    kvtest::TempDir dir;
    const std::string src = dir.file("s.tga"), out = dir.file("s.kvo"), back = dir.file("b.tga");
    const kvtest::Rgb pic = kvtest::TestPicture(32, 16);
    kvtest::WriteTgaByHand(src, pic, 24, false, false);
    ASSERT_EQ(CompressTga(src.c_str(), out.c_str(), COMP_KIVO, 20, 0), IMG_OK);
    Bytes b = kvtest::ReadFileBytes(out);
    ASSERT_GT(b.size(), 30u);
    ASSERT_EQ(DecompressToTga(out.c_str(), back.c_str(), 2), IMG_OK);
    kvtest::Rgb good;
    ASSERT_TRUE(kvtest::ReadOurs(back, &good));
    EXPECT_GE(kvtest::Psnr(pic, good), 30);
    for (size_t i = 24; i < b.size(); ++i)
        b[i] = uint8_t(b[i] - KIVO_CODED_OFFSET); // as a writer without the offset would store it
    kvtest::WriteFileBytes(out, b);
    kvtest::Rgb bad;
    const bool decoded =
        DecompressToTga(out.c_str(), back.c_str(), 2) == IMG_OK && kvtest::ReadOurs(back, &bad);
    EXPECT_TRUE(!decoded || kvtest::Psnr(pic, bad) < 20);
}

} // namespace
