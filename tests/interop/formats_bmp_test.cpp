// BMP files against ImageMagick and netpbm: what they write we read with their pixels, what we
// write they read with ours; the shared BMP corpus.
#include <gtest/gtest.h>

#include <filesystem>

#include "interop/formats_bmp_peer.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// Turns a bottom-up uncompressed BMP with a 40-byte header into the same picture stored
// top-down (negative height, rows reversed).
std::vector<uint8_t> MakeTopDown(const std::vector<uint8_t> &f) {
    // The fields are put together byte by byte, so they need no alignment. The top byte is widened
    // to unsigned first, because shifting an int such as 0xFF left by 24 would not fit in it.
    auto le32 = [&](size_t at) {
        return uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24);
    };
    // Offset 10 holds the start of the pixel data, 18 and 22 the size, 28 the bits per pixel; its
    // low byte is enough for the depths BMP uses. The height must be positive here, as it is in a
    // bottom-up file.
    uint32_t offset = le32(10), width = le32(18), height = le32(22), bits = f[28];
    // Rows are padded to whole 32-bit words: 37 pixels of 24 bits are 888 bits, which round up to
    // 28 words or 112 bytes, one more than the 111 in use.
    size_t row = ((width * bits + 31) / 32) * 4;
    // Headers and any palette are copied unchanged, so the stored pixel offset stays valid.
    std::vector<uint8_t> out(f.begin(), f.begin() + offset);
    // The two's complement form marks the file as top-down: 23 becomes 0xFFFFFFE9 and is stored
    // low byte first as E9 FF FF FF.
    uint32_t neg = uint32_t(-int32_t(height));
    for (int i = 0; i < 4; ++i)
        out[22 + i] = uint8_t(neg >> (8 * i));
    // The last stored row is the top of the picture, so it is copied first. The test comes before
    // the decrement, so r runs from height - 1 down to 0 and the unsigned wrap after that is never
    // used.
    for (uint32_t r = height; r-- > 0;)
        out.insert(out.end(), f.begin() + offset + r * row, f.begin() + offset + (r + 1) * row);
    return out;
}

TEST(BmpPeers, FilesOtherProgramsWriteReadWithTheirPixels) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    std::string src = kvtest::SourcePpm(dir);
    std::string few = dir.file("few.ppm"); // 100 colours, for netpbm's palette output
    ASSERT_EQ(kvtest::RunProgram({"convert", src, "-colors", "100", few}), 0);
    struct Case {
        const char *name;
        std::vector<std::string> argv; // "OUT" is replaced by the output path
        int bits;                      // depth of our image
        // Rows that leave this out are compared under SAME_PIXELS; just the 5-6-5 and 5-5-5 rows
        // name another rule.
        kvtest::PeerRule rule = kvtest::SAME_PIXELS;
    };
    // The depth is that of the loaded image, not of the file: 5-6-5 and 32-bit files are expected
    // as 24 bits, while 5-5-5 stays at 16. The ppmtobmp rows name no OUT because that program
    // writes to standard output.
    const Case cases[] = {
        {"v3 24-bit", {"convert", src, "BMP3:OUT"}, 24},
        {"v5 24-bit", {"convert", src, "BMP:OUT"}, 24},
        {"OS/2 24-bit", {"convert", src, "BMP2:OUT"}, 24},
        {"v3 8-bit", {"convert", src, "-colors", "200", "-type", "Palette", "BMP3:OUT"}, 8},
        {"v3 4-bit", {"convert", src, "-colors", "16", "BMP3:OUT"}, 4},
        {"v3 1-bit", {"convert", src, "-monochrome", "BMP3:OUT"}, 1},
        {"RLE8", {"convert", src, "-colors", "200", "-compress", "RLE", "BMP3:OUT"}, 8},
        {"5-6-5",
         {"convert", src, "-define", "bmp:subtype=RGB565", "BMP:OUT"},
         24,
         kvtest::SCALED_565},
        {"5-5-5",
         {"convert", src, "-define", "bmp:subtype=RGB555", "BMP:OUT"},
         16,
         kvtest::FIVE_BIT},
        {"32-bit with alpha",
         {"convert", src, "-alpha", "set", "-define", "bmp:subtype=ARGB8888", "BMP:OUT"},
         24},
        {"netpbm Windows 24", {"ppmtobmp", "-windows", "-bpp", "24", src}, 24},
        {"netpbm OS/2 24", {"ppmtobmp", "-os2", "-bpp", "24", src}, 24},
        {"netpbm Windows 8", {"ppmtobmp", "-windows", "-bpp", "8", few}, 8},
        {"netpbm OS/2 8", {"ppmtobmp", "-os2", "-bpp", "8", few}, 8},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The check at the top covers convert alone. Without ppmtobmp its four rows are passed
        // over and the others still run.
        if (!kvtest::HaveProgram(c.argv[0]))
            continue;
        std::string out = dir.file("peer" + std::to_string(n++) + ".bmp");
        kvtest::MakeWithPeer(c.argv, out);
        kvtest::Rgb ours;
        int bits = 0;
        // Fatal on failure, since the depth and pixel checks below need a loaded picture.
        ASSERT_EQ(kvtest::ReadOurs(ReadBmpFile, out, &ours, &bits), IMG_OK);
        EXPECT_EQ(bits, c.bits);
        kvtest::ExpectSameAsMagick(out, ours, c.rule);
    }

    // The same 24-bit file stored top-down shows the same picture.
    std::string v3 = dir.file("v3.bmp"), top = dir.file("top.bmp");
    // The BMP3 coder is asked for because MakeTopDown relies on the 40-byte header layout.
    ASSERT_EQ(kvtest::RunProgram({"convert", src, "BMP3:" + v3}), 0);
    kvtest::WriteFileBytes(top, MakeTopDown(kvtest::ReadFileBytes(v3)));
    kvtest::Rgb ours;
    ASSERT_EQ(kvtest::ReadOurs(ReadBmpFile, top, &ours), IMG_OK);
    // The peer decodes the bottom-up file and we decode the top-down one, so the result does not
    // depend on how the peer treats negative heights.
    kvtest::ExpectSameAsMagick(v3, ours);
}

// Every depth and layout we write is read by ImageMagick with the pixels we read back; 24-bit
// files hold exactly the source.
TEST(BmpPeers, FilesWeWriteReadInImageMagick) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    std::string src = kvtest::SourcePpm(dir);
    std::string pal = dir.file("pal.bmp"), mono = dir.file("mono.bmp");
    // The palette sources come from files loaded by our own reader, which gives the writer images
    // with real colour tables: up to 230 colours here, two in the monochrome file.
    ASSERT_EQ(
        kvtest::RunProgram({"convert", src, "-colors", "230", "-type", "Palette", "BMP3:" + pal}),
        0);
    ASSERT_EQ(kvtest::RunProgram({"convert", src, "-monochrome", "BMP3:" + mono}), 0);
    kvtest::TestImage deep, img8, img1;
    kvtest::MakeTestPicture24(deep.get(), 37, 23);
    ASSERT_EQ(ReadBmpFile(pal.c_str(), img8.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    ASSERT_EQ(ReadBmpFile(mono.c_str(), img1.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    // Taken from the image in memory before anything is written, so it is a reference that no file
    // code has touched.
    kvtest::Rgb source = kvtest::ImageToRgb(deep.get());
    struct Case {
        const char *name;
        ImageDesc *img;
    };
    const Case sources[] = {{"24-bit", deep.get()}, {"8-bit", img8.get()}, {"1-bit", img1.get()}};
    for (const Case &s : sources) {
        // Three sources, three depths and two layouts make 18 files. They share one name, and each
        // is checked before the next replaces it.
        for (int bits : {4, 8, 24}) {
            for (int layout : {BMP_LAYOUT_WINDOWS, BMP_LAYOUT_OS2}) {
                SCOPED_TRACE(::testing::Message()
                             << s.name << " as " << bits << " bits, layout " << layout);
                std::string out = dir.file("ours.bmp");
                ASSERT_EQ(WriteBmpFile(out.c_str(), s.img, bits, layout), IMG_OK);
                kvtest::Rgb back;
                ASSERT_EQ(kvtest::ReadOurs(ReadBmpFile, out, &back), IMG_OK);
                // Writing at a lower depth may change colours, so both sides here are readings of
                // the same written file and not the source.
                kvtest::ExpectSameAsMagick(out, back);
                // Two readers agreeing does not show that the right pixels were stored. With no
                // loss of depth the source itself can be the measure.
                if (bits == 24 && s.img == deep.get()) {
                    EXPECT_EQ(kvtest::FirstDifference(back, source), -1);
                }
            }
        }
    }
}

// The streaming writer's files open in ImageMagick upright.
TEST(BmpPeers, StreamedFilesReadInImageMagick) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    // The odd width matters: 31 pixels take 93 bytes, which is no multiple of 4, so stored rows
    // need padding that the rows passed in do not have.
    kvtest::Rgb pic = kvtest::TestPicture(31, 17, 5);
    for (int order : {0, 2}) {
        for (int layout : {BMP_LAYOUT_WINDOWS, BMP_LAYOUT_OS2}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " layout " << layout);
            std::string out = dir.file("stream.bmp");
            int h = BmpStreamOpen(out.c_str(), pic.width, pic.height, layout, order);
            // Zero is accepted as a handle; a negative value means the open failed.
            ASSERT_GE(h, 0);
            std::vector<uint8_t> row(size_t(3) * pic.width);
            for (int i = 0; i < pic.height; ++i) {
                // Order 2 delivers the top row first, order 0 the bottom row first: with 17 rows,
                // i = 0 then gives y = 16. Both must end up as the same upright picture.
                int y = order == 2 ? i : pic.height - 1 - i;
                for (int x = 0; x < pic.width; ++x) {
                    // The picture holds red, green, blue, while the stream takes blue, green, red.
                    row[3 * x] = pic.at(x, y)[2];
                    row[3 * x + 1] = pic.at(x, y)[1];
                    row[3 * x + 2] = pic.at(x, y)[0];
                }
                ASSERT_EQ(BmpStreamWrite(h, row.data(), 1), IMG_OK);
            }
            // The stream is closed before the peer opens the file, so that the peer sees the
            // finished file.
            BmpStreamClose(h);
            kvtest::Rgb peer;
            ASSERT_TRUE(kvtest::MagickDecode(out, &peer));
            EXPECT_EQ(kvtest::FirstDifference(pic, peer), -1);
        }
    }
}

// The BMP conformance suite: good files read as ImageMagick reads them, questionable ones read
// or refuse cleanly, bad ones never crash; the real-world BMP files read exactly.
TEST(BmpCorpus, SuiteAndRealFiles) {
    KV_REQUIRE_CORPUS(corpus);
    KV_REQUIRE_PROGRAM("convert");
    int read = 0;
    for (const char *folder : {"bmpsuite/g", "bmp"}) {
        for (auto &e : fs::directory_iterator(corpus / folder)) {
            SCOPED_TRACE(e.path().string());
            kvtest::Rgb ours;
            int bits = 0;
            ASSERT_EQ(kvtest::ReadOurs(ReadBmpFile, e.path().string(), &ours, &bits), IMG_OK);
            std::string name = e.path().filename().string();
            // The depth is looked at first, then the name. 5-6-5 files load at 24 bits like plain
            // ones, so the name is what tells them apart.
            kvtest::ExpectSameAsMagick(e.path().string(), ours,
                                       bits == 16 ? kvtest::FIVE_BIT
                                       : name.find("565") != std::string::npos
                                           ? kvtest::SCALED_565
                                           : kvtest::SAME_PIXELS);
            ++read;
        }
    }
    // The loops pass on empty folders, so this makes sure that at least 26 files were really
    // compared.
    EXPECT_GT(read, 25);
    // Questionable layouts of the same 8-bit picture (OS/2 2.x headers, odd palette sizes and
    // offsets) show exactly the picture of the plain file.
    kvtest::Rgb pal8;
    ASSERT_EQ(kvtest::ReadOurs(ReadBmpFile, (corpus / "bmpsuite/g/pal8.bmp").string(), &pal8),
              IMG_OK);
    for (const char *name :
         {"pal8os2v2", "pal8os2v2-16", "pal8os2v2-sz", "pal8os2v2-40sz", "pal8os2sp", "pal8os2-sz",
          "pal8os2-hs", "pal8offs", "pal8oversizepal"}) {
        SCOPED_TRACE(name);
        kvtest::Rgb ours;
        std::string path = (corpus / "bmpsuite/q" / (std::string(name) + ".bmp")).string();
        ASSERT_EQ(kvtest::ReadOurs(ReadBmpFile, path, &ours), IMG_OK);
        EXPECT_EQ(kvtest::FirstDifference(ours, pal8), -1);
    }
    for (const char *folder : {"bmpsuite/q", "bmpsuite/b"}) {
        int ok = 0, refused = 0;
        for (auto &e : fs::directory_iterator(corpus / folder)) {
            kvtest::Rgb ours;
            int rc = kvtest::ReadOurs(ReadBmpFile, e.path().string(), &ours);
            // Either success or a negative code will do, and pixels are not compared. The check is
            // not fatal, so one odd result does not stop the rest of the folder.
            EXPECT_TRUE(rc == IMG_OK || rc < 0) << e.path() << " gave " << rc;
            (rc == IMG_OK ? ok : refused)++;
        }
        // The counts are printed for information; no test depends on them.
        std::cout << folder << ": " << ok << " read, " << refused << " refused\n";
    }
}

} // namespace
