// kvtool's batches: outputs named into a folder, the same bytes on four threads as on one, no
// partial output after a failure, and cancellation with SIGINT.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "interop/cli_tool.h"

extern char **environ;

using clitest::Result;
using clitest::Tool;

namespace {

class CliBatch : public ::testing::Test {
protected:
    void SetUp() override { KV_REQUIRE_KVTOOL(); }
    std::string File(const std::string &name) const { return dir_.file(name); }
    std::string Folder(const std::string &name) const {
        std::filesystem::create_directories(dir_.file(name));
        return dir_.file(name);
    }
    kvtest::TempDir dir_;
};

TEST_F(CliBatch, OutputsInAFolderAreNamedForTheirType) {
    clitest::WriteTga(File("one.tga"), kvtest::TestPicture(32, 32, 1));
    clitest::WriteTga(File("two.part.tga"), kvtest::TestPicture(40, 24, 2));
    ASSERT_EQ(Tool({"convert", File("one.tga"), File("three.bmp")}).status, 0);
    std::string packed = Folder("packed");
    Result r = Tool({"compress", "--quiet", File("one.tga"), File("two.part.tga"),
                     File("three.bmp"), "-d", packed});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clitest::Names(packed),
              (std::vector<std::string>{"one.CMP", "three.CMP", "two.part.CMP"}));

    // A folder named last works as -d; -t picks the format and with it the extension.
    std::string bmps = Folder("bmps");
    r = Tool({"decompress", "-t", "bmp", packed + "/one.CMP", packed + "/two.part.CMP", bmps});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(clitest::Names(bmps), (std::vector<std::string>{"one.BMP", "two.part.BMP"}));
    r = Tool({"info", bmps + "/two.part.BMP"});
    EXPECT_EQ(r.out.find(bmps + "/two.part.BMP: BMP 40x24 24-bit"), 0u) << r.out;

    // Several sources and no folder is a usage error.
    r = Tool({"convert", File("one.tga"), File("two.part.tga"), File("x.bmp")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("convert needs SRC DST, or SRC... -d DIR"), std::string::npos);
}

TEST_F(CliBatch, FourThreadsWriteTheSameBytesAsOne) {
    std::vector<std::string> sources;
    for (int i = 0; i < 8; ++i) {
        sources.push_back(File("p" + std::to_string(i) + ".tga"));
        clitest::WriteTga(sources.back(), kvtest::TestPicture(96 + 16 * i, 64, uint32_t(i)));
    }
    struct Case {
        std::vector<std::string> args;
        int sourcesFrom; // -1: the pictures; else the case whose outputs are the sources
    };
    const Case cases[] = {
        {{"compress", "-t", "jfif", "-q", "40"}, -1},
        {{"compress", "-t", "k_jtif"}, -1},
        {{"compress", "-q", "QS", "--palette"}, -1},
        {{"convert", "-t", "gif"}, -1},
        {{"convert", "-t", "bmp", "-b", "8", "-s", "50x30"}, -1},
        {{"decompress", "-t", "pcx"}, 0},
        {{"decompress", "-t", "tif"}, 2},
    };
    // Replaces every `from` in s by `to`.
    auto replaced = [](std::string s, const std::string &from, const std::string &to) {
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
        return s;
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case &c = cases[n];
        std::vector<std::string> inputs = sources;
        if (c.sourcesFrom >= 0) {
            std::string from = File("one" + std::to_string(c.sourcesFrom));
            inputs.clear();
            for (const std::string &name : clitest::Names(from))
                inputs.push_back(from + "/" + name);
        }
        std::string one = Folder("one" + std::to_string(n)),
                    four = Folder("four" + std::to_string(n));
        std::vector<std::string> a1 = c.args, a4 = c.args;
        a1.insert(a1.end(), {"-j", "1"});
        a4.insert(a4.end(), {"-j", "4"});
        a1.insert(a1.end(), inputs.begin(), inputs.end());
        a4.insert(a4.end(), inputs.begin(), inputs.end());
        a1.insert(a1.end(), {"-d", one});
        a4.insert(a4.end(), {"-d", four});
        Result r1 = Tool(a1), r4 = Tool(a4);
        ASSERT_EQ(r1.status, 0) << r1.err;
        ASSERT_EQ(r4.status, 0) << r4.err;
        std::vector<std::string> names = clitest::Names(one);
        ASSERT_EQ(names.size(), inputs.size());
        EXPECT_EQ(clitest::Names(four), names);
        for (const std::string &name : names)
            EXPECT_EQ(kvtest::ReadFileBytes(one + "/" + name),
                      kvtest::ReadFileBytes(four + "/" + name))
                << c.args[0] << " " << name;
        // The reports come in the order of the files; only their times and folders differ.
        auto plain = [&](const std::string &s, const std::string &folder) {
            return std::regex_replace(replaced(s, folder, "DIR"), std::regex("[0-9.]+ seconds"),
                                      "T");
        };
        EXPECT_EQ(plain(r1.out, one), plain(r4.out, four));
    }
}

TEST_F(CliBatch, AFailedFileLeavesNoOutputAndTheOldFileStays) {
    // A run-length TGA file whose packets end halfway: the KIVO compressor, which reads TGA
    // rows itself, runs out of them (-7). (An uncompressed file cut short is no TGA file at
    // all to the detection, which checks its length.)
    clitest::WriteTga(File("whole.tga"), kvtest::TestPicture(64, 64, 3));
    std::vector<uint8_t> b = kvtest::ReadFileBytes(File("whole.tga"));
    std::vector<uint8_t> rle(b.begin(), b.begin() + 18);
    rle[2] = 10;                         // run-length true colour
    for (int row = 0; row < 32; ++row) { // half of the rows, each one raw packet of 64 pixels
        rle.push_back(63);
        rle.insert(rle.end(), b.begin() + 18 + row * 64 * 3, b.begin() + 18 + (row + 1) * 64 * 3);
    }
    kvtest::WriteFileBytes(File("cut.tga"), rle);
    std::string out = Folder("out");
    kvtest::WriteFileBytes(out + "/cut.CMP", {'o', 'l', 'd'});
    Result r = Tool({"compress", "-j", "2", File("whole.tga"), File("cut.tga"), "-d", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kvtool: " + File("cut.tga") +
                         ": Fewer bytes were read than required: the file ends early or cannot "
                         "be read (-7)\n");
    EXPECT_EQ(clitest::Names(out), (std::vector<std::string>{"cut.CMP", "whole.CMP"}));
    EXPECT_EQ(kvtest::ReadFileBytes(out + "/cut.CMP"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // The same for a single file with no older output.
    r = Tool({"compress", File("cut.tga"), File("cut.cmp")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(File("cut.cmp")));
    EXPECT_EQ(clitest::Names(dir_.path().string()),
              (std::vector<std::string>{"cut.tga", "out", "whole.tga"}));
}

TEST_F(CliBatch, MemoryLimitSendsImagesToSwapFilesWithTheSameResult) {
    clitest::WriteTga(File("p.tga"), kvtest::TestPicture(640, 480, 4));
    Result r = Tool({"convert", "-t", "gif", File("p.tga"), File("free.gif")});
    ASSERT_EQ(r.status, 0) << r.err;
    // 256 KiB holds neither the picture nor its reduced copy: both live in swap files.
    r = Tool({"convert", "--memory-limit", "256K", "-t", "gif", File("p.tga"), File("swap.gif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kvtest::ReadFileBytes(File("free.gif")), kvtest::ReadFileBytes(File("swap.gif")));
    // With almost nothing the compressor cannot have its buffers.
    r = Tool({"compress", "--memory-limit", "1000", File("p.tga"), File("p.cmp")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kvtool: " + File("p.tga") + ": Not enough memory (-1)\n");
    EXPECT_FALSE(std::filesystem::exists(File("p.cmp")));
}

TEST_F(CliBatch, EightJobsUnderAMemoryCapDoWhatOneJobDoes) {
    // 24 pictures reduced to 256 colours, each needing about a megabyte at once: under an 8 MiB
    // cap, eight at a time would take the memory from each other.
    clitest::WriteTga(File("p0.tga"), kvtest::TestPicture(640, 480, 9));
    std::vector<std::string> args = {"convert", "--quiet", "--memory-limit", "8M", "-t", "gif"};
    for (int i = 0; i < 24; ++i) {
        std::string name = File("p" + std::to_string(i) + ".tga");
        if (i > 0)
            std::filesystem::create_hard_link(File("p0.tga"), name);
        args.push_back(name);
    }
    std::vector<std::vector<uint8_t>> first;
    for (const char *jobs : {"1", "8"}) {
        std::string out = Folder(std::string("out") + jobs);
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-j", jobs, "-d", out});
        Result r = Tool(a);
        EXPECT_EQ(r.status, 0) << "-j " << jobs << ": " << r.err;
        EXPECT_EQ(clitest::Names(out).size(), 24u) << "-j " << jobs;
        std::vector<std::vector<uint8_t>> bytes;
        for (const std::string &n : clitest::Names(out))
            bytes.push_back(kvtest::ReadFileBytes(out + "/" + n));
        if (first.empty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first);
    }
}

TEST_F(CliBatch, TheEnvironmentCapTakesTheSameValuesAsTheOption) {
    clitest::WriteTga(File("p.tga"), kvtest::TestPicture(640, 480, 4));
    ASSERT_EQ(Tool({"convert", "-t", "gif", File("p.tga"), File("free.gif")}).status, 0);
    struct Case {
        std::string value;
        int status;
        std::string err; // for status 2, the message before "Try"
    };
    const Case cases[] = {
        {"256K", 0, ""}, // swap files, the same picture
        {"1000", 1, ""}, // too little for the compressor: -1
        {"abc", 2, "KV_MEMORY_LIMIT=abc: not a number of bytes (digits, K, M or G may follow)"},
        {"-1", 2, "KV_MEMORY_LIMIT=-1: not a number of bytes (digits, K, M or G may follow)"},
        {"64X", 2, "KV_MEMORY_LIMIT=64X: not a number of bytes (digits, K, M or G may follow)"},
    };
    for (const Case &c : cases) {
        std::string out = c.value == "1000" ? File("p.cmp") : File("capped.gif");
        std::vector<std::string> args = {"env", "KV_MEMORY_LIMIT=" + c.value, clitest::Kvtool()};
        if (c.value == "1000")
            args.insert(args.end(), {"compress", File("p.tga"), out});
        else
            args.insert(args.end(), {"convert", "-t", "gif", File("p.tga"), out});
        std::string err;
        EXPECT_EQ(kvtest::RunProgram(args, nullptr, &err), c.status) << c.value << ": " << err;
        if (c.status == 0) {
            EXPECT_EQ(kvtest::ReadFileBytes(out), kvtest::ReadFileBytes(File("free.gif")));
        } else {
            EXPECT_EQ(err, c.status == 1 ? "kvtool: " + File("p.tga") + ": Not enough memory (-1)\n"
                                         : "kvtool: " + c.err + "\nTry 'kvtool --help'.\n");
            EXPECT_FALSE(std::filesystem::exists(out)) << c.value;
        }
        std::filesystem::remove(out);
    }
}

TEST_F(CliBatch, ATmpFolderThatRefusesSwapFilesIsSaid) {
    clitest::WriteTga(File("p.tga"), kvtest::TestPicture(640, 480, 4));
    std::string tmp = Folder("locked");
    ASSERT_EQ(chmod(tmp.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    std::vector<std::string> args = {
        "env", "TMP=" + tmp, clitest::Kvtool(), "convert",    "--memory-limit", "256K",
        "-t",  "gif",        File("p.tga"),     File("p.gif")};
    if (geteuid() == 0) {
        // Root may write anything: the case is a user whose TMP refuses files.
        if (!kvtest::HaveProgram("setpriv"))
            GTEST_SKIP() << "running as root without setpriv to become another user";
        args.insert(args.begin(),
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    std::string err;
    EXPECT_EQ(kvtest::RunProgram(args, nullptr, &err), 1);
    EXPECT_EQ(err, "kvtool: " + File("p.tga") + ": Not enough memory (-1): no swap file in " + tmp +
                       ": Permission denied\n");
    EXPECT_FALSE(std::filesystem::exists(File("p.gif")));
}

// A kvtool run in the background whose standard error is read as it comes.
class Background {
public:
    explicit Background(std::vector<std::string> args) {
        args.insert(args.begin(), clitest::Kvtool());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }
    // Reads standard error until a match of `pattern` after *from turns up, or the output ends;
    // true when found, with *from moved past the match.
    bool WaitFor(const std::regex &pattern, std::smatch *match, size_t *from) {
        char buf[512];
        while (!std::regex_search(err_.cbegin() + long(*from), err_.cend(), *match, pattern)) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                return false;
            err_.append(buf, size_t(n));
        }
        *from += size_t(match->position(0) + match->length(0));
        return true;
    }
    void Interrupt() { Signal(SIGINT); }
    void Signal(int sig) { kill(pid_, sig); }
    pid_t pid() const { return pid_; }
    // The exit status once the program ends within the time, else -1 (it is then killed).
    int WaitWithin(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end)
                return -1; // the destructor kills it
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        char buf[512];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0)
            err_.append(buf, size_t(n));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Reads the rest and returns the exit status.
    int Wait() {
        char buf[512];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0)
            err_.append(buf, size_t(n));
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string &err() const { return err_; }

private:
    pid_t pid_ = -1;  // the program, -1 once reaped
    int fd_ = -1;     // its standard error
    std::string err_; // what it printed there so far
};

TEST_F(CliBatch, CtrlCCancelsTheRunningFileAndTheRest) {
    // 64 names of one large picture, compressed one after the other; SIGINT goes out with
    // the first progress line, when one of them is surely being compressed.
    const int n = 64;
    clitest::WriteTga(File("big0.tga"), kvtest::TestPicture(4000, 3000, 5));
    std::vector<std::string> args = {"compress", "-t", "jfif", "--progress", "-j", "1"};
    for (int i = 0; i < n; ++i) {
        std::string name = File("big" + std::to_string(i) + ".tga");
        if (i > 0)
            std::filesystem::create_hard_link(File("big0.tga"), name);
        args.push_back(name);
    }
    std::string out = Folder("out");
    args.insert(args.end(), {"-d", out});
    Background job(args);
    std::smatch m;
    size_t from = 0;
    ASSERT_TRUE(job.WaitFor(std::regex("files done"), &m, &from)) << job.err();
    job.Interrupt();
    EXPECT_EQ(job.Wait(), 1) << job.err();
    ASSERT_TRUE(
        job.WaitFor(std::regex("kvtool: .*/big([0-9]+)\\.tga: Cancelled \\(-29\\)\n"), &m, &from))
        << job.err();
    int cancelled = std::stoi(m[1]);
    EXPECT_LT(cancelled, n - 1) << job.err();
    EXPECT_NE(job.err().find("kvtool: cancelled: " + std::to_string(n - cancelled - 1) + " of " +
                             std::to_string(n) + " files not processed\n"),
              std::string::npos)
        << job.err();
    // The files done before stay; nothing of the cancelled one is left.
    std::vector<std::string> done;
    for (int i = 0; i < cancelled; ++i)
        done.push_back("big" + std::to_string(i) + ".JFI");
    std::sort(done.begin(), done.end());
    EXPECT_EQ(clitest::Names(out), done);
}

TEST_F(CliBatch, ASecondCtrlCLeavesAtOnceAndRemovesTemporaryFiles) {
    // A conversion does not look for the cancel request while it works: enlarging a picture to
    // 48 megapixels and reducing it to 256 colours keeps it busy for a second or more, during
    // which the second SIGINT ends the program.
    clitest::WriteTga(File("pic.tga"), kvtest::TestPicture(400, 300, 6));
    std::string out = Folder("out");
    std::filesystem::copy_file(File("pic.tga"), File("pic2.tga"));
    Background job({"convert", "-t", "gif", "-s", "8000x6000", "--progress", File("pic.tga"),
                    File("pic2.tga"), "-d", out});
    std::smatch m;
    size_t from = 0;
    ASSERT_TRUE(job.WaitFor(std::regex("files done"), &m, &from)) << job.err();
    job.Interrupt();
    // Two signals sent at once would merge into one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    job.Interrupt();
    EXPECT_EQ(job.Wait(), 1) << job.err();
    EXPECT_NE(job.err().find("kvtool: interrupted\n"), std::string::npos) << job.err();
    EXPECT_TRUE(clitest::Names(out).empty());
}

TEST_F(CliBatch, KillNineLeavesNeitherOutputNorSwapFile) {
    // A picture enlarged to 108 megapixels under a 64 MiB cap: the enlarged image lives in a
    // swap file in TMP while the output is being made. The run takes well under a second, so
    // the test watches the program's handles from the start and stops the program (SIGSTOP)
    // the moment the swap file is open; kill -9 then hits it in the middle.
    clitest::WriteTga(File("pic.tga"), kvtest::TestPicture(400, 300, 6));
    std::string out = Folder("out"), tmp = Folder("tmp");
    const char *saved = getenv("TMP");
    std::string savedValue = saved ? saved : "";
    setenv("TMP", tmp.c_str(), 1);
    Background job({"convert", "-t", "tga", "-s", "12000x9000", "--memory-limit", "64M",
                    File("pic.tga"), out + "/big.tga"});
    if (saved)
        setenv("TMP", savedValue.c_str(), 1);
    else
        unsetenv("TMP");
    // Wait until the swap file is open (seen among the program's handles, already nameless).
    bool swapOpen = false;
    const std::string fds = "/proc/" + std::to_string(job.pid()) + "/fd";
    for (int i = 0; i < 10000 && !swapOpen; ++i) {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(fds, ec)) {
            std::string target = std::filesystem::read_symlink(e.path(), ec).string();
            if (target.rfind(tmp + "/KD", 0) == 0 && target.find("(deleted)") != std::string::npos)
                swapOpen = true;
        }
        if (swapOpen)
            job.Signal(SIGSTOP);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(swapOpen) << "no swap file seen";
    EXPECT_TRUE(clitest::Names(tmp).empty());
    EXPECT_TRUE(clitest::Names(out).empty()); // the output is being written under no name
    job.Signal(SIGKILL);
    EXPECT_EQ(job.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(clitest::Names(tmp).empty());
    EXPECT_TRUE(clitest::Names(out).empty());
}

TEST_F(CliBatch, OneSigtermEndsARunBlockedOnAFifo) {
    // Nobody writes the FIFO source nor reads the FIFO output: kvtool waits in open().
    clitest::WriteTga(File("pic.tga"), kvtest::TestPicture(32, 32, 2));
    std::string fifo = File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> runs = {
        {"info", fifo},
        {"convert", "-t", "bmp", File("pic.tga"), fifo},
    };
    for (const auto &args : runs) {
        Background job(args);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        job.Signal(SIGTERM);
        EXPECT_EQ(job.WaitWithin(std::chrono::seconds(10)), 1) << args[0] << ": " << job.err();
        EXPECT_NE(job.err().find("kvtool: " + fifo + ": Cancelled (-29)\n"), std::string::npos)
            << job.err();
    }
}

} // namespace
