// Outputs written under a temporary name: moved into place on success, gone on failure, and an
// older file of the target's name untouched until then.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli/commands.h"
#include "cli/staged_output.h"
#include "support/test_support.h"

using namespace kivo::cli;

namespace {

// Names in the folder other than `keep`.
std::vector<std::string> Others(const kvtest::TempDir &dir, const std::string &keep) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename() != keep)
            names.push_back(e.path().filename().string());
    return names;
}

TEST(StagedOutput, CommitReplacesTheTargetOnlyThen) {
    kvtest::TempDir dir;
    std::string target = dir.file("out.tga");
    kvtest::WriteFileBytes(target, {'o', 'l', 'd'});
    StagedOutput out;
    ASSERT_TRUE(out.Open(target));
    EXPECT_NE(out.path(), target);
    kvtest::WriteFileBytes(out.path(), {'n', 'e', 'w'});
    // The output is being written under no name of the folder.
    EXPECT_TRUE(Others(dir, "out.tga").empty());
    EXPECT_EQ(kvtest::ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    ASSERT_EQ(out.Commit(), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_TRUE(Others(dir, "out.tga").empty());
    // A new name is linked into place just the same.
    ASSERT_TRUE(out.Open(dir.file("fresh.tga")));
    kvtest::WriteFileBytes(out.path(), {'f'});
    ASSERT_EQ(out.Commit(), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(dir.file("fresh.tga")), std::vector<uint8_t>{'f'});
}

TEST(StagedOutput, WithoutCommitNothingIsLeftAndTheOldFileStays) {
    kvtest::TempDir dir;
    std::string target = dir.file("out.tga");
    kvtest::WriteFileBytes(target, {'o', 'l', 'd'});
    {
        StagedOutput a, b; // two jobs on one folder get two files
        ASSERT_TRUE(a.Open(target));
        ASSERT_TRUE(b.Open(target));
        EXPECT_NE(a.path(), b.path());
        kvtest::WriteFileBytes(a.path(), {'x'});
    }
    EXPECT_TRUE(Others(dir, "out.tga").empty());
    EXPECT_EQ(kvtest::ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST(StagedOutput, NoFolderNoOutput) {
    kvtest::TempDir dir;
    StagedOutput out;
    EXPECT_FALSE(out.Open(dir.file("missing/out.tga")));
}

TEST(StagedOutput, FinishOutputByResult) {
    struct Case {
        int result;
        bool cancel;
        int final;
        bool kept;
    };
    const Case cases[] = {
        {1, false, 1, true},    {2, false, 1, true},   {0, false, 0, false},
        {-5, false, -5, false}, {1, true, -29, false}, {-7, true, -7, false},
    };
    for (const Case &c : cases) {
        kvtest::TempDir dir;
        ClearCancel();
        if (c.cancel)
            RequestCancel();
        StagedOutput out;
        ASSERT_TRUE(out.Open(dir.file("o.bmp")));
        EXPECT_EQ(FinishOutput(c.result, &out), c.final) << c.result << " " << c.cancel;
        EXPECT_EQ(std::filesystem::exists(dir.file("o.bmp")), c.kept) << c.result;
        EXPECT_EQ(Others(dir, "o.bmp").size(), 0u);
        ClearCancel();
    }
}

// /dev/stdout, /dev/fd/N and a shell's >(...) name a pipe through a link whose text
// ("pipe:[1234]") is no path: the output goes into the pipe, directly or through a link to it.
TEST(StagedOutput, AnOpenPipeNamedThroughProcIsWrittenThrough) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    kvtest::TempDir dir;
    const std::string proc = "/proc/self/fd/" + std::to_string(fds[1]);
    struct stat st;
    if (::stat(proc.c_str(), &st) != 0)
        GTEST_SKIP() << "no /proc here";
    std::filesystem::create_symlink(proc, dir.file("link.bmp"));
    for (const std::string &name : {proc, dir.file("link.bmp")}) {
        EXPECT_EQ(ResolveLinks(name), proc) << name;
        StagedOutput out;
        ASSERT_TRUE(out.Open(name)) << name;
        kvtest::WriteFileBytes(out.path(), {'p', 'i', 'p', 'e'});
        ASSERT_EQ(out.Commit(), 1) << name;
        char got[8] = {};
        EXPECT_EQ(::read(fds[0], got, sizeof got), 4) << name;
        EXPECT_EQ(std::string(got, 4), "pipe") << name;
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(StagedOutput, SameFileSeesThroughOtherNames) {
    kvtest::TempDir dir;
    kvtest::WriteFileBytes(dir.file("a.tga"), {1});
    std::filesystem::create_directory(dir.file("sub"));
    EXPECT_TRUE(SameFile(dir.file("a.tga"), dir.file("sub/../a.tga")));
    EXPECT_FALSE(SameFile(dir.file("a.tga"), dir.file("b.tga")));
}

} // namespace
