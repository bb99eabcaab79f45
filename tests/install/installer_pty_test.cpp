// Whole runs of the installer in a pseudo-terminal: keys go in, the escape sequences that come
// out are played on a small terminal emulator of 80 x 25 cells, and the screen, its colours and
// the files made are checked.
#include "install_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// ANSI colour codes as the terminal sees them.
constexpr int kFgLightGrey = 37, kFgLightRed = 91, kFgYellow = 93, kFgWhite = 97;
// Sgr stores the codes as they arrive, so the tests compare cells with these numbers directly. A
// cell that was never coloured holds 39 or 49 and so differs from an explicit grey or black.
constexpr int kBgBlack = 40, kBgBlue = 44;

// One cell of the emulated terminal.
struct VtCell {
    char32_t ch = U' ';
    int fg = 39; // SGR foreground (39 default)
    int bg = 49; // SGR background (49 default)
    bool blink = false;
};

// Just enough of a VT100/xterm to show what the installer draws: cursor addressing, colours,
// clearing, line feeds, UTF-8 text and the bell.
class Vt {
public:
    // Indexed by row, then column, both from 0, while the escape sequences count from 1.
    VtCell cell[25][80];
    int row = 0, col = 0;
    int bells = 0;

    // A read can end in the middle of a sequence or a UTF-8 character, so bytes are gathered in
    // pending_ and played one item at a time. With "\x1b[9" in one call and "3m" in the next, the
    // first plays nothing and keeps three bytes, and the second completes the colour change.
    void Feed(const std::string &bytes) {
        pending_ += bytes;
        size_t i = 0;
        while (i < pending_.size()) {
            size_t used = Step(i);
            if (used == 0)
                break; // an unfinished sequence: wait for more
            i += used;
        }
        // Erasing once after the loop keeps i a valid offset while items are played.
        pending_.erase(0, i);
    }

    // The text of a row from a column on, as UTF-8, without trailing blanks.
    std::string Row(int r, int c = 0, int n = 80) const {
        // The count n is in cells, not bytes, so a single box-drawing cell comes back as a
        // three-byte string. A blank cell comes back empty, which is why tests compare blank
        // places with "".
        std::string s;
        for (int k = c; k < c + n && k < 80; k++) {
            char32_t ch = cell[r][k].ch;
            if (ch < 0x80) {
                s += char(ch);
            } else if (ch < 0x800) {
                s += char(0xC0 | (ch >> 6));
                s += char(0x80 | (ch & 0x3F));
            } else {
                // U+2554, the upper left corner of the box, becomes E2 95 94 here.
                s += char(0xE0 | (ch >> 12));
                s += char(0x80 | ((ch >> 6) & 0x3F));
                s += char(0x80 | (ch & 0x3F));
            }
        }
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }

    // True when some row shows the text.
    bool Shows(const std::string &text) const {
        // Rows are searched one by one, so a text broken across two rows is not found.
        for (int r = 0; r < 25; r++)
            if (Row(r).find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    // The top row is lost, and the new bottom row starts as default cells, without the current
    // colours.
    void Scroll() {
        for (int r = 0; r < 24; r++)
            for (int c = 0; c < 80; c++)
                cell[r][c] = cell[r + 1][c];
        for (int c = 0; c < 80; c++)
            cell[24][c] = VtCell{};
    }
    // Moves down only; the column stays, and it takes a carriage return to go back to 0.
    void LineFeed() {
        if (row == 24)
            Scroll();
        else
            row++;
    }
    // A character in the last column leaves the cursor there and only notes the wrap, as a VT100
    // does. The line changes when the next character arrives, so a box row of exactly 80 cells
    // does not push the cursor down, and filling row 24 does not scroll the screen.
    void Put(char32_t ch) {
        if (wrap_) {
            wrap_ = false;
            col = 0;
            LineFeed();
        }
        cell[row][col] = VtCell{ch, fg_, bg_, blink_};
        if (col == 79)
            wrap_ = true;
        else
            col++;
    }
    // Changes the colours for characters put later, not cells already drawn. No parameters means
    // reset; {93, 44} gives yellow on blue. Codes outside the handled ranges are ignored.
    void Sgr(const std::vector<int> &ps) {
        for (int p : ps.empty() ? std::vector<int>{0} : ps) {
            if (p == 0) {
                fg_ = 39;
                bg_ = 49;
                blink_ = false;
            } else if (p == 5) {
                blink_ = true;
            } else if ((p >= 30 && p <= 39) || (p >= 90 && p <= 97)) {
                fg_ = p;
            } else if ((p >= 40 && p <= 49) || (p >= 100 && p <= 107)) {
                bg_ = p;
            }
        }
    }
    // Plays the item at pending_[i]; returns the bytes used, 0 when it is not complete.
    size_t Step(size_t i) {
        const std::string &s = pending_;
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == 0x1b) {
            if (i + 1 >= s.size())
                return 0;
            // Any other escape is taken as two bytes long and skipped.
            if (s[i + 1] != '[')
                return 2;
            std::vector<int> ps;
            // -1 stands for "no digit seen", which separates an empty parameter from a written
            // one. "\x1b[;5H" yields {0, 5}, and Csi then reads the 0 as its default of 1, so the
            // cursor goes to row 0, column 4.
            int cur = -1;
            bool priv = false;
            for (size_t k = i + 2; k < s.size(); k++) {
                char c = s[k];
                if (c >= '0' && c <= '9') {
                    cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
                } else if (c == ';') {
                    ps.push_back(cur < 0 ? 0 : cur);
                    cur = -1;
                } else if (c == '?') {
                    priv = true;
                } else if (c >= 0x20 && c <= 0x2F) {
                    // intermediate byte (as in "CSI 3 SP q")
                } else {
                    if (cur >= 0)
                        ps.push_back(cur);
                    // Private sequences such as "\x1b[?25h" are consumed whole but change nothing;
                    // the tests look for them in the raw output.
                    if (!priv)
                        Csi(c, ps);
                    // Counts from the escape byte to the final letter inclusive: four bytes for
                    // "\x1b[2J".
                    return k - i + 1;
                }
            }
            // The final letter has not arrived, so nothing is used and Feed tries again with more
            // bytes.
            return 0;
        }
        if (b == 7) {
            bells++;
            return 1;
        }
        if (b == '\r') {
            col = 0;
            // Without this, text after a full row and a carriage return would wrap once more and
            // land a row too low.
            wrap_ = false;
            return 1;
        }
        if (b == '\n') {
            LineFeed();
            return 1;
        }
        if (b == '\b') {
            if (col > 0)
                col--;
            return 1;
        }
        if (b < 0x80) {
            Put(b);
            return 1;
        }
        // The lead byte tells the length of the character: 0xE2 needs three bytes.
        size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (i + need > s.size())
            return 0;
        // The mask strips the length bits of the lead byte. For E2 95 94 it is 0x0F, leaving 2;
        // the next bytes add 0x15 and 0x14, six bits each, which gives 0x2554.
        char32_t cp = b & (0x7F >> need);
        for (size_t k = 1; k < need; k++)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        Put(cp);
        return need;
    }
    void Csi(char final, const std::vector<int> &ps) {
        // A missing parameter and a 0 both give the default.
        auto p = [&](size_t k, int def) { return k < ps.size() && ps[k] > 0 ? ps[k] : def; };
        switch (final) {
        case 'H':
            // "\x1b[12;25H" sets row 11 and column 24, the start of the prompt's field. Positions
            // past the edge are held at the last row or column, so cell is not indexed outside its
            // bounds.
            row = std::min(p(0, 1), 25) - 1;
            col = std::min(p(1, 1), 80) - 1;
            wrap_ = false;
            break;
        case 'J':
            // Only the erase of the whole screen is played. Cells take the current colours, and
            // the cursor stays where it is.
            if (p(0, 0) == 2)
                for (auto &r : cell)
                    for (auto &c : r)
                        c = VtCell{U' ', fg_, bg_, false};
            break;
        case 'm':
            Sgr(ps);
            break;
        // Other sequences, such as the cursor shape ending in 'q', are dropped.
        default:
            break;
        }
    }

    std::string pending_;
    int fg_ = 39, bg_ = 49;
    bool blink_ = false;
    bool wrap_ = false;
};

// The installer running in a pseudo-terminal of 80 x 25.
class PtyRun {
public:
    // The argument and environment arrays are built before the fork, so the child has only to
    // change folder and start the program. The environment is exactly env; nothing is inherited
    // from the test.
    PtyRun(const std::string &program, const std::vector<std::string> &args,
           const std::vector<std::string> &env, const std::string &cwd) {
        struct winsize ws {};
        // The size is handed over at creation, so the program sees the same 25 x 80 as Vt from its
        // first look.
        ws.ws_row = 25;
        ws.ws_col = 80;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> cargv, cenv;
        // The loop goes by reference because the pointers must lead into argv itself; a copy would
        // be gone after each pass. The same holds for env below.
        for (auto &a : argv)
            cargv.push_back(const_cast<char *>(a.c_str()));
        cargv.push_back(nullptr);
        for (auto &e : env)
            cenv.push_back(const_cast<char *>(e.c_str()));
        cenv.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            // The child leaves through _exit, which does not flush the output buffers or run the
            // exit handlers it shares with the test program. A wrong folder shows up as exit code
            // 126, a program that would not start as 127.
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            execve(program.c_str(), cargv.data(), cenv.data());
            _exit(127);
        }
    }
    // A run abandoned by a failed check is killed and reaped here. After WaitExit has reaped it,
    // exited_ keeps a process number the system may have given out again from being signalled.
    ~PtyRun() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
    }

    // Says that the fork worked; a program that could not be started is noticed only through its
    // exit code.
    bool Started() const { return pid_ > 0; }

    void Send(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }

    // Reads the output until the screen satisfies the condition or the time runs out.
    bool WaitFor(const std::function<bool(const Vt &)> &done, int timeoutMs = 10000) {
        // The condition is tested before each read, so a screen already right returns at once. The
        // time is counted as 20 ms a pass, however soon the data came, so 10000 means at most 500
        // passes. When the program closes the terminal early, the final screen still gets its
        // test.
        for (int waited = 0; !done(vt); waited += 20) {
            if (waited >= timeoutMs || !ReadSome(20))
                return done(vt);
        }
        return true;
    }

    // Reads everything until the program ends; its wait status, or -1 when it did not end.
    int WaitExit(int timeoutMs = 15000) {
        // The output has to be drained before waiting, since a program blocked on a full terminal
        // buffer would not come to its end.
        for (int waited = 0; ReadSome(20); waited += 20)
            if (waited >= timeoutMs)
                return -1;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_)
            return -1;
        // Tells the destructor that there is nothing left to kill or reap.
        exited_ = true;
        return status;
    }

    // The terminal's settings as the program left them.
    struct termios Settings() const {
        struct termios t {};
        // The master side still answers after the program has ended, so what it left behind can be
        // read then.
        tcgetattr(master_, &t);
        return t;
    }

    Vt vt;
    std::string output; // every byte the program wrote

private:
    // False once the program has closed the terminal.
    bool ReadSome(int ms) {
        struct pollfd p {
            master_, POLLIN, 0
        };
        int r = poll(&p, 1, ms);
        // A timeout counts as success with no data, so the callers keep waiting; an error ends
        // their loops.
        if (r <= 0)
            return r == 0;
        char buf[8192];
        ssize_t n = read(master_, buf, sizeof buf);
        // On Linux a read from the master fails with EIO once the other side is closed, and that
        // gives the false that WaitExit waits for.
        if (n <= 0)
            return errno == EINTR || errno == EAGAIN;
        // The raw bytes are kept as well, for sequences that Vt does not play.
        output.append(buf, size_t(n));
        vt.Feed(std::string(buf, size_t(n)));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// These are the bytes an xterm sends for the keys, in step with TERM=xterm in the fixture's
// environment.
constexpr const char *kEnter = "\r";
constexpr const char *kDelete = "\x1b[3~";
constexpr const char *kF10 = "\x1b[21~";

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path &dir) {
    std::vector<std::string> v;
    for (const auto &e : fs::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    // A directory iterator has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(v.begin(), v.end());
    return v;
}

// The prompt is up: its text is on the screen and the cursor stands in its field. (The text can
// arrive in an earlier read than the cursor's shape and place that end the same screen update.)
bool Prompted(const Vt &vt) {
    return vt.Row(11).find("Directory to Install:") != std::string::npos && vt.row == 11;
}

std::string Repeat(const char *s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// A scratch system: a floppy with the installer, KIVO.EXE and a small KV.MOE, and drives
// C:, D: and E: on empty folders.
class InstallerTest : public ::testing::Test {
protected:
    // May run again within a test once root_ has been emptied: env_ is assigned afresh, and
    // copy_file would fail on files left behind.
    void SetUp() override {
        root_ = tmp_.path();
        floppy_ = root_ / "floppy";
        for (const char *d : {"floppy", "c", "d", "e", "home"})
            fs::create_directories(root_ / d);
        // The programs are copied so that a test can remove or damage the floppy's files without
        // touching the built ones.
        fs::copy_file(KV_INSTALL_PROGRAM, floppy_ / "install");
        fs::copy_file(KV_KIVO_PROGRAM, floppy_ / "KIVO.EXE");
        kvtest::WriteArchive((floppy_ / "KV.MOE").string(), {{"KV", 'f', "viewer", 0755},
                                                             {"README.TXT", 'f', "readme"},
                                                             {"samples", 'd', "", 0755},
                                                             {"samples/a.tga", 'f', "tga"}});
        // Two tests replace entries by position: 3 is drive A: and 4 is drive C:, so the order has
        // to stay.
        env_ = {"PATH=/usr/bin:/bin",
                "TERM=xterm",
                "HOME=" + (root_ / "home").string(),
                "KIVO_DRIVE_A=" + floppy_.string(),
                "KIVO_DRIVE_C=" + (root_ / "c").string(),
                "KIVO_DRIVE_D=" + (root_ / "d").string(),
                "KIVO_DRIVE_E=" + (root_ / "e").string()};
    }

    // Starts on the floppy unless told otherwise, because the installer judges by its current
    // folder which drive it was run from. The pointer keeps one owner for the child and its
    // terminal.
    std::unique_ptr<PtyRun> Start(const std::vector<std::string> &args, fs::path cwd = {}) {
        auto run = std::make_unique<PtyRun>((floppy_ / "install").string(), args, env_,
                                            (cwd.empty() ? floppy_ : cwd).string());
        EXPECT_TRUE(run->Started());
        return run;
    }

    // Checks the product's files in a target folder.
    void ExpectInstalled(const fs::path &dir) {
        EXPECT_TRUE(fs::is_regular_file(dir / "KV")) << dir;
        EXPECT_TRUE(fs::is_regular_file(dir / "README.TXT")) << dir;
        EXPECT_TRUE(fs::is_regular_file(dir / "samples" / "a.tga")) << dir;
        EXPECT_TRUE(fs::is_regular_file(dir / "KIVO.EXE")) << dir << ": the extractor was copied";
    }

    // Every way out ends with its code (0 installed, 1 a step failed), the cursor at row 23
    // over a light grey blank line, and the terminal's settings, colours and cursor given back.
    void ExpectCleanExit(PtyRun &run, int code = 0) {
        // Waiting comes first, because only then are the screen and the output complete.
        int status = run.WaitExit();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), code);
        EXPECT_EQ(run.vt.Row(23), "");
        // An untouched cell would show 39, so 37 proves that the program itself drew this blank
        // line; the black background at column 74 shows in the same way that the line reaches that
        // far.
        EXPECT_EQ(run.vt.cell[23][0].fg, kFgLightGrey);
        EXPECT_EQ(run.vt.cell[23][74].bg, kBgBlack);
        EXPECT_EQ(run.vt.row, 23);
        EXPECT_EQ(run.vt.col, 0);
        struct termios t = run.Settings();
        // Reading single keys needs echo and line mode off, so both must be on again at the end.
        EXPECT_TRUE(t.c_lflag & ECHO);
        EXPECT_TRUE(t.c_lflag & ICANON);
        // Colours reset, default cursor shape, cursor visible: these must be the very last 15
        // bytes, with no drawing after them.
        const std::string reset = "\x1b[0m\x1b[0 q\x1b[?25h";
        EXPECT_TRUE(run.output.size() >= reset.size() &&
                    run.output.compare(run.output.size() - reset.size(), reset.size(), reset) == 0)
            << "the output ends by resetting colours and cursor";
    }

    kvtest::TempDir tmp_;
    fs::path root_, floppy_;
    std::vector<std::string> env_;
};

TEST_F(InstallerTest, DefaultOfferAndFullInstall) {
    auto run = Start({});
    ASSERT_TRUE(run->WaitFor(Prompted)) << run->output;
    // A reference, so the checks after the exit see the final screen and not a copy of the prompt.
    const Vt &vt = run->vt;
    EXPECT_EQ(vt.Row(10, 0, 1), "╔");
    EXPECT_EQ(vt.Row(10, 79, 1), "╗");
    EXPECT_EQ(vt.Row(12, 0, 1), "╚");
    EXPECT_EQ(vt.Row(12, 79, 1), "╝");
    EXPECT_EQ(vt.Row(10, 40, 1), "═");
    EXPECT_EQ(vt.Row(11, 0, 1), "║");
    // The label fills columns 2 to 22, column 23 is blank, and the field begins at 24.
    EXPECT_EQ(vt.Row(11, 2, 22), "Directory to Install:");
    EXPECT_EQ(vt.Row(11, 23, 1), "");
    EXPECT_EQ(vt.Row(11, 24, 20), "C:\\KIVOVIEW");
    EXPECT_EQ(vt.cell[10][0].fg, kFgWhite);
    EXPECT_EQ(vt.cell[10][0].bg, kBgBlue);
    EXPECT_EQ(vt.cell[11][2].fg, kFgYellow);
    EXPECT_EQ(vt.cell[11][2].bg, kBgBlue);
    EXPECT_EQ(vt.cell[11][24].fg, kFgYellow) << "the field text takes the row's colours";
    EXPECT_EQ(vt.cell[11][78].bg, kBgBlue);
    EXPECT_EQ(vt.cell[11][79].fg, kFgWhite);
    EXPECT_EQ(vt.cell[9][5].bg, kBgBlack);
    // The cursor stands on the first character of the offer, so typing replaces it from the left.
    EXPECT_EQ(vt.row, 11);
    EXPECT_EQ(vt.col, 24);
    EXPECT_NE(run->output.find("\x1b[3 q"), std::string::npos) << "an underline cursor";

    run->Send(kEnter);
    ExpectCleanExit(*run);
    fs::path target = root_ / "c" / "KIVOVIEW";
    ExpectInstalled(target);
    EXPECT_FALSE(fs::exists(target / "null")) << "the copy's report went to the null device";
    EXPECT_EQ(vt.Row(8), "Install complete");
    EXPECT_EQ(vt.Row(9), "TO ADD KIVOVIEW TO A Windows PROGRAM GROUP");
    EXPECT_EQ(vt.Row(18), "     For example type C:\\KIVOVIEW\\KV.EXE for KIVOVIEW software");
    EXPECT_EQ(vt.Row(19), "                 or   C:\\KIVOVIEW\\KV255.exe for KIVOVIEW hardware");
    EXPECT_EQ(vt.Row(22), "please refer to chapter 3 of the Windows Users Guide");
    EXPECT_EQ(vt.cell[8][0].fg, kFgWhite);
    EXPECT_EQ(vt.cell[8][0].bg, kBgBlack);
}

// The table expects a capital drive letter for d: and o:, but the letter as typed for x: and p:.
// The o: and p: cases lie on the two sides of that change.
TEST_F(InstallerTest, DriveArgumentsChooseTheOfferedDirectory) {
    struct Case {
        const char *arg;
        const char *offer;
    } cases[] = {{"d:", "D:\\KIVOVIEW"},
                 {"x:", "x:\\KIVOVIEW"},
                 {"o:", "O:\\KIVOVIEW"},
                 {"p:", "p:\\KIVOVIEW"}};
    for (const Case &c : cases) {
        auto run = Start({c.arg});
        ASSERT_TRUE(run->WaitFor(Prompted)) << c.arg;
        EXPECT_EQ(run->vt.Row(11, 24, 54), c.offer) << c.arg;
        // Ctrl-C ends the program; the terminal gets its settings back, the screen is
        // cleared and the cursor is at the top left for the shell's prompt.
        run->Send("\x03");
        // The program has to die of the signal itself, so the wait status shows SIGINT and not an
        // exit code.
        int status = run->WaitExit();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << c.arg;
        EXPECT_TRUE(run->Settings().c_lflag & ECHO) << c.arg;
        // Here the reset may stand anywhere in the output, unlike in ExpectCleanExit.
        EXPECT_NE(run->output.rfind("\x1b[0m\x1b[0 q\x1b[?25h"), std::string::npos) << c.arg;
        EXPECT_FALSE(Prompted(run->vt)) << c.arg;
        for (int r = 0; r < 25; r++)
            EXPECT_EQ(run->vt.Row(r), "") << c.arg << " row " << r;
        EXPECT_EQ(run->vt.row, 0);
        EXPECT_EQ(run->vt.col, 0);
    }
}

// Typing goes over the offer: "ZZ" turns D:\KIVOVIEW into ZZ\KIVOVIEW, Escape brings the offer
// back, and "Q" changes only the drive letter. F10 then installs to the offered D: and drops the
// edit.
TEST_F(InstallerTest, EscapeRedrawsThePromptAndF10KeepsTheDirectory) {
    auto run = Start({"d:"});
    ASSERT_TRUE(run->WaitFor(Prompted));
    run->Send("ZZ");
    ASSERT_TRUE(run->WaitFor([](const Vt &vt) { return vt.Row(11, 24, 54) == "ZZ\\KIVOVIEW"; }));
    run->Send("\x1b");
    // Waiting for the redraw also keeps the Escape apart from the "Q"; sent together they could be
    // read as one key sequence.
    ASSERT_TRUE(run->WaitFor([](const Vt &vt) { return vt.Row(11, 24, 54) == "D:\\KIVOVIEW"; }))
        << run->vt.Row(11);
    run->Send("Q");
    ASSERT_TRUE(run->WaitFor([](const Vt &vt) { return vt.Row(11, 24, 54) == "Q:\\KIVOVIEW"; }));
    run->Send(kF10);
    ExpectCleanExit(*run);
    ExpectInstalled(root_ / "d" / "KIVOVIEW");
    EXPECT_FALSE(fs::exists(root_ / "c" / "KIVOVIEW"));
}

// The two cases differ in the place of the directory warning: last for a plain word, and straight
// after the illegal switch when the argument begins with a drive.
TEST_F(InstallerTest, BadArgumentsPrintTheUsageInTheirOrders) {
    struct Case {
        const char *arg;
        std::vector<std::string> rows;
    } cases[] = {
        {"foo",
         {"KIVOVIEW Installation Program", "", "Illegal switch foo",
          "Usage:        INSTALL <DRIVE NAME>",
          "Example:      INSTALL C:", "Do not specify a directory name after the drive."}},
        {"C:\\DIR",
         {"KIVOVIEW Installation Program", "", "Illegal switch C:\\DIR",
          "Do not specify a directory name after the drive.", "Usage:        INSTALL <DRIVE NAME>",
          "Example:      INSTALL C:"}},
    };
    for (const Case &c : cases) {
        auto run = Start({c.arg});
        // No key is sent, since the program must end by itself without a prompt.
        ExpectCleanExit(*run, 1);
        for (size_t r = 0; r < c.rows.size(); r++)
            EXPECT_EQ(run->vt.Row(int(r)), c.rows[r]) << c.arg << " row " << r;
        EXPECT_EQ(run->vt.cell[2][0].fg, kFgLightRed) << c.arg;
        EXPECT_EQ(run->vt.Row(10), "") << "no prompt";
        EXPECT_GE(run->vt.bells, 1) << c.arg;
    }
    EXPECT_TRUE(fs::is_empty(root_ / "c"));
}

// The six typed characters cover C:\KIV and leave E:\IMGOVIEW, so five deletes remove the rest.
// Letters are shown and used in capitals.
TEST_F(InstallerTest, EditingToAnotherDriveInstallsThere) {
    auto run = Start({});
    ASSERT_TRUE(run->WaitFor(Prompted));
    run->Send("e:\\img" + Repeat(kDelete, 5));
    ASSERT_TRUE(run->WaitFor([](const Vt &vt) { return vt.Row(11, 24, 54) == "E:\\IMG"; }))
        << run->vt.Row(11);
    run->Send(kEnter);
    ExpectCleanExit(*run);
    ExpectInstalled(root_ / "e" / "IMG");
    EXPECT_TRUE(fs::is_empty(root_ / "c"));
    EXPECT_EQ(run->vt.Row(18), "     For example type E:\\IMG\\KV.EXE for KIVOVIEW software");
}

TEST_F(InstallerTest, ADirectoryWithoutADriveEndsTheProgram) {
    auto run = Start({});
    ASSERT_TRUE(run->WaitFor(Prompted));
    run->Send("foo" + Repeat(kDelete, 8) + kEnter);
    ExpectCleanExit(*run, 1);
    EXPECT_EQ(run->vt.Row(2), "Invaled drive and directory FOO");
    // This message is in plain grey, while the other errors checked here are light red.
    EXPECT_EQ(run->vt.cell[2][0].fg, kFgLightGrey);
    for (const char *d : {"c", "d", "e"})
        EXPECT_TRUE(fs::is_empty(root_ / d)) << d;
}

// The start folder is drive C:, not the floppy. The directory is made before the drive is checked,
// so an empty KIVOVIEW folder stays behind after the error.
TEST_F(InstallerTest, StartedFromAHardDiskCreatesTheDirectoryThenComplains) {
    auto run = Start({}, root_ / "c");
    ASSERT_TRUE(run->WaitFor(Prompted));
    run->Send(kEnter);
    ExpectCleanExit(*run, 1);
    EXPECT_EQ(run->vt.Row(0), "Error: you must run the program from a floppy drive");
    EXPECT_EQ(run->vt.cell[0][0].fg, kFgLightRed);
    EXPECT_GE(run->vt.bells, 1);
    EXPECT_TRUE(fs::is_directory(root_ / "c" / "KIVOVIEW"));
    EXPECT_TRUE(fs::is_empty(root_ / "c" / "KIVOVIEW"));
    EXPECT_TRUE(run->vt.Shows("Creating C:\\KIVOVIEW"));
    EXPECT_TRUE(run->vt.Shows("Installing KIVOVIEW to C:\\KIVOVIEW"));
}

TEST_F(InstallerTest, AMissingExtractorIsReported) {
    fs::remove(floppy_ / "KIVO.EXE");
    auto run = Start({});
    ASSERT_TRUE(run->WaitFor(Prompted));
    run->Send(kEnter);
    ExpectCleanExit(*run, 1);
    EXPECT_EQ(run->vt.Row(0), "ERROR: canot find KIVO.EXE on drive A:");
    // The directory already exists when the missing extractor is noticed, so it is there but
    // empty.
    EXPECT_TRUE(fs::is_empty(root_ / "c" / "KIVOVIEW"));
    EXPECT_TRUE(run->vt.Shows("Decompressing KIVOVIEW FILES"));
}

TEST_F(InstallerTest, InstallsFromDriveB) {
    // A: is elsewhere, B: is the floppy.
    env_[3] = "KIVO_DRIVE_A=" + (root_ / "home").string();
    // The run still starts in the floppy folder, which now belongs to B:, so the files must be
    // taken from there.
    env_.push_back("KIVO_DRIVE_B=" + floppy_.string());
    auto run = Start({});
    ASSERT_TRUE(run->WaitFor(Prompted));
    run->Send(kEnter);
    ExpectCleanExit(*run);
    ExpectInstalled(root_ / "c" / "KIVOVIEW");
    EXPECT_EQ(run->vt.Row(8), "Install complete");
}

// The typed text is longer than the offer and covers it completely, so no deletes are needed. It
// becomes one folder name in capitals, with each special character kept.
TEST_F(InstallerTest, ShellMetacharactersAreTakenLiterally) {
    auto run = Start({});
    ASSERT_TRUE(run->WaitFor(Prompted));
    const std::string typed = "c:\\a;touch pwned$(touch pwned2)`touch pwned3`'\"&";
    run->Send(typed + kEnter);
    ExpectCleanExit(*run);
    const std::string name = "A;TOUCH PWNED$(TOUCH PWNED2)`TOUCH PWNED3`'\"&";
    ExpectInstalled(root_ / "c" / name);
    // Both spellings are looked for because the name is turned to capitals before use. Five
    // characters are enough to catch the numbered variants too, and the folder itself begins with
    // "A;".
    for (auto &e : fs::recursive_directory_iterator(root_)) {
        std::string f = e.path().filename().string();
        EXPECT_NE(f.substr(0, 5), "PWNED") << e.path();
        EXPECT_NE(f.substr(0, 5), "pwned") << e.path();
    }
    // Exactly this folder may be in C:, so a name cut at a space or semicolon would show up as
    // well.
    for (auto &e : fs::directory_iterator(root_ / "c"))
        EXPECT_EQ(e.path().filename(), name);
}

TEST_F(InstallerTest, AFailedStepIsReportedAndNothingIsUnpackedElsewhere) {
    struct Case {
        const char *name;
        std::function<void()> prepare; // sets the scratch system up for the failure
        std::string typed;             // typed over the offer before Enter (empty: the offer)
        std::string message;           // row 0 afterwards
    };
    // A folder that refuses new directories whatever the user's rights.
    bool procRefuses = fs::is_directory("/proc") && mkdir("/proc/KIVOVIEW", 0777) != 0;
    // The prepare steps are only stored here and run later in the loop, so they act on the scratch
    // system of their own case.
    const Case cases[] = {
        {"target is a file",
         [&] { kvtest::WriteFileBytes((root_ / "c" / "KIVOVIEW").string(), {'x'}); }, "",
         "ERROR: cannot create the directory C:\\KIVOVIEW"},
        {"drive without a folder", [] {}, "f:\\x" + Repeat(kDelete, 8),
         "ERROR: cannot create the directory F:\\X"},
        {"read-only drive", [&] { env_[4] = "KIVO_DRIVE_C=/proc"; }, "",
         "ERROR: cannot create the directory C:\\KIVOVIEW"},
        {"damaged archive",
         [&] {
             // The file exists but is no archive, so the failure comes from unpacking and not from
             // a missing file.
             kvtest::WriteFileBytes((floppy_ / "KV.MOE").string(), {1, 2, 3});
         },
         "", "ERROR: KV.MOE could not be unpacked into C:\\KIVOVIEW"},
    };
    for (const Case &c : cases) {
        // A fresh scratch system for each case.
        for (const auto &e : fs::directory_iterator(root_))
            fs::remove_all(e.path());
        // Must come before prepare, because it rewrites the files and the environment that prepare
        // changes.
        SetUp();
        // Skipped where /proc is missing or lets a directory be made, since the step would not
        // fail there.
        if (std::string(c.name) == "read-only drive" && !procRefuses)
            continue;
        c.prepare();
        auto run = Start({});
        ASSERT_TRUE(run->WaitFor(Prompted)) << c.name;
        // For F:, four typed characters leave seven of the offer, so the eighth delete finds
        // nothing to remove.
        run->Send(c.typed + kEnter);
        ExpectCleanExit(*run, 1);
        EXPECT_EQ(run->vt.Row(0), c.message) << c.name;
        EXPECT_EQ(run->vt.cell[0][0].fg, kFgLightRed) << c.name;
        EXPECT_GE(run->vt.bells, 1) << c.name;
        EXPECT_FALSE(run->vt.Shows("Install complete")) << c.name;
        // Nothing of the product landed in the floppy or the home folder.
        EXPECT_EQ(Names(floppy_), (std::vector<std::string>{"KIVO.EXE", "KV.MOE", "install"}))
            << c.name;
        // HOME points to this folder, so files unpacked into the home directory after a failed
        // step would be seen.
        EXPECT_TRUE(fs::is_empty(root_ / "home")) << c.name;
        EXPECT_FALSE(fs::exists(root_ / "c" / "README.TXT")) << c.name;
    }
}

// Runs without a terminal of its own, so the help must come out as plain text.
TEST(Installer, HelpPrintsTheUsageAndSucceeds) {
    std::string out;
    EXPECT_EQ(kvtest::RunProgram({KV_INSTALL_PROGRAM, "--help"}, &out), 0);
    // Searching backwards from position 0 can only match at the very start, so this demands that
    // the usage line comes first.
    EXPECT_EQ(out.rfind("Usage: install [DRIVE:]\n", 0), 0u) << out;
    EXPECT_NE(out.find("KIVO_DRIVE_A"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << "no screen drawing";
}

} // namespace
