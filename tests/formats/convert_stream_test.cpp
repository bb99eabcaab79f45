// Conversions that read their TGA or TIFF source row by row from the file instead of loading
// it: every destination and depth gets the bytes (and the result) of the conversion of the
// loaded picture, whatever the source's depth, row order, padding or length, under a memory
// cap too, and a conversion onto its own source still works.
#include <gtest/gtest.h>

#include "formats/convert.h"
#include "formats/formats.h"
#include "formats/gif_tiff_fixtures.h"
#include "formats/tiff.h"
#include "host/memory.h"
#include "support/test_support.h"

using namespace kivo;

namespace {

// An image of `bits` (8: a palette of 256 colours) of the test picture, rows from the top
// (rowOrigin 2) or the bottom (0).
void MakeSource(ImageDesc *d, int w, int h, int bits, uint8_t rowOrigin) {
    kvfix::MakeImage(d, w, h, bits, rowOrigin);
    const kvtest::Rgb pic = kvtest::TestPicture(w, h, uint32_t(bits + rowOrigin));
    for (int i = 0; i < 256; ++i)
        d->palette[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = pic.at(x, rowOrigin == 2 ? y : h - 1 - y);
            if (bits == 8)
                row.push_back(uint8_t(p[0] ^ p[2]));
            else if (bits == 16)
                row.insert(row.end(), {uint8_t(p[0] | p[1] << 5), uint8_t(p[2] >> 1)});
            else
                row.insert(row.end(), {p[2], p[1], p[0]});
            if (bits == 32)
                row.push_back(uint8_t(x * 5 + y));
        }
        kvfix::PutRow(d, y, row);
    }
}

// The file ConvertImageFile wrote before it streamed: the source loaded, then written.
int LoadedConversion(const std::string &source, int sourceType, const std::string &out, int type,
                     int bits) {
    kvfix::ImageHolder image;
    int rc =
        ReaderForType(sourceType)(source.c_str(), &image.d, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
    return rc == IMG_OK ? WriteByType(out.c_str(), &image.d, type, bits) : rc;
}

struct Source {
    std::string name;
    int type;
};

// A 24-bit BMP file as most programs write it (40-byte header, rows from the bottom, padded to
// four bytes) of a picture given top row first.
void WriteBottomUpBmp(const std::string &path, const kvtest::Rgb &pic) {
    const uint32_t rowBytes = (uint32_t(pic.width) * 3 + 3) & ~3u;
    const uint32_t dataBytes = rowBytes * uint32_t(pic.height);
    std::vector<uint8_t> b(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, 54 + dataBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(pic.width));
    put32(22, uint32_t(pic.height));
    b[26] = 1;  // planes
    b[28] = 24; // bits per pixel
    put32(34, dataBytes);
    for (int y = pic.height - 1; y >= 0; --y) {
        for (int x = 0; x < pic.width; ++x)
            b.insert(b.end(), {pic.at(x, y)[2], pic.at(x, y)[1], pic.at(x, y)[0]});
        b.resize(b.size() + rowBytes - uint32_t(pic.width) * 3, 0);
    }
    kvtest::WriteFileBytes(path, b);
}

// Writes the sources: TGA files of 8, 16, 24 and 32 bits from either end, one cut short in
// its pixels, uncompressed TIFF files of 8 and 24 bits and a 24-bit BMP file (whose direct
// rows are not the loaded image's); widths that need row padding.
std::vector<Source> WriteSources(const kvtest::TempDir &dir, int w, int h) {
    std::vector<Source> sources;
    struct Kind {
        int bits;
        uint8_t rowOrigin;
        int type;
    };
    const Kind kinds[] = {{24, 0, FILE_TGA}, {24, 2, FILE_TGA}, {16, 0, FILE_TGA},
                          {32, 2, FILE_TGA}, {8, 0, FILE_TGA},  {24, 2, FILE_TIFF},
                          {8, 2, FILE_TIFF}, {24, 0, FILE_TIFF}};
    for (const Kind &k : kinds) {
        kvfix::ImageHolder img;
        MakeSource(&img.d, w, h, k.bits, k.rowOrigin);
        std::string name =
            dir.file("s" + std::to_string(sources.size()) + (k.type == FILE_TGA ? ".tga" : ".tif"));
        EXPECT_EQ(k.type == FILE_TGA ? WriteTgaFile(name.c_str(), &img.d, k.bits)
                                     : WriteTiffFile(name.c_str(), &img.d, k.bits),
                  IMG_OK)
            << name;
        sources.push_back({name, k.type});
    }
    // A 24-bit TGA file cut in the middle of a row: its missing rows are black either way.
    std::vector<uint8_t> bytes = kvtest::ReadFileBytes(sources[0].name);
    bytes.resize(bytes.size() * 2 / 3 + 1);
    kvtest::WriteFileBytes(dir.file("cut.tga"), bytes);
    sources.push_back({dir.file("cut.tga"), FILE_TGA});
    WriteBottomUpBmp(dir.file("s.bmp"), kvtest::TestPicture(w, h, 9));
    sources.push_back({dir.file("s.bmp"), FILE_BMP});
    return sources;
}

// Every destination and depth the writers take.
struct Destination {
    int type;
    int bits;
};
const Destination kDestinations[] = {
    {FILE_BMP, 24}, {FILE_BMP, 8},  {FILE_BMP, 4},  {FILE_BMP_OS2, 24}, {FILE_TGA, 8},
    {FILE_TGA, 16}, {FILE_TGA, 24}, {FILE_TGA, 32}, {FILE_TIFF, 24},    {FILE_TIFF, 8},
    {FILE_TIFF, 1}, {FILE_PCX, 8},  {FILE_PCX, 4},  {FILE_PCX, 1},      {FILE_GIF, 8},
};

// Converts every source to every destination both ways and expects the same result and bytes.
void ExpectSameAsLoaded(const kvtest::TempDir &dir, const std::vector<Source> &sources) {
    for (const Source &s : sources)
        for (const Destination &d : kDestinations) {
            const std::string loaded = dir.file("loaded.out"), streamed = dir.file("streamed.out");
            const int expected = LoadedConversion(s.name, s.type, loaded, d.type, d.bits);
            const int rc =
                ConvertImageFile(s.name.c_str(), s.type, streamed.c_str(), d.type, 0, 0, d.bits);
            EXPECT_EQ(rc, expected) << s.name << " to type " << d.type << " at " << d.bits;
            if (expected == IMG_OK) {
                EXPECT_TRUE(kvtest::ReadFileBytes(streamed) == kvtest::ReadFileBytes(loaded))
                    << s.name << " to type " << d.type << " at " << d.bits;
            }
            std::remove(loaded.c_str());
            std::remove(streamed.c_str());
        }
}

TEST(ConvertStreamed, EveryDestinationGetsTheBytesOfTheLoadedPicture) {
    kvtest::TempDir dir;
    ExpectSameAsLoaded(dir, WriteSources(dir, 37, 23));
}

TEST(ConvertStreamed, RowsAcrossReadWindowsAndUnderAMemoryCap) {
    kvtest::TempDir dir;
    // 24-bit rows of 1503 bytes: a 1 MiB read window ends inside a row.
    const std::vector<Source> sources = WriteSources(dir, 501, 900);
    ExpectSameAsLoaded(dir, {sources[0], sources[1], sources[5]});
    // A cap below the picture: the loaded image goes to a swap file, the streamed one keeps
    // its small window; the bytes are the same.
    const uint64_t saved = host::MemoryLimit();
    host::SetMemoryLimit(host::MemoryInUse() + (uint64_t(400) << 10));
    ExpectSameAsLoaded(dir, {sources[0], sources[5]});
    host::SetMemoryLimit(saved);
}

TEST(ConvertStreamed, ConversionOntoItsOwnSourceStillWorks) {
    kvtest::TempDir dir;
    const std::vector<Source> sources = WriteSources(dir, 37, 23);
    for (const Source &s : {sources[0], sources[5]}) {
        const std::string expected = dir.file("expected.bmp");
        ASSERT_EQ(LoadedConversion(s.name, s.type, expected, FILE_BMP, 24), IMG_OK);
        // The writer replaces the file the rows come from: the picture must be read first.
        ASSERT_EQ(ConvertImageFile(s.name.c_str(), s.type, s.name.c_str(), FILE_BMP, 0, 0, 24),
                  IMG_OK)
            << s.name;
        EXPECT_TRUE(kvtest::ReadFileBytes(s.name) == kvtest::ReadFileBytes(expected)) << s.name;
    }
}

} // namespace
