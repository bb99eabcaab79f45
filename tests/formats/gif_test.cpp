// GIF reader and writer, and the LZW coder under them.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/gif_tiff_fixtures.h"
#include "process/display_copy.h"
#include "support/test_support.h"

using namespace kivo;
using kvfix::BuildGif;
using kvfix::GifSpec;

namespace {

// Each value stays below mod, so it is a valid index for a table of mod entries. The i / 5 term
// shifts the pattern at every fifth value: for i = 11 the sum is 77 + 2 = 79, which gives 15 with
// mod 16 and 79 with mod 256.
std::vector<uint8_t> Ramp(size_t n, int mod) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t((i * 7 + i / 5) % size_t(mod));
    return v;
}

int ReadGif(const std::string &path, ImageDesc *d) {
    return ReadGifFile(path.c_str(), d, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
}

// The picture row y (top first) of a loaded GIF as palette indices.
std::vector<int> PictureRow(ImageDesc *d, int32_t y) {
    // GetRow counts rows as they are stored, so y must be mirrored when stored row 0 is the bottom
    // one: in an image of height 3, picture row 0 is then stored row 2.
    std::vector<uint8_t> row = kvfix::GetRow(d, RowZeroIsTop(*d) ? y : d->height - 1 - y);
    std::vector<int> out;
    for (int32_t x = 0; x < d->width; ++x)
        out.push_back(kvfix::IndexAt(row, x, d->bitsPerPixel));
    return out;
}

TEST(GifRead, TableSizesGiveTheImageDepthAndPalette) {
    // Table bits -> image bits: the model has 1, 2, 4 and 8 bits.
    const int expected[9] = {0, 1, 2, 4, 4, 8, 8, 8, 8};
    kvtest::TempDir dir;
    for (int tableBits = 1; tableBits <= 8; ++tableBits) {
        SCOPED_TRACE(tableBits);
        GifSpec s;
        s.width = 5;
        s.height = 3;
        s.globalBits = tableBits;
        // GIF allows no LZW code size below 2, so even the two-colour table is coded with 2 bits
        // and a clear code of 4.
        s.minCodeSize = std::max(2, tableBits);
        s.values = Ramp(15, 1 << tableBits);
        kvtest::WriteFileBytes(dir.file("t.gif"), BuildGif(s));
        kvfix::ImageHolder h;
        ASSERT_EQ(ReadGif(dir.file("t.gif"), &h.d), IMG_OK);
        EXPECT_EQ(h.d.bitsPerPixel, expected[tableBits]);
        // The colour count keeps the table's own size although the depth is rounded up: a 3-bit
        // table gives 8 colours in a 4-bit image.
        EXPECT_EQ(h.d.colorCount, 1 << tableBits);
        EXPECT_EQ(h.d.rowOrigin, 0);
        EXPECT_EQ(h.d.fileType, FILE_GIF);
        EXPECT_EQ(h.d.fileName, "t.gif");
        // The last entry is right only if the whole table was read at the correct offset. Its
        // three channels follow different formulas, so for most sizes a swapped order shows too;
        // for 8 bits they are 255, 254 and 0.
        const int last = (1 << tableBits) - 1;
        EXPECT_EQ(h.d.palette[last].red, uint8_t(last * 1));
        EXPECT_EQ(h.d.palette[last].green, uint8_t(last * 2));
        EXPECT_EQ(h.d.palette[last].blue, uint8_t(255 - last));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(PictureRow(&h.d, y)[size_t(x)], s.values[size_t(y * 5 + x)]);
    }
}

TEST(GifRead, InterlacedRowsGoToTheirPasses) {
    GifSpec s;
    s.width = 3;
    s.height = 10;
    s.interlaced = true;
    for (int i = 0; i < 10; ++i)
        for (int x = 0; x < 3; ++x)
            s.values.push_back(uint8_t(i)); // stream row i holds the value i
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("i.gif"), BuildGif(s));
    kvfix::ImageHolder h;
    ASSERT_EQ(ReadGif(dir.file("i.gif"), &h.d), IMG_OK);
    // Pass one takes every 8th row from 0, pass two every 8th from 4, pass three every 4th from 2
    // and the last every 2nd from 1. With 10 rows, pass two therefore yields row 4 alone.
    const int order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}; // picture rows in stream order
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(PictureRow(&h.d, order[i])[0], i) << "picture row " << order[i];
}

TEST(GifRead, InterlacedShortImagesSkipEmptyPasses) {
    // Height 1 has only the first pass, height 2 skips the second and third, height 3 skips the
    // second, and height 5 is the first to use all four.
    for (int height : {1, 2, 3, 5}) {
        GifSpec s;
        s.width = 2;
        s.height = height;
        s.interlaced = true;
        // Values start at 1, so a row that was never written, and stays 0, cannot pass for a
        // decoded one.
        for (int i = 0; i < height; ++i)
            s.values.insert(s.values.end(), 2, uint8_t(i + 1));
        kvtest::TempDir dir;
        kvtest::WriteFileBytes(dir.file("i.gif"), BuildGif(s));
        kvfix::ImageHolder h;
        ASSERT_EQ(ReadGif(dir.file("i.gif"), &h.d), IMG_OK);
        std::vector<int> seen;
        for (int y = 0; y < height; ++y)
            seen.push_back(PictureRow(&h.d, y)[1]);
        std::vector<int> order;
        // Rebuilds the stream order from the pass starts, with steps 8, 8, 4 and 2. A start at or
        // beyond the height adds nothing; height 3 gives 0, 2, 1.
        for (int start : {0, 4, 2, 1})
            for (int r = start; r < height; r += start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2)
                order.push_back(r);
        for (int i = 0; i < height; ++i)
            EXPECT_EQ(seen[size_t(order[size_t(i)])], i + 1) << "height " << height;
    }
}

TEST(GifRead, LocalTableReplacesTheGlobalOneAndExtensionsAreSkipped) {
    GifSpec s;
    s.globalBits = 2;
    s.localBits = 4;
    s.minCodeSize = 4;
    // The extension blocks sit between the global table and the image descriptor, so the reader
    // has to step over their sub-blocks to find the image at all.
    s.extensions = true;
    s.values = Ramp(12, 16);
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("l.gif"), BuildGif(s));
    kvfix::ImageHolder h;
    ASSERT_EQ(ReadGif(dir.file("l.gif"), &h.d), IMG_OK);
    EXPECT_EQ(h.d.bitsPerPixel, 4); // the table in use decides
    EXPECT_EQ(h.d.colorCount, 16);
    // The local table is built with seed 7 and the global one with seed 1, so red is 21 here and
    // would be 3 from the wrong table.
    EXPECT_EQ(h.d.palette[3].red, uint8_t(3 * 7));
    EXPECT_EQ(PictureRow(&h.d, 2)[3], s.values[11]);
}

TEST(GifRead, WithoutLoadFlagNoStorageIsMade) {
    GifSpec s;
    s.values = Ramp(12, 256);
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("n.gif"), BuildGif(s));
    // A plain descriptor is enough, because the flags checked below show that there is no storage
    // to free.
    ImageDesc d;
    ASSERT_EQ(ReadGifFile(dir.file("n.gif").c_str(), &d, 0, 0, 3, 4), IMG_OK);
    EXPECT_EQ(d.flags & (IMG_MEMORY | IMG_SWAPFILE | IMG_DIRECT), 0);
    EXPECT_EQ(d.width, 4);
    EXPECT_EQ(d.originX, 3);
    EXPECT_EQ(d.originY, 4);
}

TEST(GifRead, DirectAccessAskedForLoadsNormally) {
    GifSpec s;
    s.values = Ramp(12, 256);
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("d.gif"), BuildGif(s));
    kvfix::ImageHolder h;
    ASSERT_EQ(ReadGifFile(dir.file("d.gif").c_str(), &h.d, IMG_LOAD, IMG_MODE_DIRECT, 0, 0),
              IMG_OK);
    // The request for direct access is not an error: the flag stays clear and the pixels are
    // loaded as usual.
    EXPECT_EQ(h.d.flags & IMG_DIRECT, 0);
    EXPECT_EQ(PictureRow(&h.d, 2)[3], s.values[11]);
}

TEST(GifRead, Failures) {
    kvtest::TempDir dir;
    GifSpec s;
    s.values = Ramp(12, 256);
    std::vector<uint8_t> good = BuildGif(s);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int rc;
    };
    std::vector<uint8_t> notGif = good;
    notGif[0] = 'X';
    // The header takes 13 bytes and the 256-entry table 768, so byte 100 lies inside the table and
    // the image descriptor starts at 781.
    std::vector<uint8_t> cutInTable(good.begin(), good.begin() + 100);
    std::vector<uint8_t> noImage(good.begin(), good.begin() + 13 + 768);
    noImage.push_back(';');
    // Leaves the comma and three more of the descriptor's ten bytes.
    std::vector<uint8_t> cutDescriptor(good.begin(), good.begin() + 13 + 768 + 4);
    std::vector<uint8_t> badCodeSize = good;
    // With no local table the code size byte directly follows the descriptor, at 791. GIF codes
    // have at most 12 bits, and a code size of 12 would already need 13 for the first one.
    badCodeSize[13 + 768 + 10] = 12;
    const Case cases[] = {
        {"signature", notGif, IMG_ERR_FORMAT},
        {"short header", {'G', 'I', 'F'}, IMG_ERR_FORMAT},
        {"cut in table", cutInTable, IMG_ERR_READ},
        {"trailer, no image", noImage, IMG_ERR_READ},
        {"cut descriptor", cutDescriptor, IMG_ERR_READ},
        {"code size 12", badCodeSize, IMG_ERR_FORMAT},
    };
    for (const Case &c : cases) {
        kvtest::WriteFileBytes(dir.file("f.gif"), c.bytes);
        // A fresh descriptor for each case keeps flags from an earlier read out of the check. It
        // needs no holder, since a failed read must leave no storage behind.
        ImageDesc d;
        EXPECT_EQ(ReadGif(dir.file("f.gif"), &d), c.rc) << c.what;
        EXPECT_EQ(d.flags & (IMG_MEMORY | IMG_SWAPFILE), 0) << c.what;
    }
    ImageDesc d;
    EXPECT_EQ(ReadGif(dir.file("missing.gif"), &d), IMG_ERR_OPEN);
    EXPECT_EQ(ReadGifFile(nullptr, &d, IMG_LOAD, 0, 0, 0), IMG_ERR_NONAME);
}

TEST(GifRead, DataCutShortKeepsDecodedRowsAndLeavesTheRestBlack) {
    GifSpec s;
    s.width = 8;
    s.height = 40;
    // The 320 values become 323 codes of 9 bits, or 364 bytes, of which 182 are kept. Those hold
    // 161 whole codes, a clear and 160 literals, enough for the first 20 of the 40 rows. The value
    // 9 tells decoded pixels from cleared ones.
    s.values.assign(320, 9);
    s.truncateData = true;
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("t.gif"), BuildGif(s));
    kvfix::ImageHolder h;
    ASSERT_EQ(ReadGif(dir.file("t.gif"), &h.d), IMG_OK);
    EXPECT_EQ(PictureRow(&h.d, 0)[0], 9);
    EXPECT_EQ(PictureRow(&h.d, 39)[7], 0);
}

TEST(GifRead, CodesNoEncoderWritesEndTheImageSafely) {
    // Clear, a literal, then a code far beyond the next free entry.
    kvfix::LsbBitWriter w;
    w.Put(256, 9);
    w.Put(5, 9);
    // After the clear and one literal the next free entry is 258, the highest code that could
    // legally follow.
    w.Put(400, 9);
    // This literal shows whether decoding really stopped: if the bad code were merely skipped,
    // pixel 1 would become 5 instead of staying 0.
    w.Put(5, 9);
    w.Flush();
    GifSpec s;
    s.values = {};
    std::vector<uint8_t> file = BuildGif(s);
    // Replace the data sub-blocks with the hostile codes.
    const size_t data = 13 + 768 + 10 + 1;
    file.resize(data);
    kvfix::AppendSubBlocks(&file, w.bytes);
    file.push_back(';');
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("h.gif"), file);
    kvfix::ImageHolder h;
    ASSERT_EQ(ReadGif(dir.file("h.gif"), &h.d), IMG_OK);
    EXPECT_EQ(PictureRow(&h.d, 0)[0], 5);
    EXPECT_EQ(PictureRow(&h.d, 0)[1], 0);
}

TEST(GifRead, HeaderClaimingMorePixelsThanTheFileCanCodeIsRefused) {
    GifSpec s;
    // The product is 4,294,836,225 pixels, which overflows a signed 32-bit count, in a file of
    // about 800 bytes. Unlike the modestly shortened image above, this one must fail and leave no
    // storage.
    s.width = 65535;
    s.height = 65535;
    s.values = {1, 2, 3};
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("big.gif"), BuildGif(s));
    ImageDesc d;
    EXPECT_EQ(ReadGif(dir.file("big.gif"), &d), IMG_ERR_READ);
    EXPECT_EQ(d.flags & (IMG_MEMORY | IMG_SWAPFILE), 0);
}

// Fills an image with a pattern of the given depth that has long runs and noise, so the coder
// passes through every code width and table resets.
void FillPattern(ImageDesc *d, uint32_t seed) {
    uint32_t x = seed;
    for (int32_t r = 0; r < d->height; ++r) {
        std::vector<uint8_t> row(size_t(d->bytesPerRow));
        for (auto &b : row) {
            // The unsigned arithmetic wraps by definition, so a seed gives the same bytes on every
            // run.
            x = x * 1103515245u + 12345u;
            // Every third row repeats its own number and gives the runs. The others take bits 16
            // to 23, since the low bits of such a generator repeat after short periods.
            b = r % 3 == 0 ? uint8_t(r) : uint8_t(x >> 16);
        }
        kvfix::PutRow(d, r, row);
    }
}

TEST(GifWrite, RoundTripAtEveryDepthTheWriterWidens) {
    for (int bits : {1, 2, 4, 8}) {
        // Origin 0 stores the bottom row first and 2 the top row first, so the writer has to
        // reorder rows in one of the two cases.
        for (uint8_t origin : {uint8_t(0), uint8_t(2)}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, rowOrigin " << int(origin));
            kvfix::ImageHolder src;
            // A width of 211 is no multiple of 8, 4 or 2, so at each depth below 8 bits the last
            // pixel byte is only partly used.
            kvfix::MakeImage(&src.d, 211, 67, bits, origin);
            for (int i = 0; i < 256; ++i)
                src.d.palette[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
            FillPattern(&src.d, uint32_t(bits));
            kvtest::TempDir dir;
            ASSERT_EQ(WriteGifFile(dir.file("w.gif").c_str(), &src.d, 8), IMG_OK);
            std::vector<uint8_t> bytes = kvtest::ReadFileBytes(dir.file("w.gif"));
            // Stops the test before the fixed offsets below, the highest being 791, could run past
            // the end of the data.
            ASSERT_GT(bytes.size(), 800u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
            // The top bit announces a global table, the next three bits hold the source depth less
            // one and the low three mean 256 entries. A 4-bit source gives 0x80 + 0x30 + 7 = 0xB7.
            EXPECT_EQ(bytes[10], 0x80 + ((bits - 1) << 4) + 7);
            EXPECT_EQ(bytes[13 + 768 + 10], 8); // minimum code size
            EXPECT_EQ(bytes[bytes.size() - 2], 0);
            EXPECT_EQ(bytes.back(), ';');
            kvfix::ImageHolder back;
            ASSERT_EQ(ReadGif(dir.file("w.gif"), &back.d), IMG_OK);
            ASSERT_EQ(back.d.bitsPerPixel, 8);
            // Colours are compared rather than stored rows, because the source may pack several
            // pixels into a byte while the image read back uses one byte each. Differing sizes
            // give -1, which fails as well.
            EXPECT_EQ(kvfix::DiffCount(kvfix::ImageToRgb(&src.d), kvfix::ImageToRgb(&back.d)), 0);
        }
    }
}

TEST(GifWrite, DeepImageIsReducedAndTheCallerKeepsItsImage) {
    kvfix::ImageHolder src;
    kvfix::MakeImage(&src.d, 40, 30, 24);
    kvtest::Rgb pic = kvtest::TestPicture(40, 30);
    for (int y = 0; y < 30; ++y) {
        std::vector<uint8_t> row(120);
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                row[size_t(3 * x + c)] = pic.at(x, y)[2 - c]; // blue, green, red
        kvfix::PutRow(&src.d, y, row);
    }
    // This copy serves only for comparison and must not be freed, because src releases the
    // storage.
    const ImageDesc before = src.d;
    kvtest::TempDir dir;
    ASSERT_EQ(WriteGifFile(dir.file("d.gif").c_str(), &src.d, 8), IMG_OK);
    EXPECT_EQ(src.d.bitsPerPixel, 24);
    // An unchanged block shows that the reduction was made in separate storage, not in the
    // caller's image.
    EXPECT_EQ(src.d.memoryBlock, before.memoryBlock);
    kvfix::ImageHolder back;
    ASSERT_EQ(ReadGif(dir.file("d.gif"), &back.d), IMG_OK);
    EXPECT_EQ(back.d.bitsPerPixel, 8);
    // The file holds exactly the reduced display copy.
    kvfix::ImageHolder reduced;
    ASSERT_EQ(MakeDisplayCopy(&src.d, &reduced.d), IMG_OK);
    EXPECT_EQ(kvfix::DiffCount(kvfix::ImageToRgb(&reduced.d), kvfix::ImageToRgb(&back.d)), 0);
}

TEST(GifWrite, Failures) {
    kvfix::ImageHolder src;
    kvfix::MakeImage(&src.d, 4, 4, 8);
    kvtest::TempDir dir;
    EXPECT_EQ(WriteGifFile(dir.file("x.gif").c_str(), &src.d, 4), IMG_ERR_TYPE);
    // The depth is refused before any file is created, so no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.gif")));
    EXPECT_EQ(WriteGifFile(dir.file("no/such/dir.gif").c_str(), &src.d, 8), IMG_ERR_CREATE);
}

TEST(GifWrite, ShortWriteInsideTheCodedDataIsReported) {
    kvfix::ImageHolder src;
    // The 90,000 pixels, two thirds of them noise, code to far more than 2000 bytes, while
    // everything before the coded data takes only 792. The limit is therefore hit in the middle of
    // the codes.
    kvfix::MakeImage(&src.d, 300, 300, 8);
    FillPattern(&src.d, 5);
    kvtest::TempDir dir;
    // Let the header and colour table through, then refuse bytes beyond 2000.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again.
    lim.rlim_cur = 2000;
    // From here a write past the limit fails with an error. The signal had to be ignored first,
    // because by default it ends the process.
    setrlimit(RLIMIT_FSIZE, &lim);
    int rc = WriteGifFile(dir.file("full.gif").c_str(), &src.d, 8);
    // The limit covers the whole process, so it is lifted before the result is checked, and before
    // the signal gets its old handler back.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, IMG_ERR_WRITE);
}

} // namespace
