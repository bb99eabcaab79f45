// TGA files against ImageMagick and netpbm: their files read with their pixels, ours read in
// ImageMagick with ours.
#include <gtest/gtest.h>

#include "formats/file_info.h"
#include "interop/formats_bmp_peer.h"
#include "interop/formats_info_peers.h"

using namespace kivo;

namespace {

// Turns an uncompressed bottom-left TGA file into the same picture stored top-left.
std::vector<uint8_t> MakeTopLeft(std::vector<uint8_t> f) {
    // Width and height are little-endian words at bytes 12 and 14. bpp counts bytes per pixel,
    // rounded up, so 24 bits give 3 and 15 bits give 2.
    int w = f[12] | f[13] << 8, h = f[14] | f[15] << 8, bpp = (f[16] + 7) / 8;
    // The pixels follow the 18-byte header, an ID field of f[0] bytes and the colour map. A map of
    // 256 entries of 24 bits takes 768 bytes, so with no ID field the pixels start at 786.
    size_t start = 18 + f[0] + size_t(f[5] | f[6] << 8) * ((f[7] + 7) / 8);
    // Rows are found by a fixed stride, which is why the input has to be uncompressed; run-length
    // packets would have no such stride.
    size_t row = size_t(w) * bpp;
    std::vector<uint8_t> out(f.begin(), f.begin() + start);
    // Bit 5 of the descriptor says that the first stored row is the top one, so it has to change
    // together with the row order.
    out[17] |= 0x20;
    // The test runs before the decrement, so r goes from h - 1 down to 0 in the body. Bytes behind
    // the last row, such as a footer, are not copied.
    for (int r = h; r-- > 0;)
        out.insert(out.end(), f.begin() + start + r * row, f.begin() + start + (r + 1) * row);
    return out;
}

// A 16-bit TGA (5-5-5 words) or a colour-mapped one with 16-bit map entries, of the picture.
std::vector<uint8_t> MakeSixteenBit(const kvtest::Rgb &pic, bool mapped) {
    kvtest::Bytes b;
    int w = pic.width, h = pic.height;
    // These are the ID length, the map type, the image type (1 is colour-mapped, 2 is true
    // colour), the first map index and the number of map entries.
    b.u8(0).u8(mapped ? 1 : 0).u8(mapped ? 1 : 2).u16(0).u16(mapped ? 256 : 0);
    b.u8(mapped ? 16 : 0).u16(0).u16(0).u16(uint32_t(w)).u16(uint32_t(h));
    // A descriptor of 0 means bottom-left origin, which the row loop below has to match.
    b.u8(mapped ? 8 : 16).u8(0);
    auto word = [](const uint8_t *p) {
        // Red goes to bits 10 to 14, green to 5 to 9 and blue to 0 to 4, with the top bit left
        // clear. The colour (255, 128, 8) becomes 31 << 10 | 16 << 5 | 1, which is 32257.
        return uint32_t(p[0] >> 3 << 10 | p[1] >> 3 << 5 | p[2] >> 3);
    };
    // Entry i takes the colour of pixel i counted along the rows, so for a width of 37 entry 40
    // comes from x 3 of row 1. The modulo by h keeps small pictures in range.
    if (mapped) // 256 map entries from the first row's colours, pixels index them by x.
        for (int i = 0; i < 256; ++i)
            b.u16(word(pic.at(i % w, (i / w) % h)));
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            // The index repeats after 256 pixels. At width 37, pixel 300 uses entry 44 and so
            // shows the colour of x 7 in row 1, not its own; the file is therefore compared with a
            // peer's reading and not with pic.
            if (mapped)
                b.u8(uint32_t((y * w + x) % 256));
            else
                b.u16(word(pic.at(x, y)));
        }
    return b.v;
}

// Each case lets a peer write a file, loads it with ReadTgaFile, checks depth and row origin, and
// compares the pixels with ImageMagick's reading of the same file. Files assembled byte by byte
// follow.
TEST(TgaPeers, FilesOtherProgramsWriteReadWithTheirPixels) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    std::string src = kvtest::SourcePpm(dir);
    struct Case {
        const char *name;
        std::vector<std::string> argv;
        int bits;
        // 0 means that the bottom row is stored first, 2 that the top row is.
        int rowOrigin;
    };
    const Case cases[] = {
        {"24-bit", {"convert", src, "TGA:OUT"}, 24, 0},
        {"24-bit run-length", {"convert", src, "-compress", "RLE", "TGA:OUT"}, 24, 0},
        {"32-bit", {"convert", src, "-alpha", "set", "TGA:OUT"}, 32, 0},
        {"colour-mapped", {"convert", src, "-type", "Palette", "-colors", "100", "TGA:OUT"}, 8, 0},
        {"colour-mapped run-length",
         {"convert", src, "-type", "Palette", "-colors", "100", "-compress", "RLE", "TGA:OUT"},
         8,
         0},
        {"grey", {"convert", src, "-type", "Grayscale", "TGA:OUT"}, 8, 0},
        {"grey run-length",
         {"convert", src, "-type", "Grayscale", "-compress", "RLE", "TGA:OUT"},
         8,
         0},
        {"top-left origin", {"convert", src, "-orient", "TopLeft", "TGA:OUT"}, 24, 2},
        {"netpbm run-length", {"ppmtotga", "-rgb", src}, 24, 0},
        {"netpbm plain", {"ppmtotga", "-rgb", "-norle", src}, 24, 0},
        {"netpbm colour-mapped", {"ppmtotga", "-cmap", dir.file("few.ppm")}, 8, 0},
        {"netpbm grey", {"ppmtotga", "-mono", src}, 8, 0},
    };
    // This has to run before the loop, because the colour-mapped netpbm case reads few.ppm.
    // ppmtotga -cmap accepts at most 256 colours, and 100 stay below that.
    ASSERT_EQ(kvtest::RunProgram({"convert", src, "-colors", "100", dir.file("few.ppm")}), 0);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // convert is certain to be here by now, so this leaves out the ppmtotga cases where netpbm
        // is missing.
        if (!kvtest::HaveProgram(c.argv[0]))
            continue;
        std::string out = dir.file("peer" + std::to_string(n++) + ".tga");
        kvtest::MakeWithPeer(c.argv, out);
        kvtest::TestImage img;
        // The file is loaded into an image first because depth and row origin are checked on it
        // before it is turned into RGB.
        ASSERT_EQ(ReadTgaFile(out.c_str(), img.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
        EXPECT_EQ(img->bitsPerPixel, c.bits);
        EXPECT_EQ(img->rowOrigin, c.rowOrigin);
        kvtest::ExpectSameAsMagick(out, kvtest::ImageToRgb(img.get()));
    }

    // Hand-made variants: a plain file stored top-left, 16-bit pixels, 16-bit map entries.
    std::string plain = dir.file("plain.tga"), top = dir.file("top.tga");
    kvtest::MakeWithPeer({"convert", src, "TGA:OUT"}, plain);
    kvtest::WriteFileBytes(top, MakeTopLeft(kvtest::ReadFileBytes(plain)));
    kvtest::Rgb ours;
    ASSERT_EQ(kvtest::ReadOurs(ReadTgaFile, top, &ours), IMG_OK);
    // The top-left copy holds the same picture as plain, so ImageMagick's reading of plain is the
    // expected result for it.
    kvtest::ExpectSameAsMagick(plain, ours);
    // 37 x 23 is 851 pixels, so the indexes of the mapped file wrap around several times.
    kvtest::Rgb pic = kvtest::TestPicture(37, 23, 3);
    for (bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "16-bit map" : "16-bit pixels");
        std::string p = dir.file("sixteen.tga");
        kvtest::WriteFileBytes(p, MakeSixteenBit(pic, mapped));
        ASSERT_EQ(kvtest::ReadOurs(ReadTgaFile, p, &ours), IMG_OK);
        // Readers widen five bits to eight in different ways, so these files are compared under
        // FIVE_BIT and not for equal bytes.
        kvtest::ExpectSameAsMagick(p, ours, kvtest::FIVE_BIT);
    }
}

// PIL's TGA files of every origin: PIL writes bottom-left and top-left files (plain and
// run-length, true colour, grey and colour-mapped) of the picture turned left to right, and the
// descriptor's bit 4 is then set, which makes them right-to-left files of the picture itself.
// Each reads with PIL's pixels and with the picture's. PIL's files 5000 pixels wide, and one
// whose y origin is 16448, are recognised as TGA.
TEST(TgaPeers, PilFilesOfAllFourOriginsReadWithItsPixels) {
    const std::string py = kvpeer::PilPython();
    if (py.empty())
        GTEST_SKIP() << "PIL not installed";
    kvtest::TempDir dir;
    const std::string src = kvtest::SourcePpm(dir);
    // File names are mode_right_top_rle.tga, and the loops below rebuild them: grey_1_0_1.tga is
    // grey, right-to-left, bottom-up and run-length. Setting bytes 10 and 11 to 0x40 gives the y
    // origin 0x4040, which is 16448.
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "src, d = sys.argv[1], sys.argv[2]\n"
        "pic = Image.open(src).convert('RGB')\n"
        "modes = {'rgb': pic, 'grey': pic.convert('L'),\n"
        "         'mapped': pic.convert('P', palette=Image.ADAPTIVE, colors=60)}\n"
        "for name, im in modes.items():\n"
        "    for right in (0, 1):\n"
        "        src_im = im.transpose(Image.FLIP_LEFT_RIGHT) if right else im\n"
        "        for top in (-1, 1):\n"
        "            for rle in (None, 'tga_rle'):\n"
        "                f = '%s/%s_%d_%d_%d.tga' % (d, name, right, top > 0, rle is not None)\n"
        "                src_im.save(f, orientation=top, compression=rle)\n"
        "                if right:\n"
        "                    b = bytearray(open(f, 'rb').read())\n"
        "                    b[17] |= 0x10\n"
        "                    open(f, 'wb').write(b)\n"
        "wide = pic.resize((5000, 2))\n"
        "wide.save(d + '/wide.tga')\n"
        "wide.save(d + '/wide_rle.tga', compression='tga_rle')\n"
        "pic.save(d + '/origin.tga')\n"
        "b = bytearray(open(d + '/origin.tga', 'rb').read())\n"
        "b[10] = b[11] = 0x40\n"
        "open(d + '/origin.tga', 'wb').write(b)\n";
    ASSERT_EQ(kvtest::RunProgram({py, "-c", script, src, dir.path().string()}), 0);
    kvtest::Rgb picture;
    ASSERT_TRUE(kvtest::ReadPnm(src, &picture));
    for (const char *mode : {"rgb", "grey", "mapped"}) {
        for (int right : {0, 1}) {
            for (int top : {0, 1}) {
                for (int rle : {0, 1}) {
                    const std::string name = std::string(mode) + "_" + std::to_string(right) + "_" +
                                             std::to_string(top) + "_" + std::to_string(rle) +
                                             ".tga";
                    SCOPED_TRACE(name);
                    const std::string path = dir.file(name);
                    kvtest::Rgb ours, pil;
                    ASSERT_EQ(kvtest::ReadOurs(ReadTgaFile, path, &ours), IMG_OK);
                    ASSERT_TRUE(kvpeer::PilDecode(path, &pil));
                    EXPECT_EQ(kvtest::MaxDifference(ours, pil), 0) << kvfix::FirstDiff(ours, pil);
                    // Grey conversion and the 60-colour palette change the colours, so only the
                    // rgb files can be held against the source picture.
                    if (std::string(mode) == "rgb") {
                        EXPECT_EQ(kvtest::MaxDifference(ours, picture), 0);
                    }
                }
            }
        }
    }
    struct Detected {
        const char *file;
        int width, height;
    } detected[] = {{"wide.tga", 5000, 2}, {"wide_rle.tga", 5000, 2}, {"origin.tga", 37, 23}};
    for (const Detected &d : detected) {
        SCOPED_TRACE(d.file);
        const std::string path = dir.file(d.file);
        ImageFileInfo info;
        // TGA has no signature at its start, so these header values must not put detection off.
        // The width 5000 is stored as the bytes 0x88 0x13.
        ASSERT_EQ(GetImageFileInfo(path.c_str(), &info), IMG_OK);
        EXPECT_EQ(info.fileType, FILE_TGA);
        EXPECT_EQ(info.width, d.width);
        EXPECT_EQ(info.height, d.height);
        kvtest::Rgb ours, pil;
        ASSERT_EQ(kvtest::ReadOurs(ReadTgaFile, path, &ours), IMG_OK);
        ASSERT_TRUE(kvpeer::PilDecode(path, &pil));
        EXPECT_EQ(kvtest::MaxDifference(ours, pil), 0);
    }
}

// A 24-bit and an 8-bit palette image are each written at four depths, read back with our reader,
// and that reading is compared with ImageMagick's of the same file.
TEST(TgaPeers, FilesWeWriteReadInImageMagick) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    std::string src = kvtest::SourcePpm(dir), pal = dir.file("pal.bmp");
    // 230 colours are too many for a 4-bit palette, so the BMP has to hold 8-bit pixels.
    ASSERT_EQ(
        kvtest::RunProgram({"convert", src, "-colors", "230", "-type", "Palette", "BMP3:" + pal}),
        0);
    kvtest::TestImage deep, img8;
    kvtest::MakeTestPicture24(deep.get(), 37, 23, 2, 0);
    ASSERT_EQ(ReadBmpFile(pal.c_str(), img8.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    kvtest::Rgb source = kvtest::ImageToRgb(deep.get());
    for (ImageDesc *img : {deep.get(), img8.get()}) {
        for (int bits : {8, 16, 24, 32}) {
            SCOPED_TRACE(::testing::Message() << img->bitsPerPixel << " as " << bits);
            std::string out = dir.file("ours.tga");
            ASSERT_EQ(WriteTgaFile(out.c_str(), img, bits), IMG_OK);
            kvtest::Rgb back;
            ASSERT_EQ(kvtest::ReadOurs(ReadTgaFile, out, &back), IMG_OK);
            kvtest::ExpectSameAsMagick(out, back,
                                       bits == 16 ? kvtest::FIVE_BIT : kvtest::SAME_PIXELS);
            // 24 and 32 bits keep all colours of the 24-bit picture, so here the source itself
            // must come back; -1 means that no pixel differs. At 8 and 16 bits colours are
            // reduced.
            if (img == deep.get() && bits >= 24) {
                EXPECT_EQ(kvtest::FirstDifference(back, source), -1);
            }
        }
    }
}

} // namespace
