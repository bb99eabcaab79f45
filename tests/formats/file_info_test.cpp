// File type detection and file information.
#include <gtest/gtest.h>

#include <climits>

#include "formats/file_info.h"
#include "formats/gif_tiff_fixtures.h"
#include "image/image_desc.h"
#include "support/test_support.h"

using namespace kivo;

namespace {

// A TGA header followed by the fewest pixel bytes its pixels can take (uncompressed: all of
// them; run-length: a run packet per 128 pixels), plus `extra` bytes (negative: fewer).
std::vector<uint8_t> Tga(int w, int h, int type, int mapType, int depth, int extra = 0) {
    // The products are taken in 64 bits, so large sizes cannot overflow an int. The depth is
    // rounded up to whole bytes, so 15 bits would take 2.
    const int64_t pixels = int64_t(w) * h, pixelBytes = (depth + 7) / 8;
    // Types above 8 are the run-length ones. A run packet is one count byte and one pixel, so 3 x
    // 65535 pixels at 32 bits need 1536 packets of 5 bytes, 7680 in all. Uncompressed, 4001 x 4 at
    // 24 bits needs 48012 bytes.
    const int64_t least = type > 8 ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    // The 18 bytes are the fixed TGA header. No colour map bytes are added, even when mapType is
    // 1.
    std::vector<uint8_t> b(size_t(18 + least + extra), 0);
    b[1] = uint8_t(mapType);
    b[2] = uint8_t(type);
    b[12] = uint8_t(w), b[13] = uint8_t(w >> 8);
    b[14] = uint8_t(h), b[15] = uint8_t(h >> 8);
    b[16] = uint8_t(depth);
    return b;
}

// Builds headers only: room for the 14-byte file header, the longest info header used here (124
// bytes) and 16 spare bytes. The cases expect success from this, so a BMP file is recognised
// without its pixels being present.
std::vector<uint8_t> Bmp(uint32_t headerSize, int32_t w, int32_t h, int bits) {
    std::vector<uint8_t> b(14 + 124 + 16, 0);
    b[0] = 'B', b[1] = 'M';
    auto put32 = [&](size_t p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[p + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(14, headerSize);
    // Headers of 40 bytes or more hold width and height as 32-bit values, and a negative height
    // means rows from the top: -30 is stored as 0xFFFFFFE2. The 12-byte OS/2 header has 16-bit
    // fields, which also moves the planes and depth fields forward.
    if (headerSize >= 40) {
        put32(18, uint32_t(w));
        put32(22, uint32_t(h));
        b[26] = 1;
        b[28] = uint8_t(bits);
    } else {
        b[18] = uint8_t(w), b[19] = uint8_t(w >> 8);
        b[20] = uint8_t(h), b[21] = uint8_t(h >> 8);
        b[22] = 1;
        b[24] = uint8_t(bits);
    }
    return b;
}

// The window limits are inclusive: xmin 2 and xmax 101 make a width of 100. The reported depth is
// bits times planes, so 1 bit in 4 planes is expected as 4.
std::vector<uint8_t> Pcx(int xmin, int ymin, int xmax, int ymax, int bits, int planes,
                         int version = 5) {
    std::vector<uint8_t> b(128, 0);
    b[0] = 10, b[1] = uint8_t(version), b[2] = 1, b[3] = uint8_t(bits);
    b[4] = uint8_t(xmin), b[5] = uint8_t(xmin >> 8);
    b[6] = uint8_t(ymin), b[7] = uint8_t(ymin >> 8);
    b[8] = uint8_t(xmax), b[9] = uint8_t(xmax >> 8);
    b[10] = uint8_t(ymax), b[11] = uint8_t(ymax >> 8);
    b[65] = uint8_t(planes);
    return b;
}

// Builds the markers of a JPEG stream up to the frame header, without any scan data. The frame
// marker and the precision are parameters, so the cases can tell the accepted kinds of frame from
// the refused ones.
std::vector<uint8_t> Jpeg(size_t junk, size_t appBytes, uint8_t frame = 0xC0,
                          uint8_t precision = 8) {
    // Filler that contains no 0xFF, so it cannot be taken for a marker. The cases place the start
    // marker at offset 998, which must be found, and at 999, which must not.
    std::vector<uint8_t> b(junk, 0x55);
    b.insert(b.end(), {0xFF, 0xD8});
    // An APP segment of appBytes payload (an EXIF block or an ICC profile, say).
    b.insert(b.end(), {0xFF, 0xE1, uint8_t((appBytes + 2) >> 8), uint8_t(appBytes + 2)});
    // The segment length written above counts its own two bytes but not the marker: 16 bytes of
    // payload give 18, and 3000 give 3002, or 0x0BBA.
    b.insert(b.end(), appBytes, 0);
    // A short quantisation table segment, length 4 with two bytes of payload, that has to be
    // stepped over to reach the frame header.
    b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00});
    // SOFn: length 17, precision, height 0x0123, width 0x0234, 3 components.
    b.insert(b.end(), {0xFF, frame, 0x00, 0x11, precision, 0x01, 0x23, 0x02, 0x34, 0x03});
    // Three bytes for each of the 3 components. With the length, precision, height, width and
    // component count before them, they make up the 17 bytes that the segment declares.
    b.insert(b.end(), 9, 0);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// The cases use byte6 for the depth and for doubling: 0x10 is expected as 24 bits at the stored
// height, and 0xC0 as 8 bits with a stored height of 240 reported as 480.
std::vector<uint8_t> Kivo(int w, int h, uint8_t byte6) {
    std::vector<uint8_t> b(64, 0);
    std::memcpy(b.data(), "KIVO", 4);
    b[6] = byte6;
    b[16] = uint8_t(w), b[17] = uint8_t(w >> 8);
    b[18] = uint8_t(h), b[19] = uint8_t(h >> 8);
    return b;
}

// An RGB file of 300 x 200 whose strip is far shorter than its pixels would need. The cases still
// expect it to be recognised, so the strip length is not held against the picture size.
std::vector<uint8_t> Tiff(int compression, uint32_t bitsPerSample = 8,
                          std::vector<uint8_t> strip = {0, 0, 0}) {
    kvfix::TiffBuilder t(true);
    t.Short(256, 300);
    t.Long(257, 200);
    // One depth per sample. The cases expect 24 bits for three samples of 8 and for three of 16
    // alike.
    t.Entry(258, 3, {bitsPerSample, bitsPerSample, bitsPerSample});
    t.Short(259, uint32_t(compression));
    t.Short(277, 3);
    t.strips.push_back(std::move(strip));
    return t.Build();
}

// A TIFF file without StripByteCounts whose width and height make rows x row bytes overflow.
std::vector<uint8_t> TiffHugeWithoutCounts() {
    kvfix::TiffBuilder t(false);
    // Four samples of 16 bits make 8 bytes a pixel, so the whole picture would take about 2 to the
    // power 67 bytes, more than a 64-bit count can hold.
    t.Long(256, 0xFFFFFFFF);
    t.Long(257, 0xFFFFFFFF);
    t.Entry(258, 3, {16, 16, 16, 16});
    t.Short(277, 4);
    t.writeCounts = false;
    t.strips.push_back({0, 0, 0, 0});
    return t.Build();
}

std::vector<uint8_t> Gif(bool extensions, int globalBits) {
    kvfix::GifSpec s;
    s.width = 9;
    s.height = 5;
    s.globalBits = globalBits;
    s.extensions = extensions;
    // One value for each of the 9 x 5 pixels.
    s.values.assign(45, 1);
    return kvfix::BuildGif(s);
}

// Each case is written to a file without a telling name or extension, so the type can only come
// from the bytes. Neighbouring cases sit on both sides of a limit, such as a TGA file with exactly
// enough bytes and one that is a byte short.
TEST(GetImageFileInfo, RecognisesEachFormatByContent) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        // A refused file must report type, size and depth as 0. An empty file has its own result,
        // -7, distinct from the -9 for contents that are not recognised.
        int rc, type, width, height, bits;
    } cases[] = {
        {"TGA true colour", Tga(640, 480, 2, 0, 24), 1, FILE_TGA, 640, 480, 24},
        {"TGA colour-mapped run-length", Tga(3, 4, 9, 1, 8), 1, FILE_TGA, 3, 4, 8},
        {"TGA 65535 wide", Tga(65535, 2, 2, 0, 24), 1, FILE_TGA, 65535, 2, 24},
        {"TGA 4001 wide one byte short", Tga(4001, 4, 2, 0, 24, -1), -9, 0, 0, 0, 0},
        {"TGA run-length 65535 high", Tga(3, 65535, 10, 0, 32), 1, FILE_TGA, 3, 65535, 32},
        {"TGA run-length too short", Tga(3, 65535, 10, 0, 32, -1), -9, 0, 0, 0, 0},
        {"TGA origin 16448",
         [] {
             // Both origin fields become 0x4040, or 16448. This file is complete, so the unusual
             // origin alone does not make it refused.
             auto b = Tga(5, 5, 2, 0, 24);
             b[8] = b[10] = 0x40, b[9] = b[11] = 0x40;
             return b;
         }(),
         1, FILE_TGA, 5, 5, 24},
        {"TGA cut short inside the plain limits", Tga(64, 64, 2, 0, 24, -6000), 1, FILE_TGA, 64,
         64, 24},
        {"TGA cut short with origin 16448",
         [] {
             // Here only the vertical origin is changed, in a file that lacks 6000 of its 12288
             // pixel bytes. The same shortened file with origin 0 is accepted in the case before,
             // so it is the two oddities together that lead to refusal.
             auto b = Tga(64, 64, 2, 0, 24, -6000);
             b[10] = 0x40, b[11] = 0x40;
             return b;
         }(),
         -9, 0, 0, 0, 0},
        {"TGA colour-mapped without a map", Tga(3, 4, 1, 0, 8), -9, 0, 0, 0, 0},
        {"BMP v3", Bmp(40, 123, 45, 8), 1, FILE_BMP, 123, 45, 8},
        {"BMP v5 top-down", Bmp(124, 70000, -30, 32), 1, FILE_BMP, 70000, 30, 32},
        {"BMP OS/2", Bmp(12, 17, 19, 24), 1, FILE_BMP, 17, 19, 24},
        {"BMP with the most negative height", Bmp(40, 5, INT32_MIN, 8), -9, 0, 0, 0, 0},
        {"BMP OS/2 with 0 bits", Bmp(12, 17, 19, 0), -9, 0, 0, 0, 0},
        {"PCX 4 planes", Pcx(2, 3, 101, 52, 1, 4), 1, FILE_PCX, 100, 50, 4},
        {"PCX version 0", Pcx(0, 0, 9, 9, 1, 1, 0), 1, FILE_PCX, 10, 10, 1},
        {"PCX version 2", Pcx(0, 0, 9, 9, 1, 1, 2), 1, FILE_PCX, 10, 10, 1},
        {"PCX version 4", Pcx(0, 0, 9, 9, 8, 1, 4), 1, FILE_PCX, 10, 10, 8},
        {"PCX version 6", Pcx(0, 0, 9, 9, 8, 1, 6), -9, 0, 0, 0, 0},
        {"PCX Ymax below Ymin", Pcx(0, 40000, 47, 8735, 8, 1), -9, 0, 0, 0, 0},
        {"PCX Xmax below Xmin", Pcx(10, 0, 9, 9, 8, 1), -9, 0, 0, 0, 0},
        {"TIFF uncompressed MM", Tiff(1), 1, FILE_TIFF, 300, 200, 24},
        {"TIFF LZW", Tiff(5), 1, FILE_TIFF, 300, 200, 24},
        {"TIFF PackBits", Tiff(32773), 1, FILE_TIFF, 300, 200, 24},
        {"JTIF", Tiff(6), 1, FILE_JTIF, 300, 200, 24},
        // Compressions the reader does not decode are still TIFF files (reading says why).
        {"TIFF Deflate", Tiff(8), 1, FILE_TIFF, 300, 200, 24},
        {"TIFF CCITT group 4", Tiff(4), 1, FILE_TIFF, 300, 200, 24},
        {"TIFF JPEG (7) holding a JPEG stream", Tiff(7, 8, Jpeg(0, 16)), 1, FILE_TIFF, 300, 200,
         24},
        {"TIFF 16 bits per sample", Tiff(1, 16), 1, FILE_TIFF, 300, 200, 24},
        {"TIFF too big for its sizes", TiffHugeWithoutCounts(), -9, 0, 0, 0, 0},
        {"GIF87a-style", Gif(false, 4), 1, FILE_GIF, 9, 5, 4},
        {"GIF89a with extensions", Gif(true, 8), 1, FILE_GIF, 9, 5, 8},
        {"KIVO 24-bit", Kivo(320, 240, 0x10), 1, FILE_KIVO, 320, 240, 24},
        {"KIVO doubled 8-bit", Kivo(320, 240, 0xC0), 1, FILE_KIVO, 320, 480, 8},
        {"JFIF", Jpeg(0, 16), 1, FILE_JFIF, 0x234, 0x123, 24},
        {"JFIF after 998 bytes", Jpeg(998, 16), 1, FILE_JFIF, 0x234, 0x123, 24},
        {"JFIF after 999 bytes", Jpeg(999, 16), -9, 0, 0, 0, 0},
        {"JFIF extended (SOF1)", Jpeg(0, 16, 0xC1), 1, FILE_JFIF, 0x234, 0x123, 24},
        {"JFIF progressive (SOF2)", Jpeg(0, 16, 0xC2), 1, FILE_JFIF, 0x234, 0x123, 24},
        {"JFIF 12-bit extended", Jpeg(0, 16, 0xC1, 12), -9, 0, 0, 0, 0},
        {"JPEG lossless (SOF3)", Jpeg(0, 16, 0xC3), -9, 0, 0, 0, 0},
        {"JPEG arithmetic (SOF9)", Jpeg(0, 16, 0xC9), -9, 0, 0, 0, 0},
        {"JFIF with a 3000-byte APP1", Jpeg(0, 3000), 1, FILE_JFIF, 0x234, 0x123, 24},
        {"text", std::vector<uint8_t>(50, 'x'), -9, 0, 0, 0, 0},
        {"three bytes", {0, 0, 2}, -9, 0, 0, 0, 0},
        {"empty", {}, -7, 0, 0, 0, 0},
    };
    kvtest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::WriteFileBytes(dir.file("f"), c.bytes);
        ImageFileInfo info;
        // Values set beforehand show what the call touches: the name must survive, while the width
        // of 77 must be replaced, by 0 when the file is refused.
        std::strcpy(info.name, "mine");
        info.width = 77;
        ASSERT_EQ(GetImageFileInfo(dir.file("f").c_str(), &info), c.rc);
        EXPECT_EQ(info.fileType, c.type);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        // The file size is expected for refused files too, and is 0 for the empty one.
        EXPECT_EQ(info.fileSize, int64_t(c.bytes.size()));
        EXPECT_STREQ(info.name, "mine");
    }
    ImageFileInfo info;
    EXPECT_EQ(GetImageFileInfo(dir.file("missing").c_str(), &info), IMG_ERR_OPEN);
}

} // namespace

namespace {

TEST(GetImageFileInfo, CorpusJpegFiles) {
    KV_REQUIRE_CORPUS(corpus);
    struct Case {
        const char *file;
        int rc;
        int width, height;
    } cases[] = {
        {"jpeg/testorig.jpg", IMG_OK, 227, 149},
        {"jpeg/testimgint.jpg", IMG_OK, 227, 149},
        {"jpeg/testimgari.jpg", IMG_ERR_FORMAT, 0, 0}, // arithmetic coding: no SOF0
        {"jpeg/monkey12.jpg", IMG_ERR_FORMAT, 0, 0},   // 12-bit: its long ICC segment skipped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (corpus / c.file).string();
        // Skipping returns from the whole test, so one absent file also leaves out the cases after
        // it.
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << path << " missing";
        ImageFileInfo info;
        ASSERT_EQ(GetImageFileInfo(path.c_str(), &info), c.rc);
        // Checked for the refused files as well, whose width and height must be 0.
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        if (c.rc == IMG_OK) {
            EXPECT_EQ(info.fileType, FILE_JFIF);
        }
    }
}

} // namespace
