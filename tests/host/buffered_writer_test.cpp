// The buffered writer and positioned writes of several pieces: bytes in order, large and small
// pieces, a full device, writes cut short by a file size limit.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "host/buffered_writer.h"
#include "host/memory.h"
#include "support/test_support.h"

namespace {

using namespace kivo::host;

// count bytes that differ from one position to the next.
std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = uint8_t(i * 7 + seed + i / 251);
    return v;
}

TEST(BufferedWriter, FileHoldsThePiecesInOrder) {
    struct Case {
        const char *name;
        size_t capacity;
        std::vector<size_t> pieces;
    };
    const Case cases[] = {
        {"small pieces filling the buffer exactly", 16, {4, 4, 8, 16, 1, 15}},
        {"pieces crossing the buffer's end", 16, {5, 7, 9, 11, 13, 3}},
        {"pieces larger than the buffer between small ones", 16, {3, 40, 2, 16, 17, 0, 1}},
        {"a first piece larger than the buffer", 16, {100, 1}},
        {"empty pieces only", 16, {0, 0}},
        {"rows of a picture through the real buffer", BUFFERED_WRITE_SIZE,
         std::vector<size_t>(600, 12001)},
        {"a header, then one piece of twice the buffer",
         BUFFERED_WRITE_SIZE,
         {54, 2 * BUFFERED_WRITE_SIZE, 3}},
    };
    kvtest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        File file;
        ASSERT_TRUE(file.Create(dir.file("out")));
        std::vector<uint8_t> want;
        {
            BufferedWriter out(&file, c.capacity);
            for (size_t i = 0; i < c.pieces.size(); ++i) {
                const std::vector<uint8_t> piece = Pattern(c.pieces[i], uint8_t(i));
                ASSERT_TRUE(out.Write(piece.data(), piece.size()));
                want.insert(want.end(), piece.begin(), piece.end());
            }
            ASSERT_TRUE(out.Flush());
            EXPECT_FALSE(out.Failed());
        }
        EXPECT_EQ(kvtest::ReadFileBytes(dir.file("out")), want);
    }
}

TEST(BufferedWriter, SmallPiecesReachTheFileOnlyWhenTheBufferFillsOrIsFlushed) {
    kvtest::TempDir dir;
    File file;
    ASSERT_TRUE(file.Create(dir.file("out")));
    BufferedWriter out(&file, 16);
    const std::vector<uint8_t> piece = Pattern(10, 1);
    ASSERT_TRUE(out.Write(piece.data(), 10));
    EXPECT_EQ(file.Length(), 0);
    ASSERT_TRUE(out.Write(piece.data(), 10)); // the first ten go out, ten wait
    EXPECT_EQ(file.Length(), 10);
    ASSERT_TRUE(out.Flush());
    EXPECT_EQ(file.Length(), 20);
    ASSERT_TRUE(out.Flush()); // nothing waiting: nothing written
    EXPECT_EQ(file.Length(), 20);
}

TEST(BufferedWriter, WithoutMemoryForTheBufferWritesGoStraightThrough) {
    kvtest::TempDir dir;
    File file;
    ASSERT_TRUE(file.Create(dir.file("out")));
    const uint64_t saved = MemoryLimit();
    SetMemoryLimit(MemoryInUse() + 1000);
    {
        BufferedWriter out(&file);
        SetMemoryLimit(saved);
        const std::vector<uint8_t> piece = Pattern(300, 2);
        ASSERT_TRUE(out.Write(piece.data(), piece.size()));
        EXPECT_EQ(file.Length(), 300);
        ASSERT_TRUE(out.Flush());
        EXPECT_EQ(kvtest::ReadFileBytes(dir.file("out")), piece);
    }
    SetMemoryLimit(saved);
}

TEST(SpeedBufferAllocate, LeavesTheHeadroomOfAMemoryCapFree) {
    const uint64_t saved = MemoryLimit();
    const size_t size = 4096;
    struct Case {
        const char *name;
        int64_t capOverNeed; // cap minus (in use + size + headroom); no cap when INT64_MIN
        bool given;
    };
    const Case cases[] = {
        {"no cap", INT64_MIN, true},
        {"the headroom left exactly", 0, true},
        {"a byte short of the headroom", -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t need = MemoryInUse() + size + SPEED_BUFFER_HEADROOM;
        SetMemoryLimit(c.capOverNeed == INT64_MIN ? 0 : uint64_t(int64_t(need) + c.capOverNeed));
        void *p = SpeedBufferAllocate(size);
        SetMemoryLimit(saved);
        EXPECT_EQ(p != nullptr, c.given);
        MemoryFree(p);
    }
}

TEST(BufferedWriter, AFullDeviceFailsTheWriteThatReachesItAndEveryLaterOne) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full";
    const std::vector<uint8_t> piece = Pattern(40, 3);
    {
        // Buffered: the device is reached, and refuses, at Flush.
        File full;
        ASSERT_TRUE(full.Open("/dev/full", FILE_WRITE));
        BufferedWriter out(&full, 64);
        EXPECT_TRUE(out.Write(piece.data(), 10));
        EXPECT_FALSE(out.Flush());
        EXPECT_TRUE(out.Failed());
        EXPECT_FALSE(out.Write(piece.data(), 1));
        EXPECT_FALSE(out.Flush());
    }
    {
        // A piece the buffer cannot hold is refused at once.
        File full;
        ASSERT_TRUE(full.Open("/dev/full", FILE_WRITE));
        BufferedWriter out(&full, 16);
        EXPECT_FALSE(out.Write(piece.data(), piece.size()));
        EXPECT_TRUE(out.Failed());
    }
}

// In a child limited to `limit` bytes per file: writes 3 x 400 bytes through a 256-byte buffer
// and flushes; exits with 0 when the writer failed and the file holds exactly the bytes before
// the limit (none written after the short write).
void WritePastALimit(const std::string &path, int64_t limit) {
    std::signal(SIGXFSZ, SIG_IGN); // past the limit a write is short, or fails with EFBIG
    const rlimit r{rlim_t(limit), rlim_t(limit)};
    setrlimit(RLIMIT_FSIZE, &r);
    File file;
    if (!file.Create(path))
        std::exit(2);
    BufferedWriter out(&file, 256);
    const std::vector<uint8_t> piece = Pattern(400, 4);
    bool ok = true;
    for (int i = 0; i < 3; ++i)
        ok = out.Write(piece.data(), 100) && ok; // small pieces, gathered
    ok = out.Write(piece.data(), piece.size()) && ok;
    ok = out.Flush() && ok;
    std::exit(!ok && out.Failed() && file.Length() == limit ? 0 : 1);
}

TEST(BufferedWriter, AShortWriteFailsTheWriter) {
    kvtest::TempDir dir;
    for (int64_t limit : {150, 300, 500}) {
        SCOPED_TRACE(limit);
        EXPECT_EXIT(WritePastALimit(dir.file("limited"), limit), ::testing::ExitedWithCode(0), "");
    }
}

TEST(WriteVectorAt, WritesThePiecesInOrderAtTheOffset) {
    kvtest::TempDir dir;
    File file;
    ASSERT_TRUE(file.Create(dir.file("out")));
    // More pieces than one call takes, of differing sizes.
    const int count = IOV_MAX * 2 + 5;
    std::vector<std::vector<uint8_t>> pieces;
    std::vector<uint8_t> want(100, 0); // the offset: zeros before the pieces
    for (int i = 0; i < count; ++i) {
        pieces.push_back(Pattern(size_t(i % 5 + 1), uint8_t(i)));
        want.insert(want.end(), pieces.back().begin(), pieces.back().end());
    }
    std::vector<iovec> iov;
    for (std::vector<uint8_t> &p : pieces)
        iov.push_back(iovec{p.data(), p.size()});
    EXPECT_EQ(WriteVectorAt(file.Handle(), 100, iov.data(), count), int64_t(want.size() - 100));
    EXPECT_EQ(kvtest::ReadFileBytes(dir.file("out")), want);
}

// In a child limited to 1000 bytes per file: four pieces of 400 bytes from offset 100 are cut
// at the limit; exits with 0 when the count says so and the file ends there.
void WriteVectorPastALimit(const std::string &path) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &r);
    File file;
    if (!file.Create(path))
        std::exit(2);
    std::vector<uint8_t> piece = Pattern(400, 5);
    const iovec iov[4] = {
        {piece.data(), 400}, {piece.data(), 400}, {piece.data(), 400}, {piece.data(), 400}};
    const int64_t n = WriteVectorAt(file.Handle(), 100, iov, 4);
    std::exit(n == 900 && file.Length() == 1000 ? 0 : 1);
}

TEST(WriteVectorAt, AWriteCutShortCountsTheBytesWritten) {
    kvtest::TempDir dir;
    EXPECT_EXIT(WriteVectorPastALimit(dir.file("limited")), ::testing::ExitedWithCode(0), "");
    if (access("/dev/full", W_OK) == 0) {
        File full;
        ASSERT_TRUE(full.Open("/dev/full", FILE_WRITE));
        uint8_t b[4] = {};
        const iovec iov[1] = {{b, sizeof b}};
        EXPECT_EQ(WriteVectorAt(full.Handle(), 0, iov, 1), -1);
    }
}

} // namespace
