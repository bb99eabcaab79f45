// The drive table and the command interpreter: DOS paths on directories, case-insensitive
// names, the five command forms, and that no typed text reaches a shell.
#include "install/command_interpreter.h"
#include "install/drives.h"
#include "install_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kivo;

namespace {

// The stream is a temporary, so the text is written and the file closed before the call returns.
// An existing file is emptied first, and the folder must already be there.
void Touch(const fs::path &p, const std::string &text = "x") {
    std::ofstream(p) << text;
}

// Each test works in drives A: (a floppy) and C: (a hard disk) of a scratch folder, and goes
// back to the folder it started in.
class InterpreterTest : public ::testing::Test {
protected:
    // The folders must exist before fs::canonical is called, which throws on a missing path. The
    // table is indexed from 0 while drive numbers start at 1, so dir[0] is A:, drive 1, and dir[2]
    // is C:, drive 3.
    void SetUp() override {
        start_ = fs::current_path();
        a_ = tmp_.path() / "floppy";
        c_ = tmp_.path() / "disk";
        fs::create_directories(a_);
        fs::create_directories(c_);
        table_.dir[0] = fs::canonical(a_).string();
        table_.dir[2] = fs::canonical(c_).string();
    }
    // Runs before the members are destroyed, so the process has left the scratch folder by the
    // time tmp_ goes.
    void TearDown() override { fs::current_path(start_); }

    kvtest::TempDir tmp_;
    fs::path start_, a_, c_;
    DriveTable table_;
};

TEST_F(InterpreterTest, CurrentDriveIsTheDeepestDriveHoldingTheDirectory) {
    DriveTable t;
    // Here C: is the scratch folder and A: lies inside it, so a directory in floppy is within both
    // and the deeper A: must win. The answer is the table index plus 1, or 0 where no drive holds
    // the directory.
    t.dir[2] = tmp_.path().string();
    t.dir[0] = (tmp_.path() / "floppy").string();
    EXPECT_EQ(CurrentDriveNumber(t, (tmp_.path() / "floppy").string()), 1);
    EXPECT_EQ(CurrentDriveNumber(t, (tmp_.path() / "disk").string()), 3);
    EXPECT_EQ(CurrentDriveNumber(t, tmp_.path().string() + "/floppy2"), 3)
        << "a name that only starts like the drive's is not inside it";
    EXPECT_EQ(CurrentDriveNumber(t, "/"), 0);
}

TEST_F(InterpreterTest, DriveTableComesFromTheEnvironmentAndTheDefaults) {
    const char *oldHome = getenv("HOME");
    // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
    std::string home = oldHome ? oldHome : "";
    setenv("HOME", c_.c_str(), 1);
    setenv("KIVO_DRIVE_E", a_.c_str(), 1);
    // Loaded once before and once after kivo.exe appears, with the environment unchanged between,
    // so the file alone makes the difference to A:. KIVO_DRIVE_E fills index 4, the fifth letter.
    DriveTable without = LoadDriveTable(a_.string());
    Touch(a_ / "kivo.exe");
    DriveTable with = LoadDriveTable(a_.string());
    unsetenv("KIVO_DRIVE_E");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(without.dir[0], "") << "A: is the installer's folder only when it holds KIVO.EXE";
    EXPECT_EQ(with.dir[0], fs::canonical(a_).string()) << "found without regard to case";
    EXPECT_EQ(with.dir[2], fs::canonical(c_).string());
    EXPECT_EQ(with.dir[4], fs::canonical(a_).string());
    EXPECT_EQ(with.dir[3], "");
}

TEST_F(InterpreterTest, DosPathsMapOntoTheDrivesWithNamesMatchedWithoutCase) {
    fs::create_directories(c_ / "KivoView" / "Sub");
    CommandInterpreter ci(table_, 1, a_.string());
    struct Case {
        const char *dos;
        fs::path host;
    } cases[] = {
        {"C:\\KIVOVIEW", c_ / "KivoView"},
        {"c:\\kivoview\\SUB\\new", c_ / "KivoView" / "Sub" / "new"},
        {"C:/KIVOVIEW/./sub", c_ / "KivoView" / "Sub"},
        {"C:\\..\\..\\etc", c_ / "etc"}, // ".." stops at the drive's root
        {"a:kivo.exe", a_ / "kivo.exe"},
        {"KV.MOE", a_ / "KV.MOE"}, // the current drive
    };
    for (const Case &c : cases) {
        auto host = ci.HostPath(c.dos);
        ASSERT_TRUE(host) << c.dos;
        // Only the parent is resolved, as fs::canonical needs an existing path and the last name
        // may be new. For c:\kivoview\SUB\new the result takes KivoView/Sub as spelled on disk and
        // keeps new as typed.
        EXPECT_EQ(fs::path(*host), fs::canonical(c.host.parent_path()) / c.host.filename())
            << c.dos;
    }
    EXPECT_FALSE(ci.HostPath("Q:\\X")) << "a letter of no drive";
}

TEST_F(InterpreterTest, InstallCommandsCreateMoveCopyAndRun) {
    // A stand-in extractor: a program that records its arguments and working directory.
    fs::path fake = a_ / "KIVO.EXE";
    // args.txt is a relative name, so it lands in the directory the program is started in. Only
    // the last echo reaches standard output.
    Touch(fake, "#!/bin/sh\necho \"$@\" > args.txt\npwd >> args.txt\necho ran\n");
    fs::permissions(fake, fs::perms::owner_all);
    Touch(a_ / "KV.MOE");
    fs::current_path(a_);
    CommandInterpreter ci(table_, 1, a_.string());
    std::string said;
    ci.SetOutput([&](const std::string &s) { said += s; });

    EXPECT_EQ(ci.Run("MD C:\\KIVOVIEW\\DEEP"), 0) << said;
    EXPECT_TRUE(fs::is_directory(c_ / "KIVOVIEW" / "DEEP"));
    EXPECT_EQ(ci.Run("C:"), 0);
    EXPECT_EQ(ci.CurrentDrive(), 3);
    EXPECT_EQ(fs::current_path(), fs::canonical(c_));
    EXPECT_EQ(ci.Run("CD C:\\KIVOVIEW\\DEEP"), 0);
    EXPECT_EQ(fs::current_path(), fs::canonical(c_ / "KIVOVIEW" / "DEEP"));
    said.clear();
    // With no target the copy goes to the current directory and keeps the name as spelled on disk,
    // KIVO.EXE, not the typed kivo.exe.
    EXPECT_EQ(ci.Run("copy a:kivo.exe > null"), 0);
    EXPECT_EQ(said, "") << "output to the null device is dropped";
    EXPECT_FALSE(fs::exists(c_ / "KIVOVIEW" / "DEEP" / "null"));
    ASSERT_TRUE(fs::exists(c_ / "KIVOVIEW" / "DEEP" / "KIVO.EXE"));
    EXPECT_EQ(ci.Run("kivo x a:KV.MOE "), 0) << said;
    EXPECT_EQ(said, "ran\n") << "the program's output goes to the screen";
    std::string args = kvtest::ReadText(c_ / "KIVOVIEW" / "DEEP" / "args.txt");
    // The drive path reached the program as a host path, the plain x unchanged, and the blank at
    // the end of the command added no argument.
    EXPECT_EQ(args, "x " + fs::canonical(a_ / "KV.MOE").string() + "\n" +
                        fs::canonical(c_ / "KIVOVIEW" / "DEEP").string() + "\n");
}

TEST_F(InterpreterTest, FailuresAreReportedAndChangeNothing) {
    Touch(c_ / "FILE");
    fs::current_path(a_);
    CommandInterpreter ci(table_, 1, a_.string());
    std::string said;
    ci.SetOutput([&](const std::string &s) { said += s; });
    struct Case {
        const char *line;
        const char *message;
    } cases[] = {
        {"MD C:\\FILE", "Unable to create directory\n"},
        {"MD Q:\\X", "Invalid drive specification\n"},
        {"Q:", "Invalid drive specification\n"},
        {"CD C:\\NOWHERE", "Invalid directory\n"},
        {"copy a:missing.exe", "File not found - a:missing.exe\n"},
        {"kivo x a:KV.MOE", "Bad command or file name\n"},
        {"ls -l", "Bad command or file name\n"},
    };
    for (const Case &c : cases) {
        said.clear();
        EXPECT_NE(ci.Run(c.line), 0) << c.line;
        EXPECT_EQ(said, c.message) << c.line;
        EXPECT_EQ(ci.CurrentDrive(), 1) << c.line;
        EXPECT_EQ(fs::current_path(), fs::canonical(a_)) << c.line;
    }
    said.clear();
    EXPECT_EQ(ci.Run("copy b:kivo.exe"), 1) << "drive B: is not in the table";
}

TEST_F(InterpreterTest, TypedShellMetacharactersNameADirectoryLiterally) {
    fs::current_path(a_);
    CommandInterpreter ci(table_, 1, a_.string());
    // Even the > must stay part of the name here, though after a copy command it starts a
    // redirection. There is no slash or backslash, so the whole text is a single path component.
    const std::string name = "A;touch PWNED$(touch PWNED2)`touch PWNED3`'\"|&>x";
    ASSERT_EQ(ci.Run("MD C:\\" + name), 0);
    ASSERT_EQ(ci.Run("C:"), 0);
    ASSERT_EQ(ci.Run("CD C:\\" + name), 0);
    EXPECT_EQ(fs::current_path(), fs::canonical(c_) / name);
    for (const fs::path &dir : {a_, c_, c_ / name, tmp_.path()})
        for (const char *f : {"PWNED", "PWNED2", "PWNED3", "x"})
            EXPECT_FALSE(fs::exists(dir / f)) << dir / f;
    int entries = 0;
    for (auto &e : fs::directory_iterator(c_)) {
        (void)e;
        entries++;
    }
    // One entry means the blanks did not split the name into several directories.
    EXPECT_EQ(entries, 1);
}

} // namespace
