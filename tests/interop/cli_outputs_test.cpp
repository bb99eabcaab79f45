// Where kvtool's outputs go: devices and FIFOs written through and never replaced, "-" for
// standard input and output, symbolic links followed, a replaced file's permission bits kept
// and a file the user cannot write left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "interop/cli_tool.h"

using clitest::Result;
using clitest::Tool;

namespace {

// The width and height of the source picture.
constexpr int W = 64;
constexpr int H = 48;

class CliOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        KV_REQUIRE_KVTOOL();
        src_ = File("src.tga");
        clitest::WriteTga(src_, kvtest::TestPicture(W, H, 5));
        // The reference output, written to a plain new file.
        Result r = Tool({"convert", "-t", "bmp", src_, File("ref.bmp")});
        ASSERT_EQ(r.status, 0) << r.err;
        ref_ = kvtest::ReadFileBytes(File("ref.bmp"));
        ASSERT_GT(ref_.size(), 54u);
    }
    std::string File(const std::string &name) const { return dir_.file(name); }
    // Runs a shell command line (the test's own plumbing, never the product's).
    int Shell(const std::string &line, std::string *err = nullptr) {
        return kvtest::RunProgram({"/bin/sh", "-c", line}, nullptr, err);
    }
    static mode_t ModeOf(const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    }
    kvtest::TempDir dir_;
    std::string src_;          // a 24-bit TGA picture
    std::vector<uint8_t> ref_; // src_ as a BMP file
};

TEST_F(CliOutputs, PrivateDevicesAreWrittenThroughNotReplaced) {
    struct Case {
        const char *name;
        unsigned minor; // of the memory devices: 3 null, 7 full
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"null", 3, 0, ""},
        {"full", 7, 1,
         ": Fewer bytes were written than requested (disk full or write error) (-5): No space "
         "left on device\n"},
    };
    for (const Case &c : cases) {
        std::string dev = File(c.name);
        if (mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0)
            GTEST_SKIP() << "cannot make a private device here: " << strerror(errno);
        Result r = Tool({"convert", "-t", "bmp", src_, dev});
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, c.err.empty() ? "" : "kvtool: " + dev + c.err);
        EXPECT_TRUE(S_ISCHR(ModeOf(dev))) << c.name << " was replaced";
    }
}

TEST_F(CliOutputs, FifosAreWrittenAndReadThrough) {
    std::string fifo = File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Output: a reader takes what kvtool writes into the FIFO.
    std::vector<uint8_t> got;
    std::thread reader([&] { got = kvtest::ReadFileBytes(fifo); });
    Result r = Tool({"convert", "-t", "bmp", src_, fifo});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, ref_);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    // Input: a writer feeds the source through the FIFO.
    std::thread writer([&] { kvtest::WriteFileBytes(fifo, kvtest::ReadFileBytes(src_)); });
    r = Tool({"info", fifo});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fifo + ": TGA 64x48 24-bit " + std::to_string(18 + W * H * 3) + " bytes\n");
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
}

TEST_F(CliOutputs, DashIsStandardInputAndOutput) {
    struct Case {
        std::string line;     // the shell command, its output going to out.bin
        std::string expected; // the file whose bytes out.bin must hold
    };
    std::string k = clitest::Kvtool();
    ASSERT_EQ(Tool({"compress", "--quiet", "-t", "jfif", src_, File("ref.jpg")}).status, 0);
    ASSERT_EQ(Tool({"decompress", "-t", "tga", File("ref.jpg"), File("ref2.tga")}).status, 0);
    const Case cases[] = {
        {"cat " + src_ + " | " + k + " convert -t bmp - -", File("ref.bmp")},
        {k + " convert -t bmp " + src_ + " -", File("ref.bmp")},
        {"cat " + src_ + " | " + k + " compress --quiet -t jfif - -", File("ref.jpg")},
        {"cat " + File("ref.jpg") + " | " + k + " decompress -t tga - -", File("ref2.tga")},
        {"cat " + src_ + " | " + k + " info -", ""},
    };
    for (const Case &c : cases) {
        std::string err;
        ASSERT_EQ(Shell(c.line + " > " + File("out.bin"), &err), 0) << c.line << ": " << err;
        EXPECT_EQ(err, "") << c.line;
        if (!c.expected.empty()) {
            EXPECT_EQ(kvtest::ReadFileBytes(File("out.bin")), kvtest::ReadFileBytes(c.expected))
                << c.line;
        }
    }
    const std::string info = "-: TGA 64x48 24-bit " + std::to_string(18 + W * H * 3) + " bytes\n";
    EXPECT_EQ(kvtest::ReadFileBytes(File("out.bin")),
              std::vector<uint8_t>(info.begin(), info.end()));
    // The compression report goes to standard error when standard output holds the file.
    std::string err;
    ASSERT_EQ(Shell(k + " compress -t jfif " + src_ + " - > " + File("out.bin"), &err), 0);
    EXPECT_NE(err.find(src_ + " -> -: JFIF QFactor 50"), std::string::npos) << err;
    EXPECT_EQ(kvtest::ReadFileBytes(File("out.bin")), kvtest::ReadFileBytes(File("ref.jpg")));
}

TEST_F(CliOutputs, ASymbolicLinkIsFollowedAndStaysALink) {
    std::filesystem::create_directory(File("real"));
    kvtest::WriteFileBytes(File("real/target.bmp"), {'o', 'l', 'd'});
    std::filesystem::create_symlink("real/target.bmp", File("link.bmp"));
    std::filesystem::create_symlink("real/new.bmp", File("dangling.bmp"));
    for (const char *link : {"link.bmp", "dangling.bmp"}) {
        Result r = Tool({"convert", src_, File(link)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(S_ISLNK(ModeOf(File(link)))) << link;
    }
    EXPECT_EQ(kvtest::ReadFileBytes(File("real/target.bmp")), ref_);
    EXPECT_EQ(kvtest::ReadFileBytes(File("real/new.bmp")), ref_);
    EXPECT_EQ(clitest::Names(File("real")), (std::vector<std::string>{"new.bmp", "target.bmp"}));
}

TEST_F(CliOutputs, AReplacedFileKeepsItsPermissionBits) {
    for (mode_t mode : {0600, 0640, 0755, 0604}) {
        std::string out = File("kept.bmp");
        kvtest::WriteFileBytes(out, {'o', 'l', 'd'});
        ASSERT_EQ(chmod(out.c_str(), mode), 0);
        Result r = Tool({"convert", src_, out});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ModeOf(out) & 07777, mode) << std::oct << mode;
        EXPECT_EQ(kvtest::ReadFileBytes(out), ref_);
    }
    // Root replacing another user's file keeps its owner too.
    if (geteuid() == 0) {
        std::string out = File("theirs.bmp");
        kvtest::WriteFileBytes(out, {'o', 'l', 'd'});
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
        ASSERT_EQ(Tool({"convert", src_, out}).status, 0);
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(kvtest::ReadFileBytes(out), ref_);
    }
    // A new file gets the usual bits of the umask.
    mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(Tool({"convert", src_, File("fresh.bmp")}).status, 0);
    EXPECT_EQ(ModeOf(File("fresh.bmp")) & 0777, 0666 & ~mask);
}

TEST_F(CliOutputs, AFileTheUserCannotWriteIsNotReplaced) {
    // The folder is open to all, as a shared folder is: only the file's own bits refuse.
    std::string out = File("locked.bmp");
    kvtest::WriteFileBytes(out, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    std::vector<std::string> args = {clitest::Kvtool(), "convert", src_, out};
    if (geteuid() == 0) {
        // Root may write anything; the case is a user meeting root's file.
        if (!kvtest::HaveProgram("setpriv"))
            GTEST_SKIP() << "running as root without setpriv to become another user";
        args.insert(args.begin(),
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    std::string err;
    EXPECT_EQ(kvtest::RunProgram(args, nullptr, &err), 1);
    EXPECT_EQ(err,
              "kvtool: " + out + ": The output file cannot be created (-14): Permission denied\n");
    EXPECT_EQ(kvtest::ReadFileBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ModeOf(out) & 07777, 0444u);
    EXPECT_EQ(clitest::Names(dir_.path().string()),
              (std::vector<std::string>{"locked.bmp", "ref.bmp", "src.tga"}));
}

TEST_F(CliOutputs, AFullDiskFailsNamingTheOutputAndKeepsTheOlderFile) {
    // A 64 KiB file system of its own (mounted in a namespace of the test's child only) that
    // holds an older output; the new one (about 900 KB) cannot fit.
    if (!kvtest::HaveProgram("unshare"))
        GTEST_SKIP() << "no unshare to mount a small file system";
    clitest::WriteTga(File("big.tga"), kvtest::TestPicture(600, 500, 3));
    std::string m = File("small");
    std::filesystem::create_directory(m);
    std::string k = clitest::Kvtool();
    std::string script = "mount -t tmpfs -o size=64k tmpfs " + m + " || exit 99; printf old > " +
                         m + "/out.bmp; " + k + " convert " + File("big.tga") + " " + m +
                         "/out.bmp; echo \"status=$?\"; cat " + m + "/out.bmp; echo; ls -A " + m;
    std::string out, err;
    int rc = kvtest::RunProgram({"unshare", "-m", "/bin/sh", "-c", script}, &out, &err);
    if (rc == 99 || out.find("status=") == std::string::npos)
        GTEST_SKIP() << "cannot mount a small file system here: " << err;
    EXPECT_EQ(out, "status=1\nold\nout.bmp\n");
    EXPECT_EQ(err, "kvtool: " + m +
                       "/out.bmp: Fewer bytes were written than requested (disk full or write "
                       "error) (-5): No space left on device\n");
}

} // namespace
