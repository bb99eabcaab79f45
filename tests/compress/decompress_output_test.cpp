// The TGA file the decompress driver writes row by row: what a short write makes of it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

#include "compress/compress.h"
#include "compress_fixtures.h"

namespace {

using namespace kivo;

// In a child whose files may grow to `limit` bytes: decompresses `cmp` to a 24-bit TGA file
// at `out` and exits with 0 when the result is -5.
void DecompressPastALimit(const std::string &cmp, const std::string &out, int64_t limit) {
    std::signal(SIGXFSZ, SIG_IGN); // past the limit a write is short, or fails with EFBIG
    const rlimit r{rlim_t(limit), rlim_t(limit)};
    setrlimit(RLIMIT_FSIZE, &r);
    std::exit(DecompressToTga(cmp.c_str(), out.c_str(), 2) == IMG_ERR_WRITE ? 0 : 1);
}

// A 300 x 200 picture: 180018 bytes of TGA file, written in large pieces. A limit inside the
// rows, or just before the last byte, gives -5; without a limit the file is whole.
TEST(DecompressOutput, ATgaFileWrittenShortGivesTheWriteError) {
    kvtest::TempDir dir;
    const std::string src = dir.file("s.tga"), cmp = dir.file("s.jpg"), out = dir.file("o.tga");
    kvtest::WriteTgaByHand(src, kvtest::TestPicture(300, 200, 5), 24, false, true);
    ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), COMP_JFIF, 50, 0), IMG_OK);
    ASSERT_EQ(DecompressToTga(cmp.c_str(), out.c_str(), 2), IMG_OK);
    const int64_t whole = int64_t(kvtest::ReadFileBytes(out).size());
    ASSERT_EQ(whole, 18 + 300 * 200 * 3);
    for (int64_t limit : {int64_t(5000), whole - 1}) {
        SCOPED_TRACE(limit);
        EXPECT_EXIT(DecompressPastALimit(cmp, out, limit), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
