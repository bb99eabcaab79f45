// The extractor: what it unpacks and the entries it refuses, on archives written here.
#include "install/extractor/extract.h"
#include "install_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kivo;
using kvtest::ArchiveMember;

namespace {

// A case passes or fails only on whether CheckEntry returns null, which means the entry is
// accepted. The text of a refusal is left to the log checks further down. The link column matters
// for symbolic and hard links and is empty for the other kinds.
TEST(CheckEntry, RefusesWhatCouldLandOutside) {
    struct Case {
        const char *name;
        ArchiveEntryKind kind;
        const char *link;
        bool refused;
    } cases[] = {
        {"KV", ENTRY_FILE, "", false},
        {"samples/a.tga", ENTRY_FILE, "", false},
        {"./README.TXT", ENTRY_FILE, "", false},
        {"samples/", ENTRY_DIRECTORY, "", false},
        {"..foo/bar..", ENTRY_FILE, "", false}, // dots inside names are fine
        {"", ENTRY_FILE, "", true},
        {"/etc/passwd", ENTRY_FILE, "", true},
        {"../evil", ENTRY_FILE, "", true},
        {"a/../../evil", ENTRY_FILE, "", true},
        {"a/..", ENTRY_DIRECTORY, "", true},
        {"dev", ENTRY_SPECIAL, "", true},
        {"l", ENTRY_SYMLINK, "samples/a.tga", false},
        {"l", ENTRY_SYMLINK, "/etc", true},
        {"l", ENTRY_SYMLINK, "..", true},
        {"d/l", ENTRY_SYMLINK, "../x", true}, // inside, but ".." through other links can leave
        {"l", ENTRY_SYMLINK, "", true},
        {"h", ENTRY_HARDLINK, "KV", false},
        {"h", ENTRY_HARDLINK, "/etc/passwd", true},
        {"h", ENTRY_HARDLINK, "../outside", true},
    };
    // The name and link are printed on a mismatch because several cases share the name "l" or "h".
    for (const Case &c : cases)
        EXPECT_EQ(CheckEntry(c.name, c.kind, c.link) != nullptr, c.refused)
            << c.name << " -> " << c.link;
}

// ExtractArchive takes no target folder and unpacks into the current directory, so the fixture
// moves the whole process into dest_ for the length of a test. Things that must stay untouched are
// placed in the parent, tmp_.path(), where an escaping "../" would land.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old directory has to be read before the move, or TearDown would have nowhere to go
        // back to.
        start_ = fs::current_path();
        dest_ = tmp_.path() / "dest";
        fs::create_directories(dest_);
        fs::current_path(dest_);
    }
    // Runs before the members are destroyed, so the process has left dest_ by the time tmp_ goes
    // away.
    void TearDown() override { fs::current_path(start_); }

    // Packs the members, unpacks them in this process and returns ExtractArchive's code: the tests
    // expect 0 when everything came out and 1 when an entry was refused. Each reported line is
    // appended to log_ with a newline, so a test can search the messages afterwards.
    int Extract(const std::vector<ArchiveMember> &members, ExtractReport *report) {
        std::string archive = tmp_.file("test.moe");
        kvtest::WriteArchive(archive, members);
        return ExtractArchive(
            archive, [&](const std::string &l) { log_ += l + "\n"; }, report);
    }

    kvtest::TempDir tmp_;
    fs::path start_, dest_;
    std::string log_;
};

// "KV" stands before "hard" because a hard link can only be made to a file that already exists on
// disk.
TEST_F(ExtractTest, UnpacksFilesFoldersAndLinksIntoTheCurrentDirectory) {
    ExtractReport rep;
    EXPECT_EQ(Extract({{"KV", 'f', "viewer", 0755},
                       {"samples", 'd', "", 0755},
                       {"samples/a.txt", 'f', "sample"},
                       {"link", 'l', "samples/a.txt"},
                       {"hard", 'h', "KV"}},
                      &rep),
              0)
        << log_;
    // The folder and both links count as extracted, not just the two regular files.
    EXPECT_EQ(rep.extracted, 5);
    EXPECT_EQ(kvtest::ReadText(dest_ / "KV"), "viewer");
    EXPECT_NE(fs::status(dest_ / "KV").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(kvtest::ReadText(dest_ / "samples" / "a.txt"), "sample");
    // read_symlink gives the stored target text, so this also proves that the link was kept
    // relative and not rewritten.
    EXPECT_EQ(fs::read_symlink(dest_ / "link"), "samples/a.txt");
    EXPECT_EQ(kvtest::ReadText(dest_ / "hard"), "viewer");
    EXPECT_NE(log_.find("  extracting: samples/a.txt"), std::string::npos);
}

// Of the eight entries, the absolute path, "../escaped", the links "up" and "etc", the hard link
// and the device are refused, which makes six. "up/through" and "good" remain, which makes two,
// and the refusals turn the result into 1.
TEST_F(ExtractTest, RefusesEscapingEntriesAndKeepsTheRest) {
    // The folder must exist, otherwise a missing "outside/abs" could simply mean there was nowhere
    // to write it.
    fs::create_directories(tmp_.path() / "outside");
    ExtractReport rep;
    EXPECT_EQ(Extract({{(tmp_.path() / "outside" / "abs").string(), 'f', "a"},
                       {"../escaped", 'f', "b"},
                       {"up", 'l', ".."},
                       {"up/through", 'f', "c"},
                       {"etc", 'l', "/etc"},
                       {"hard", 'h', "../outside/abs"},
                       {"null", 'c', ""},
                       {"good", 'f', "kept"}},
                      &rep),
              1);
    // With the link refused, "up/through" is an ordinary folder and file inside.
    EXPECT_EQ(rep.extracted, 2) << log_;
    EXPECT_EQ(rep.refused, 6) << log_;
    // symlink_status does not follow links, so a link "up" that led to a folder would fail here
    // where is_directory on the path would pass.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dest_ / "up")));
    EXPECT_EQ(kvtest::ReadText(dest_ / "up" / "through"), "c");
    EXPECT_EQ(kvtest::ReadText(dest_ / "good"), "kept");
    EXPECT_FALSE(fs::exists(tmp_.path() / "outside" / "abs"));
    EXPECT_FALSE(fs::exists(tmp_.path() / "escaped"));
    // Had "up" been created as a link to "..", dest_/up/through would have ended up at this path.
    EXPECT_FALSE(fs::exists(tmp_.path() / "through"));
    // A plain exists would follow the link and ask about /etc; this asks about the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / "etc")));
    EXPECT_FALSE(fs::exists(dest_ / "null"));
    EXPECT_NE(log_.find("kivo: refused ../escaped: path leaves the directory"), std::string::npos)
        << log_;
}

// The name "lib/planted" is relative and has no "..", so nothing in the entry gives it away. The
// refusal has to come from looking at what "lib" is on disk.
TEST_F(ExtractTest, DoesNotWriteThroughALinkAlreadyOnDisk) {
    fs::create_directories(tmp_.path() / "outside");
    fs::create_directory_symlink(tmp_.path() / "outside", dest_ / "lib");
    ExtractReport rep;
    EXPECT_EQ(Extract({{"lib/planted", 'f', "x"}}, &rep), 1);
    EXPECT_FALSE(fs::exists(tmp_.path() / "outside" / "planted"));
}

// A missing archive must give exactly 2, while the cut and the meaningless one only have to give
// something other than 0.
TEST_F(ExtractTest, DamagedOrMissingArchivesFailWithoutWriting) {
    ExtractReport rep;
    EXPECT_EQ(ExtractArchive(
                  tmp_.file("none.moe"), [](const std::string &) {}, &rep),
              2);
    std::string archive = tmp_.file("t.moe");
    kvtest::WriteArchive(archive, {{"big", 'f', std::string(100000, 'z')}});
    auto bytes = kvtest::ReadFileBytes(archive);
    // The equal bytes compress to very little, but half the file still loses the end of the gzip
    // stream.
    bytes.resize(bytes.size() / 2);
    kvtest::WriteFileBytes(archive, bytes);
    EXPECT_NE(ExtractArchive(
                  archive, [](const std::string &) {}, &rep),
              0);
    kvtest::WriteFileBytes(archive, std::vector<uint8_t>(300, 0x5A));
    EXPECT_NE(ExtractArchive(
                  archive, [](const std::string &) {}, &rep),
              0);
    EXPECT_EQ(rep.extracted, 0);
}

// A plain tar file of one entry whose header claims `claimed` bytes of which only `present`
// follow, and no end.
std::vector<uint8_t> CutTar(const std::string &name, uint64_t claimed, size_t present) {
    // One zeroed 512-byte block is the tar header; the fields are written at their fixed offsets,
    // and what is not set stays zero.
    std::vector<uint8_t> t(512, 0);
    std::snprintf(reinterpret_cast<char *>(&t[0]), 100, "%s", name.c_str());
    // Seven octal digits and the zero that snprintf adds fill the 8-byte field exactly; the
    // 12-byte fields below take eleven digits in the same way.
    std::snprintf(reinterpret_cast<char *>(&t[100]), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char *>(&t[108]), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char *>(&t[116]), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char *>(&t[124]), 12, "%011llo", (unsigned long long)claimed);
    std::snprintf(reinterpret_cast<char *>(&t[136]), 12, "%011o", 0);
    t[156] = '0';
    // Six bytes take in the terminating zero of "ustar", which belongs to the magic.
    std::memcpy(&t[257], "ustar", 6);
    t[263] = '0', t[264] = '0';
    // The checksum: the header's bytes summed with its own field taken as blanks.
    std::memset(&t[148], ' ', 8);
    // The sum has to come after every other header field is set, since a later change would make
    // the checksum wrong and the header unreadable.
    unsigned sum = 0;
    for (uint8_t b : t)
        sum += b;
    // Six digits and a zero overwrite seven of the eight blanks; the last blank stays.
    std::snprintf(reinterpret_cast<char *>(&t[148]), 8, "%06o", sum);
    t.resize(512 + present, 'x');
    return t;
}

TEST_F(ExtractTest, AnEntryThatCannotBeWrittenWholeIsRemoved) {
    // A cut entry that claims 8 GiB would otherwise stay as a sparse file of that size.
    std::string archive = tmp_.file("cut.tar");
    // 0x1FFFFFFFF is 33 one bits, the largest number that eleven octal digits hold, so the header
    // claims 8589934591 bytes and 4096 follow.
    kvtest::WriteFileBytes(archive, CutTar("huge.bin", 0x1FFFFFFFFull, 4096));
    ExtractReport rep;
    EXPECT_NE(ExtractArchive(
                  archive, [&](const std::string &l) { log_ += l + "\n"; }, &rep),
              0);
    EXPECT_EQ(rep.extracted, 0);
    EXPECT_GE(rep.failed, 1);
    EXPECT_FALSE(fs::exists(dest_ / "huge.bin")) << log_;
    EXPECT_NE(log_.find("kivo: cannot write huge.bin: "), std::string::npos) << log_;
    // The message has to carry a real cause, even though here the data ran out and no system call
    // need have failed.
    EXPECT_EQ(log_.find("unknown error"), std::string::npos) << log_;
}

TEST_F(ExtractTest, AFullDiskIsSaidAsSuchAndLeavesNoPartialFile) {
    // A 64 KiB file system of its own (in a mount namespace of the test's child only).
    if (!kvtest::HaveProgram("unshare"))
        GTEST_SKIP() << "no unshare to mount a small file system";
    std::string archive = tmp_.file("KV.MOE");
    kvtest::WriteArchive(archive, {{"small.txt", 'f', "fits"},
                                   {"big.bin", 'f', std::string(300000, 'q')},
                                   {"after.txt", 'f', "fits too"}});
    // If the mount fails the shell exits before printing "status=", which is how the test tells a
    // machine that forbids mounting from a failed extraction. The semicolon after the extraction
    // lets the status and the listing appear whatever its result.
    std::string script = "mount -t tmpfs -o size=64k tmpfs " + dest_.string() + " || exit 99; cd " +
                         dest_.string() + " && " + KV_KIVO_PROGRAM + " x " + archive +
                         "; echo status=$?; ls";
    std::string out;
    kvtest::RunProgram({"unshare", "-m", "/bin/sh", "-c", script}, &out);
    if (out.find("status=") == std::string::npos)
        GTEST_SKIP() << "cannot mount a small file system here: " << out;
    EXPECT_NE(out.find("kivo: cannot write big.bin: "), std::string::npos) << out;
    EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
    // What the child saw in the full folder: the small files, not the cut one.
    std::string listing = out.substr(out.find("status=1"));
    // The search starts at the status line because the error message before it also names big.bin.
    EXPECT_NE(listing.find("small.txt"), std::string::npos) << out;
    EXPECT_EQ(listing.find("big.bin"), std::string::npos) << out;
}

// The same refusal seen from outside: one good and one bad entry give exit code 1 and a summary,
// and an unknown command letter gives 2.
TEST_F(ExtractTest, ProgramUnpacksWithItsCommandLine) {
    std::string archive = tmp_.file("KV.MOE");
    kvtest::WriteArchive(archive, {{"README.TXT", 'f', "hello"}, {"../bad", 'f', "x"}});
    std::string out;
    EXPECT_EQ(kvtest::RunProgram({KV_KIVO_PROGRAM, "x", archive}, &out), 1) << out;
    EXPECT_EQ(kvtest::ReadText(dest_ / "README.TXT"), "hello");
    EXPECT_NE(out.find("1 file(s) extracted, 1 refused"), std::string::npos) << out;
    EXPECT_EQ(kvtest::RunProgram({KV_KIVO_PROGRAM, "y", archive}), 2) << "usage";
}

} // namespace

namespace {

// Works on the archive made by the floppy target, so it is skipped where that has not been built.
TEST_F(ExtractTest, TheBuiltProductArchiveUnpacks) {
    const fs::path archive = fs::path(KV_FLOPPY_DIR) / "KV.MOE";
    if (!fs::exists(archive))
        GTEST_SKIP() << "the floppy target has not been built: " << archive;
    std::string out;
    ASSERT_EQ(kvtest::RunProgram({KV_KIVO_PROGRAM, "x", archive.string()}, &out), 0) << out;
    EXPECT_NE(kvtest::ReadText(dest_ / "README.TXT").find("KIVOVIEW"), std::string::npos);
    for (const char *program : {"KV", "kvtool"}) {
        // A program absent from the archive is passed over; one that is there must have kept its
        // execute bit.
        if (fs::exists(dest_ / program)) {
            EXPECT_NE(fs::status(dest_ / program).permissions() & fs::perms::owner_exec,
                      fs::perms::none)
                << program << " stays executable";
        }
    }
}

} // namespace
