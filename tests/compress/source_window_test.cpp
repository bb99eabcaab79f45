// Sources read straight from their files while they are compressed: the rows that reach the
// encoder are those of the picture, however the file's rows are windowed.
#include <gtest/gtest.h>

#include <string>

#include "compress/compress.h"
#include "compress_fixtures.h"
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

// A picture of 701 x 520 (1.09 MB of rows, several windows, rows across window edges) in a
// plain bottom-first TGA file, a BMP file and a TIFF file: each compresses to the stream that
// the same picture held in memory compresses to, with memory for the large window and under a
// cap that leaves only the ordinary 32 KiB cache.
TEST(SourceWindow, DirectSourcesGiveTheStreamOfThePictureInMemory) {
    kvtest::TempDir dir;
    const kvtest::Rgb pic = kvtest::TestPicture(701, 520, 9);
    ImageDesc img;
    ASSERT_TRUE(kvtest::MakeImage(pic, 24, &img));
    const std::string fromMemory = dir.file("memory.jpg");
    ASSERT_EQ(CompressImage(&img, fromMemory.c_str(), COMP_JFIF, 50, 0), IMG_OK);
    const std::vector<uint8_t> want = kvtest::ReadFileBytes(fromMemory);

    struct Source {
        const char *name;
        int kind;
        std::string path;
    };
    const Source sources[] = {
        {"TGA bottom first", FILE_TGA, dir.file("s.tga")},
        {"BMP", FILE_BMP, dir.file("s.bmp")},
        {"TIFF", FILE_TIFF, dir.file("s.tif")},
    };
    kvtest::WriteTgaByHand(sources[0].path, pic, 24, false, false);
    ASSERT_EQ(WriteBmpFile(sources[1].path.c_str(), &img, 24, BMP_LAYOUT_WINDOWS), IMG_OK);
    ASSERT_EQ(WriteTiffFile(sources[2].path.c_str(), &img, 24), IMG_OK);
    ImageFree(&img);

    const uint64_t saved = host::MemoryLimit();
    for (const Source &s : sources) {
        for (bool capped : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (capped ? ", capped" : ""));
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

} // namespace
