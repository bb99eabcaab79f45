// The BMP writer and the streaming 24-bit writer: layouts, palettes, depth conversions, row
// order, and the buffered reader they are read back through.
#include <gtest/gtest.h>

#include "formats/bmp_test_image.h"
#include "formats/buffered_reader.h"
#include "formats/formats.h"
#include "host/hooks.h"
#include "host/memory.h"

using namespace kivo;

namespace {

struct BmpWrite : ::testing::Test {
    kvtest::TempDir dir;
    std::string path = dir.file("out.bmp");
};

uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A 24-bit picture written at 24 bits reads back unchanged in both layouts, whatever the
// image's row and colour order, and a 32-bit or 16-bit image gives its own colours.
TEST_F(BmpWrite, DeepImagesRoundTrip) {
    struct Case {
        int bits;
        uint8_t rowOrigin;
        uint8_t colorOrder;
        int layout;
    };
    const Case cases[] = {{24, 2, 1, 1}, {24, 0, 1, 1}, {24, 2, 0, 2},
                          {24, 0, 0, 2}, {32, 2, 1, 1}, {32, 0, 0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, origin " << int(c.rowOrigin)
                                          << ", order " << int(c.colorOrder));
        kvtest::TestImage src, back;
        kvtest::MakeTestPicture24(src.get(), 7, 5, c.rowOrigin, c.colorOrder, c.bits);
        ASSERT_EQ(WriteBmpFile(path.c_str(), src.get(), 24, c.layout), IMG_OK);
        std::vector<uint8_t> f = kvtest::ReadFileBytes(path);
        EXPECT_EQ(Le32(f, 14), c.layout == 1 ? 40u : 12u);
        EXPECT_EQ(Le32(f, 2), f.size());
        ASSERT_EQ(ReadBmpFile(path.c_str(), back.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
        EXPECT_EQ(back->bitsPerPixel, 24);
        EXPECT_EQ(
            kvtest::FirstDifference(kvtest::ImageToRgb(src.get()), kvtest::ImageToRgb(back.get())),
            -1);
    }
}

TEST_F(BmpWrite, SixteenBitImageWidensItsFields) {
    kvtest::TestImage src, back;
    // Fields 31, 1, 0 (first, second, third) -> bytes 255, 15, 0.
    kvtest::MakeImage(src.get(), 1, 1, 16, {{0x3F, 0x00}});
    ASSERT_EQ(WriteBmpFile(path.c_str(), src.get(), 24, 1), IMG_OK);
    std::vector<uint8_t> f = kvtest::ReadFileBytes(path);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54, f.begin() + 57),
              std::vector<uint8_t>({255, 15, 0}));
}

// Palette images: 8-bit output carries the image's palette (4 or 3 bytes an entry), 4-bit
// output of an 8-bit image a 16-level grey ramp by brightness, 4-bit output of a 4-bit image
// its own palette, a 1-bit source its own two colours.
TEST_F(BmpWrite, PaletteOutputs) {
    kvtest::TestImage img8;
    kvtest::MakeImage(img8.get(), 3, 2, 8, {{0x10, 0x25, 0xFF}, {0, 1, 2}});
    for (int i = 0; i < 256; ++i)
        img8->palette[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), 7, 0};

    // 8 bits, Windows: palette at 54, pixels at 54 + 1024, bottom row (image row 1) first.
    ASSERT_EQ(WriteBmpFile(path.c_str(), img8.get(), 8, 1), IMG_OK);
    std::vector<uint8_t> f = kvtest::ReadFileBytes(path);
    EXPECT_EQ(Le32(f, 10), 54u + 1024u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54 + 4 * 0x25, f.begin() + 58 + 4 * 0x25),
              std::vector<uint8_t>({0x25, 255 - 0x25, 7, 0}));
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1078, f.begin() + 1086),
              std::vector<uint8_t>({0, 1, 2, 0, 0x10, 0x25, 0xFF, 0}));

    // 8 bits, OS/2: three bytes an entry.
    ASSERT_EQ(WriteBmpFile(path.c_str(), img8.get(), 8, 2), IMG_OK);
    f = kvtest::ReadFileBytes(path);
    EXPECT_EQ(Le32(f, 10), 26u + 768u);
    EXPECT_EQ(f[26 + 3 * 0x25], 0x25);
    EXPECT_EQ(f[26 + 3 * 0x25 + 1], 255 - 0x25);

    // 4 bits: grey ramp 16 x i, each pixel the level of its colour's brightness (not its
    // index / 16): white 15, mid grey 8, black 0.
    img8->palette[0x10] = PaletteEntry{255, 255, 255, 0};
    img8->palette[0x25] = PaletteEntry{128, 128, 128, 0};
    img8->palette[0xFF] = PaletteEntry{0, 0, 0, 0};
    ASSERT_EQ(WriteBmpFile(path.c_str(), img8.get(), 4, 1), IMG_OK);
    f = kvtest::ReadFileBytes(path);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54 + 4 * 3, f.begin() + 58 + 4 * 3),
              std::vector<uint8_t>({48, 48, 48, 0}));
    EXPECT_EQ(f[54 + 64 + 4], 0xF8); // top row white, grey, black -> F 8 0
    EXPECT_EQ(f[54 + 64 + 5], 0x00);

    // 4 bits from a 4-bit image: its own sixteen colours, pixels unchanged.
    kvtest::TestImage img4;
    kvtest::MakeImage(img4.get(), 3, 1, 4, {{0x1A, 0x50}});
    for (int i = 0; i < 16; ++i)
        img4->palette[i] = PaletteEntry{uint8_t(10 * i), uint8_t(200 - i), uint8_t(i), 0};
    ASSERT_EQ(WriteBmpFile(path.c_str(), img4.get(), 4, 1), IMG_OK);
    f = kvtest::ReadFileBytes(path);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54 + 4 * 10, f.begin() + 58 + 4 * 10),
              std::vector<uint8_t>({100, 190, 10, 0}));
    EXPECT_EQ(f[54 + 64], 0x1A);
    EXPECT_EQ(f[54 + 64 + 1] & 0xF0, 0x50);

    // A 1-bit source keeps its own two colours (here white, then dark blue) and its pixels.
    kvtest::TestImage img1;
    kvtest::MakeImage(img1.get(), 8, 1, 1, {{0x0F}});
    img1->palette[0] = PaletteEntry{255, 255, 255, 0};
    img1->palette[1] = PaletteEntry{40, 0, 0, 0};
    for (int bits : {4, 8}) {
        ASSERT_EQ(WriteBmpFile(path.c_str(), img1.get(), bits, 1), IMG_OK);
        f = kvtest::ReadFileBytes(path);
        EXPECT_EQ(Le32(f, 54), 0x00FFFFFFu) << bits;
        EXPECT_EQ(Le32(f, 58), 0x00000028u) << bits;
        const size_t pixels = 54 + 4 * (size_t(1) << bits);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + pixels, f.begin() + pixels + 4),
                  bits == 8 ? std::vector<uint8_t>({0, 0, 0, 0})
                            : std::vector<uint8_t>({0x00, 0x00, 0x11, 0x11}))
            << bits;
    }
}

TEST_F(BmpWrite, DeepImageAtEightBitsGoesThroughAReducedCopy) {
    kvtest::TestImage src, back;
    kvtest::MakeTestPicture24(src.get(), 16, 16);
    ImageDesc before = src.d;
    ASSERT_EQ(WriteBmpFile(path.c_str(), src.get(), 8, 1), IMG_OK);
    EXPECT_EQ(src->bitsPerPixel, 24);
    EXPECT_EQ(src->memoryBlock, before.memoryBlock);
    EXPECT_EQ(src->flags, before.flags);
    ASSERT_EQ(ReadBmpFile(path.c_str(), back.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
    EXPECT_EQ(back->bitsPerPixel, 8);
    // The smooth test picture keeps its look through 256 colours.
    EXPECT_GT(kvtest::Psnr(kvtest::ImageToRgb(src.get()), kvtest::ImageToRgb(back.get())), 25);
}

TEST_F(BmpWrite, ShowsTheSaveCursorAndRefusesBadRequests) {
    static std::vector<host::CursorKind> seen;
    seen.clear();
    host::SetCursorHook([](host::CursorKind k) { seen.push_back(k); });
    kvtest::TestImage src;
    kvtest::MakeTestPicture24(src.get(), 4, 4);
    EXPECT_EQ(WriteBmpFile(path.c_str(), src.get(), 24, 1), IMG_OK);
    host::SetCursorHook(nullptr);
    EXPECT_EQ(seen, std::vector<host::CursorKind>({host::CURSOR_SAVE, host::CURSOR_NORMAL}));

    std::string other = dir.file("x.bmp");
    EXPECT_EQ(WriteBmpFile(other.c_str(), src.get(), 16, 1), IMG_ERR_TYPE);
    EXPECT_FALSE(host::FileExists(other)) << "nothing is created for a refused depth";
    EXPECT_EQ(WriteBmpFile(dir.file("no/such/dir.bmp").c_str(), src.get(), 24, 1), IMG_ERR_CREATE);
}

// A 2-bit image (a GIF with a 4-entry table loads so) is widened like 1- and 4-bit images by
// every writer, so each file shows the same picture.
TEST_F(BmpWrite, TwoBitImagesWidenInEveryWriter) {
    kvtest::TestImage two;
    kvtest::MakeImage(two.get(), 5, 2, 2, {{0x1B, 0xC0}, {0xE4, 0x40}});
    const PaletteEntry colours[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {9, 9, 250, 0}};
    for (int i = 0; i < 4; ++i)
        two->palette[i] = colours[i];
    const kvtest::Rgb expected = kvtest::ImageToRgb(two.get());
    struct Case {
        const char *name;
        int (*write)(const char *, const ImageDesc *, int);
        int (*read)(const char *, ImageDesc *, int, int, int, int);
        int bits;
    };
    const Case cases[] = {
        {"BMP 8", [](const char *f, const ImageDesc *d, int b) { return WriteBmpFile(f, d, b, 1); },
         ReadBmpFile, 8},
        {"BMP 24",
         [](const char *f, const ImageDesc *d, int b) { return WriteBmpFile(f, d, b, 2); },
         ReadBmpFile, 24},
        {"TGA 8", WriteTgaFile, ReadTgaFile, 8},
        {"TGA 24", WriteTgaFile, ReadTgaFile, 24},
        {"PCX 8", WritePcxFile, ReadPcxFile, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TestImage back;
        ASSERT_EQ(c.write(path.c_str(), two.get(), c.bits), IMG_OK);
        ASSERT_EQ(c.read(path.c_str(), back.get(), IMG_LOAD, 0, 0, 0), IMG_OK);
        EXPECT_EQ(kvtest::FirstDifference(kvtest::ImageToRgb(back.get()), expected), -1);
    }
}

// The stream writer makes the same file as WriteBmpFile, whichever end the rows arrive from.
TEST_F(BmpWrite, StreamWriterPlacesRowsUprightInEitherOrder) {
    const int32_t w = 5, h = 4;
    kvtest::TestImage src;
    kvtest::MakeTestPicture24(src.get(), w, h, 2, 1);
    for (int layout : {1, 2}) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(WriteBmpFile(path.c_str(), src.get(), 24, layout), IMG_OK);
        std::vector<uint8_t> expected = kvtest::ReadFileBytes(path);
        // Top row first (image row 0 is the top), then bottom first.
        for (int order : {2, 0}) {
            std::string sp = dir.file("s.bmp");
            int handle = BmpStreamOpen(sp.c_str(), w, h, layout, order);
            ASSERT_GE(handle, 0);
            std::vector<uint8_t> row(size_t(src->bytesPerRow));
            ImageLock(src.get());
            for (int32_t i = 0; i < h; ++i) {
                int32_t r = order == 2 ? i : h - 1 - i;
                ASSERT_GT(ImageGetRow(src.get(), row.data(), r, src->bytesPerRow), 0);
                ASSERT_EQ(BmpStreamWrite(handle, row.data(), 1), IMG_OK);
            }
            ImageUnlock(src.get());
            EXPECT_EQ(BmpStreamWrite(handle, row.data(), 1), IMG_ERR_WRITE) << "past the height";
            BmpStreamClose(handle);
            EXPECT_EQ(kvtest::ReadFileBytes(sp), expected) << "order " << order;
        }
    }
    EXPECT_EQ(BmpStreamOpen(dir.file("no/dir.bmp").c_str(), w, h, 1, 0), IMG_ERR_CREATE);
}

// The buffered reader delivers the file in order across refills, with a full buffer, a smaller
// one (memory cap) and none at all.
TEST(BufferedReader, DeliversTheFileInOrderWhateverItsBuffer) {
    kvtest::TempDir dir;
    std::vector<uint8_t> data(200000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + i / 251);
    std::string p = dir.file("data");
    kvtest::WriteFileBytes(p, data);
    const uint64_t saved = host::MemoryLimit();
    for (uint64_t cap : {uint64_t(0), host::MemoryInUse() + 5000, host::MemoryInUse() + 10}) {
        SCOPED_TRACE(cap);
        host::File f;
        ASSERT_TRUE(f.Open(p, host::FILE_READ));
        host::SetMemoryLimit(cap);
        BufferedReadStart();
        host::SetMemoryLimit(saved);
        std::vector<uint8_t> got;
        std::vector<uint8_t> chunk(70001);
        for (uint32_t n = 1;; n = n * 3 + 7) {
            uint32_t want = n % 70001;
            int64_t r = BufferedRead(&f, chunk.data(), want);
            got.insert(got.end(), chunk.begin(), chunk.begin() + r);
            if (r < want)
                break;
        }
        int b = BufferedReadByte(&f);
        BufferedReadEnd();
        EXPECT_EQ(b, -1);
        EXPECT_EQ(got, data);
    }
}

} // namespace
