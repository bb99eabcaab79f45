// Sources read straight from their files while they are compressed: the rows that reach the
// encoder are those of the picture, however the file's rows are windowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "compress_fixtures.h"
#include "formats/source_adaptors.h"
#include "host/memory.h"

namespace {

using namespace kivo;

// Compresses the file to a JFIF stream through the entry point of its format.
int CompressFileAs(const std::string &src, const std::string &out, int kind) {
    switch (kind) {
    case FILE_BMP:
        return CompressBmp(src.c_str(), out.c_str(), COMP_JFIF, 50, 0);
    case FILE_TIFF:
        return CompressTif(src.c_str(), out.c_str(), COMP_JFIF, 50, 0);
    default:
        return CompressTga(src.c_str(), out.c_str(), COMP_JFIF, 50, 0);
    }
}

// The test picture with flat patches (runs in a run-length file) across it.
kvtest::Rgb PatchedPicture(int width, int height) {
    kvtest::Rgb pic = kvtest::TestPicture(width, height, 9);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x / 37 + y / 11) % 3 == 0)
                std::memset(pic.at(x, y), 40 + 50 * ((x / 37) % 4), 3);
    return pic;
}

// Writes a run-length copy of a plain TGA file whose packets run over the whole stored pixel
// stream, not row by row: runs of two or more equal pixels and raw stretches, up to 128 pixels
// each, many of them continued from one row into the next.
void RunLengthCopy(const std::string &plain, const std::string &path) {
    std::vector<uint8_t> f = kvtest::ReadFileBytes(plain);
    const size_t n = size_t(f[16] + 7) / 8;
    const size_t start = 18 + f[0] + (f[1] ? size_t(f[5] | f[6] << 8) * ((f[7] + 7) / 8) : 0);
    const std::vector<uint8_t> pixels(f.begin() + long(start), f.end());
    f.resize(start);
    f[2] = uint8_t(f[2] + 8);
    const size_t count = pixels.size() / n;
    auto same = [&](size_t a, size_t b) {
        return std::equal(pixels.begin() + long(a * n), pixels.begin() + long(a * n + n),
                          pixels.begin() + long(b * n));
    };
    for (size_t i = 0; i < count;) {
        size_t k = 1;
        while (i + k < count && k < 128 && same(i, i + k))
            ++k;
        if (k >= 2) {
            f.push_back(uint8_t(0x80 | (k - 1)));
            f.insert(f.end(), pixels.begin() + long(i * n), pixels.begin() + long(i * n + n));
        } else {
            // A raw stretch up to the next pair of equal pixels.
            while (i + k < count && k < 128 && !(i + k + 1 < count && same(i + k, i + k + 1)))
                ++k;
            f.push_back(uint8_t(k - 1));
            f.insert(f.end(), pixels.begin() + long(i * n), pixels.begin() + long((i + k) * n));
        }
        i += k;
    }
    kvtest::WriteFileBytes(path, f);
}

// The picture as a bottom-first run-length TGA file of 16, 24 or 32 bits (RunLengthCopy).
void WriteRunsAcrossRows(const std::string &path, const kvtest::Rgb &pic, int bits) {
    const std::string plain = path + ".plain";
    kvtest::WriteTgaByHand(plain, pic, bits, false, false);
    RunLengthCopy(plain, path);
}

// A picture of 701 x 520 (1.09 MB of rows, several windows, rows across window edges) in a
// plain bottom-first TGA file, a BMP file and a TIFF file: each compresses to the stream that
// the same picture held in memory compresses to, with memory for the large window and under a
// cap that leaves only the ordinary 32 KiB cache. Bottom-first TGA files of 16 and 32 bits, a
// narrow one whose single band holds more rows than one vector read, and run-length ones with
// packets continued across rows, read from the end of the file back, give the streams of their
// pictures in memory too.
TEST(SourceWindow, DirectSourcesGiveTheStreamOfThePictureInMemory) {
    kvtest::TempDir dir;
    struct Picture {
        const char *name;
        int width, height, bits;
        bool otherFormats; // BMP and TIFF files of it as well
        bool runLength;    // a run-length TGA file of the patched picture
    } pictures[] = {
        {"701 x 520, 24 bits", 701, 520, 24, true, false},
        {"701 x 520, 16 bits", 701, 520, 16, false, false},
        {"701 x 520, 32 bits", 701, 520, 32, false, false},
        {"24 x 1500, 24 bits", 24, 1500, 24, false, false},
        {"run-length 701 x 520, 24 bits", 701, 520, 24, false, true},
        {"run-length 701 x 520, 16 bits", 701, 520, 16, false, true},
        {"run-length 90 x 1500, 32 bits", 90, 1500, 32, false, true},
    };
    const uint64_t saved = host::MemoryLimit();
    for (const Picture &p : pictures) {
        const kvtest::Rgb pic = p.runLength ? PatchedPicture(p.width, p.height)
                                            : kvtest::TestPicture(p.width, p.height, 9);
        ImageDesc img;
        ASSERT_TRUE(kvtest::MakeImage(pic, p.bits, &img));
        const std::string fromMemory = dir.file("memory.jpg");
        ASSERT_EQ(CompressImage(&img, fromMemory.c_str(), COMP_JFIF, 50, 0), IMG_OK);
        const std::vector<uint8_t> want = kvtest::ReadFileBytes(fromMemory);

        struct Source {
            const char *name;
            int kind;
            std::string path;
        };
        std::vector<Source> sources = {{"TGA bottom first", FILE_TGA, dir.file("s.tga")}};
        if (p.runLength)
            WriteRunsAcrossRows(sources[0].path, pic, p.bits);
        else
            kvtest::WriteTgaByHand(sources[0].path, pic, p.bits, false, false);
        if (p.otherFormats) {
            sources.push_back({"BMP", FILE_BMP, dir.file("s.bmp")});
            sources.push_back({"TIFF", FILE_TIFF, dir.file("s.tif")});
            ASSERT_EQ(WriteBmpFile(sources[1].path.c_str(), &img, 24, BMP_LAYOUT_WINDOWS), IMG_OK);
            ASSERT_EQ(WriteTiffFile(sources[2].path.c_str(), &img, 24), IMG_OK);
        }
        ImageFree(&img);

        for (const Source &s : sources) {
            for (bool capped : {false, true}) {
                SCOPED_TRACE(std::string(p.name) + ", " + s.name + (capped ? ", capped" : ""));
                // A cap of 8 MiB: the encoder's blocks fit, the large window does not.
                host::SetMemoryLimit(capped ? host::MemoryInUse() + (uint64_t(8) << 20) : saved);
                const std::string out = dir.file("out.jpg");
                const int rc = CompressFileAs(s.path, out, s.kind);
                host::SetMemoryLimit(saved);
                ASSERT_EQ(rc, IMG_OK);
                EXPECT_EQ(kvtest::ReadFileBytes(out), want);
            }
        }
    }
}

// 8-bit sources read through direct access, a plain TGA file, a run-length one and a PCX file
// (decoded row by row as the driver asks, from the top for JFIF and from the bottom for KIVO):
// each compresses to the stream of the same picture in memory, colour-mapped and grey, with and
// without the large window. The files' 8-bit depth adds 8 to Q, so the picture in memory is
// given 8 more.
TEST(SourceWindow, EightBitSourcesGiveTheStreamOfThePictureInMemory) {
    kvtest::TempDir dir;
    const kvtest::Rgb pic = PatchedPicture(701, 520);
    const uint64_t saved = host::MemoryLimit();
    for (const bool grey : {false, true}) {
        ImageDesc img;
        ASSERT_TRUE(kvtest::MakeImage(pic, 8, &img, grey));
        img.flags &= ~IMG_GRAY; // grey by its palette, as a file read back gives it
        const std::string tga = dir.file("s.tga"), rle = dir.file("r.tga"), pcx = dir.file("s.pcx");
        ASSERT_GT(WriteTgaFile(tga.c_str(), &img, 8), 0);
        RunLengthCopy(tga, rle);
        ASSERT_GT(WritePcxFile(pcx.c_str(), &img, 8), 0);
        // The PCX adaptor asked for direct access gives a direct image (not one loaded whole).
        int32_t w = 0, h = 0;
        int isGrey = -1;
        ASSERT_EQ(OpenPcxSource(pcx.c_str(), &w, &h, IMG_MODE_DIRECT, 2, &isGrey), IMG_OK);
        EXPECT_TRUE(SourceImage().image.flags & IMG_DIRECT);
        EXPECT_EQ(isGrey, grey ? 1 : 0);
        ReleaseSourceImage();
        for (const int type : {COMP_JFIF, COMP_KIVO}) {
            const std::string fromMemory = dir.file("memory.cmp");
            ASSERT_EQ(CompressImage(&img, fromMemory.c_str(), type, 58, 0), IMG_OK);
            const std::vector<uint8_t> want = kvtest::ReadFileBytes(fromMemory);
            for (bool capped : {false, true}) {
                SCOPED_TRACE(std::string(grey ? "grey" : "colour") + " type " +
                             std::to_string(type) + (capped ? ", capped" : ""));
                host::SetMemoryLimit(capped ? host::MemoryInUse() + (uint64_t(8) << 20) : saved);
                const std::string a = dir.file("a.cmp"), b = dir.file("b.cmp");
                const std::string c = dir.file("c.cmp");
                const int fromTga = CompressTga(tga.c_str(), a.c_str(), type, 50, 0);
                const int fromRle = CompressTga(rle.c_str(), c.c_str(), type, 50, 0);
                const int fromPcx = CompressPcx(pcx.c_str(), b.c_str(), type, 50, 0);
                host::SetMemoryLimit(saved);
                ASSERT_EQ(fromTga, IMG_OK);
                ASSERT_EQ(fromRle, IMG_OK);
                ASSERT_EQ(fromPcx, IMG_OK);
                EXPECT_EQ(kvtest::ReadFileBytes(b), want) << "pcx";
                if (type == COMP_JFIF) { // a KIVO file from a TGA file carries its TGA header
                    EXPECT_EQ(kvtest::ReadFileBytes(a), want) << "tga";
                }
                EXPECT_EQ(kvtest::ReadFileBytes(c), kvtest::ReadFileBytes(a)) << "run-length tga";
            }
        }
        ImageFree(&img);
    }
}

} // namespace
