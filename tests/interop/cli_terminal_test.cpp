// kvtool on a terminal: the progress line appears by itself once a batch runs for a second, and
// Escape typed on the terminal cancels the running file, after which the terminal's modes are
// given back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "interop/cli_tool.h"

namespace {

// Reads what the terminal shows until `text` turns up or `seconds` pass; true when found.
bool ReadUntil(int master, std::string *screen, const std::string &text, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (screen->find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false; // the program has ended and the terminal closed
        screen->append(buf, size_t(n));
    }
    return true;
}

TEST(CliTerminal, ProgressShowsByItselfAndEscapeCancels) {
    KV_REQUIRE_KVTOOL();
    kvtest::TempDir dir;
    // A batch of one large picture under 100 names: long enough to be running after a second.
    const int n = 100;
    clitest::WriteTga(dir.file("big0.tga"), kvtest::TestPicture(4000, 3000, 9));
    std::vector<std::string> args = {clitest::Kvtool(), "compress", "-t", "jfif", "-j", "1"};
    for (int i = 0; i < n; ++i) {
        std::string name = dir.file("big" + std::to_string(i) + ".tga");
        if (i > 0)
            std::filesystem::create_hard_link(dir.file("big0.tga"), name);
        args.push_back(name);
    }
    std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    args.insert(args.end(), {"-d", out});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string screen;
    // No --progress: on a terminal the line comes once the batch has run for a second.
    bool progress = ReadUntil(master, &screen, " files done", 30);
    // The line is drawn in place, and Escape (alone, not the start of a key's sequence) cancels.
    ASSERT_TRUE(progress) << screen;
    EXPECT_NE(screen.find("\rkvtool: "), std::string::npos) << screen;
    ASSERT_EQ(write(master, "\x1b", 1), 1);
    bool cancelled = ReadUntil(master, &screen, "files not processed", 30);
    struct termios modes {};
    bool haveModes = tcgetattr(master, &modes) == 0;
    int status = 0;
    if (!cancelled)
        kill(pid, SIGKILL);
    ReadUntil(master, &screen, "\x01never", 5); // the rest, until the terminal closes
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(cancelled) << screen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << screen;
    EXPECT_NE(screen.find(".tga: Cancelled (-29)"), std::string::npos) << screen;
    // Echo and line editing are back once kvtool has ended.
    ASSERT_TRUE(haveModes);
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    // No partial output of the cancelled file.
    for (const std::string &name : clitest::Names(out))
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

} // namespace
