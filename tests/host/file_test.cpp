// Files by handle: create, read, write, seek, length, rename, delete, and the raw-handle forms.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "host/file.h"
#include "support/test_support.h"

namespace {

using namespace kivo::host;

TEST(File, CreateWriteSeekReadAndLength) {
    kvtest::TempDir dir;
    std::string path = dir.file("a.bin");
    File f;
    ASSERT_TRUE(f.Create(path));
    EXPECT_EQ(f.Write("hello world", 11), 11);
    EXPECT_EQ(f.Length(), 11);
    EXPECT_EQ(f.Tell(), 11);
    EXPECT_EQ(f.Seek(6), 6);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 16), 5); // short at the end of the file
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.Read(buf, 4), 0);
    EXPECT_EQ(f.Seek(-5, SEEK_FROM_END), 6);
    EXPECT_EQ(f.Seek(-2, SEEK_FROM_CURRENT), 4);
    EXPECT_EQ(f.Write("O", 1), 1);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(kvtest::ReadFileBytes(path),
              std::vector<uint8_t>({'h', 'e', 'l', 'l', 'O', ' ', 'w', 'o', 'r', 'l', 'd'}));
    EXPECT_EQ(FileSizeOf(path), 11);

    // Create truncates; Open reads what is there; CreateNew refuses an existing name.
    ASSERT_TRUE(f.Create(path));
    EXPECT_EQ(f.Length(), 0);
    EXPECT_FALSE(File().CreateNew(path));
    ASSERT_TRUE(f.Open(path, FILE_READ));
    EXPECT_EQ(f.Write("x", 1), -1); // read-only
}

TEST(File, OpenRefusesMissingFilesAndDirectories) {
    kvtest::TempDir dir;
    File f;
    EXPECT_FALSE(f.Open(dir.file("missing"), FILE_READ));
    EXPECT_FALSE(f.Open(dir.path().string(), FILE_READ));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Create(dir.file("no/such/folder/x")));
    EXPECT_EQ(FileSizeOf(dir.file("missing")), -1);
}

TEST(File, HolderClosesAndMovesItsHandle) {
    kvtest::TempDir dir;
    int fd;
    {
        File a;
        ASSERT_TRUE(a.Create(dir.file("m")));
        fd = a.Handle();
        File b(std::move(a));
        EXPECT_FALSE(a.IsOpen());
        EXPECT_EQ(b.Handle(), fd);
        File c;
        c = std::move(b);
        EXPECT_EQ(c.Handle(), fd);
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // closed with its last holder

    File d;
    ASSERT_TRUE(d.Create(dir.file("r")));
    int kept = d.Release();
    EXPECT_FALSE(d.IsOpen());
    EXPECT_NE(fcntl(kept, F_GETFD), -1); // released, not closed
    CloseHandle(kept);
    EXPECT_EQ(fcntl(kept, F_GETFD), -1);
}

TEST(File, RawHandleServices) {
    kvtest::TempDir dir;
    File f;
    ASSERT_TRUE(f.Create(dir.file("raw")));
    int fd = f.Handle();
    EXPECT_EQ(WriteAt(fd, 10, "abc", 3), 3);
    EXPECT_EQ(f.Length(), 13);
    char buf[4] = {};
    EXPECT_EQ(ReadAt(fd, 10, buf, 4), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(ReadAt(fd, 0, buf, 1), 1);
    EXPECT_EQ(buf[0], 0); // the gap reads as zero
    EXPECT_EQ(SeekHandle(fd, 11), 11);
    EXPECT_EQ(ReadHandle(fd, buf, 1), 1);
    EXPECT_EQ(buf[0], 'b');
    EXPECT_EQ(WriteHandle(fd, "Z", 1), 1);
    EXPECT_EQ(ReadAt(fd, 12, buf, 1), 1);
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_TRUE(SetHandleLength(fd, 100000));
    EXPECT_EQ(f.Length(), 100000);
    EXPECT_TRUE(SetHandleLength(fd, 5));
    EXPECT_EQ(f.Length(), 5);
    EXPECT_EQ(SeekHandle(-1, 0), -1);
    EXPECT_EQ(ReadHandle(-1, buf, 1), -1);
}

TEST(File, RenameDeleteAndExistence) {
    kvtest::TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b");
    kvtest::WriteFileBytes(a, {1, 2, 3});
    EXPECT_TRUE(FileExists(a));
    EXPECT_TRUE(FileRename(a, b));
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(kvtest::ReadFileBytes(b), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_FALSE(FileRename(a, b)); // the source is gone
    EXPECT_TRUE(IsDirectory(dir.path().string()));
    EXPECT_FALSE(IsDirectory(b));
    EXPECT_TRUE(FileDelete(b));
    EXPECT_FALSE(FileExists(b));
    EXPECT_FALSE(FileDelete(b));
}

TEST(File, HandedHandlesAreUsedInsteadOfOpeningTheName) {
    kvtest::TempDir dir;
    File owner;
    ASSERT_TRUE(owner.CreateNew(dir.file("held")));
    std::string name = HandOverHandle(owner.Handle());
    EXPECT_EQ(name, "/proc/self/fd/" + std::to_string(owner.Handle()));
    {
        // Create writes into the held file, not a new one of that name.
        File w;
        ASSERT_TRUE(w.Create(name));
        EXPECT_NE(w.Handle(), owner.Handle());
        EXPECT_EQ(w.Write("abcdef", 6), 6);
    }
    EXPECT_EQ(owner.Length(), 6);
    {
        // Created again, the file starts over; Open reads it with a position of its own.
        File w;
        ASSERT_TRUE(w.Create(name));
        EXPECT_EQ(owner.Length(), 0);
        EXPECT_EQ(w.Write("xyz", 3), 3);
        File r;
        ASSERT_TRUE(r.Open(name, FILE_READ));
        char buf[8] = {};
        EXPECT_EQ(r.Read(buf, sizeof buf), 3);
        EXPECT_EQ(std::string(buf), "xyz");
    }
    WithdrawHandle(name);
    // What went through the name is in the file the owner holds.
    EXPECT_EQ(kvtest::ReadFileBytes(dir.file("held")), (std::vector<uint8_t>{'x', 'y', 'z'}));
}

TEST(File, FailuresNoteThePathAndTheSystemsReason) {
    kvtest::TempDir dir;
    struct Case {
        std::function<bool()> call;
        std::string path;
        int error;
    };
    const Case cases[] = {
        {[&] { return File().Open(dir.file("missing"), FILE_READ); }, dir.file("missing"), ENOENT},
        {[&] { return File().Open(dir.path().string(), FILE_READ); }, dir.path().string(), EISDIR},
        {[&] { return File().Create(dir.file("no/such/x")); }, dir.file("no/such/x"), ENOENT},
        {[&] {
             kvtest::WriteFileBytes(dir.file("there"), {1});
             return File().CreateNew(dir.file("there"));
         },
         dir.file("there"), EEXIST},
        {[&] {
             File f;
             return f.Open("/dev/full", FILE_WRITE) && f.Write("x", 1) == 1;
         },
         "", ENOSPC},
    };
    for (const Case &c : cases) {
        ClearFileError();
        EXPECT_FALSE(c.call()) << c.path;
        EXPECT_EQ(LastFileError().path, c.path);
        EXPECT_EQ(LastFileError().error, c.error) << c.path;
    }
    ClearFileError();
    EXPECT_EQ(LastFileError().error, 0);
}

// A vector read fills its buffers in turn from the offset on, in pieces when there are more
// than IOV_MAX buffers, and stops short at the end of the file, the bytes before it in place.
TEST(File, ReadVectorAtFillsTheBuffersInTurn) {
    kvtest::TempDir dir;
    const std::string path = dir.file("v.bin");
    std::vector<uint8_t> bytes(3 * (IOV_MAX + 40) + 100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    kvtest::WriteFileBytes(path, bytes);
    File f;
    ASSERT_TRUE(f.Open(path, FILE_READ));
    struct Case {
        const char *name;
        int parts;      // buffers of 3 bytes
        int64_t offset; // where the read starts
        int64_t got;    // bytes the read returns
    } cases[] = {
        {"one buffer", 1, 5, 3},
        {"more buffers than one call takes", IOV_MAX + 40, 11, 3 * (IOV_MAX + 40)},
        {"the file ends inside a buffer", IOV_MAX + 40, 102, int64_t(bytes.size()) - 102},
        {"from the end of the file", 4, int64_t(bytes.size()), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> into(size_t(3 * c.parts), 0xEE);
        std::vector<iovec> parts(size_t(c.parts));
        // Buffers in the reverse order of their memory, so that a read into one block shows.
        for (int j = 0; j < c.parts; ++j)
            parts[size_t(j)] = iovec{into.data() + 3 * (c.parts - 1 - j), 3};
        ASSERT_EQ(f.ReadVectorAt(parts.data(), c.parts, c.offset), c.got);
        for (int64_t k = 0; k < 3 * int64_t(c.parts); ++k) {
            const int64_t j = k / 3, at = 3 * (c.parts - 1 - j) + k % 3;
            ASSERT_EQ(into[size_t(at)], k < c.got ? bytes[size_t(c.offset + k)] : 0xEE) << k;
        }
    }
    EXPECT_EQ(f.Tell(), 0); // the file position is left alone
    EXPECT_EQ(File().ReadVectorAt(nullptr, 0, 0), 0);
    iovec one{nullptr, 1};
    EXPECT_EQ(File().ReadVectorAt(&one, 1, 0), -1); // no file
}

TEST(PathFileName, TakesTheLastComponent) {
    EXPECT_EQ(PathFileName("/tmp/dir/Sunset.TGA"), "Sunset.TGA");
    EXPECT_EQ(PathFileName("plain.bmp"), "plain.bmp");
    EXPECT_EQ(PathFileName("dir/"), "");
    EXPECT_EQ(PathFileName("a long name with spaces.tiff"), "a long name with spaces.tiff");
}

} // namespace
