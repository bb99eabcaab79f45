#include "install/terminal.h"

#include "install/cp437.h"
#include "install/key_decoder.h"
#include "install/keys.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace kivo {

namespace {

// ANSI colour numbers of the PC's colours 0..7 (black, blue, green, cyan, red, magenta,
// brown, light grey); colours 8..15 are their bright forms.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How long the rest of an escape sequence may take to arrive before a lone Escape byte is
// taken as the Escape key.
constexpr int kSequenceWaitMs = 50;

// What restores the terminal, kept where a signal handler can reach it.
struct SavedTerminal {
    int fd = -1;                // terminal input
    int outFd = -1;             // terminal output
    bool saved = false;         // original holds the settings to restore
    bool raw = false;           // the terminal is in raw mode now
    struct termios original {}; // the settings found at start
    struct termios rawMode {};  // the installer's settings
};
SavedTerminal gSaved;
volatile sig_atomic_t gRedraw = 0; // set when the program was stopped and continued

// Default colours, visible cursor of the terminal's default shape.
constexpr char kResetSequence[] = "\x1b[0m\x1b[0 q\x1b[?25h";

void RestoreTerminal() {
    if (!gSaved.raw)
        return;
    (void)!write(gSaved.outFd, kResetSequence, sizeof kResetSequence - 1);
    tcsetattr(gSaved.fd, TCSANOW, &gSaved.original);
    gSaved.raw = false;
}

void EnterRaw() {
    if (!gSaved.saved)
        return;
    tcsetattr(gSaved.fd, TCSANOW, &gSaved.rawMode);
    gSaved.raw = true;
}

// Cleared screen, cursor at the top left: what an interrupted run leaves for the shell's prompt.
constexpr char kClearSequence[] = "\x1b[0m\x1b[2J\x1b[H";

void OnFatalSignal(int sig) {
    // The installer's screen would stay around the shell's prompt: it goes first.
    if (gSaved.raw)
        (void)!write(gSaved.outFd, kClearSequence, sizeof kClearSequence - 1);
    RestoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void OnStop(int) {
    int saved = errno;
    RestoreTerminal();
    // Stop now with the default action; execution resumes here when the shell continues us.
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    signal(SIGTSTP, OnStop);
    EnterRaw();
    gRedraw = 1;
    errno = saved;
}

void InstallHandlers() {
    // Interrupts and hang-ups end the program, and so do crashes: each gives the terminal back
    // first, then takes its default action.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction sa {};
        sa.sa_handler = OnFatalSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
}

void Position(std::string &out, int row, int col) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}

} // namespace

std::string AttrSequence(uint8_t attr) {
    int fg = attr & 15;
    int bg = (attr >> 4) & 7;
    std::string s = "\x1b[0;";
    s += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
    s += ';';
    s += std::to_string(40 + kAnsiColour[bg]);
    if (attr & ATTR_BLINK)
        s += ";5";
    s += 'm';
    return s;
}

std::string AnsiRenderer::Render(const ShadowScreen &screen) {
    std::string out;
    bool full = !valid_;
    int attr = -1;          // attribute the terminal writes with now (-1 unknown)
    int row = -1, col = -1; // where the terminal's cursor is (-1 unknown)
    if (full)
        out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++) {
            const ScreenCell &cell = screen.at(r, c);
            ScreenCell &old = shown_.at(r, c);
            if (!full && cell.ch == old.ch && cell.attr == old.attr)
                continue;
            if (r != row || c != col)
                Position(out, r, c);
            if (cell.attr != attr) {
                out += AttrSequence(cell.attr);
                attr = cell.attr;
            }
            AppendUtf8(out, Cp437ToUnicode(cell.ch));
            old = cell;
            row = r;
            // After the last column the terminal's cursor waits to wrap: place it anew.
            col = c + 1 < SCREEN_COLS ? c + 1 : -1;
        }
    int shape = screen.cursorEnd - screen.cursorStart >= 3 ? 1 : 3; // blinking block : underline
    if (shape != cursorShape_ || full) {
        out += "\x1b[" + std::to_string(shape) + " q";
        cursorShape_ = shape;
    }
    if (!out.empty() || screen.row != shown_.row || screen.col != shown_.col) {
        Position(out, screen.row, screen.col);
        out += "\x1b[?25h";
        shown_.row = screen.row;
        shown_.col = screen.col;
    }
    valid_ = true;
    return out;
}

TerminalConsole::TerminalConsole(int inFd, int outFd) : in_(inFd), out_(outFd) {}

TerminalConsole::~TerminalConsole() {
    Restore();
}

void TerminalConsole::Start() {
    if (started_)
        return;
    started_ = true;
    gSaved.fd = in_;
    gSaved.outFd = out_;
    if (tcgetattr(in_, &gSaved.original) == 0) {
        gSaved.saved = true;
        gSaved.rawMode = gSaved.original;
        // Keys one by one, no echo, no line editing or flow control, Enter as carriage return;
        // Ctrl-C still interrupts.
        gSaved.rawMode.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
        gSaved.rawMode.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
        gSaved.rawMode.c_cc[VMIN] = 1;
        gSaved.rawMode.c_cc[VTIME] = 0;
        EnterRaw();
    } else {
        gSaved.raw = true; // not a terminal: still reset the colours at the end
    }
    std::atexit(RestoreTerminal);
    InstallHandlers();
}

void TerminalConsole::Restore() {
    if (started_)
        RestoreTerminal();
}

void TerminalConsole::Write(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(out_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the terminal is gone; nothing more can be shown
        done += size_t(n);
    }
}

void TerminalConsole::Show(const ShadowScreen &screen) {
    last_ = &screen;
    Write(renderer_.Render(screen));
}

int TerminalConsole::ReadKey() {
    for (;;) {
        if (gRedraw) {
            gRedraw = 0;
            renderer_.Invalidate();
            if (last_)
                Show(*last_);
        }
        if (!pending_.empty()) {
            KeyParse k = ParseKey(pending_, false);
            if (k.length == 0) {
                // Inside a sequence: wait briefly for the rest, else take what is there.
                struct pollfd p {
                    in_, POLLIN, 0
                };
                int r = poll(&p, 1, kSequenceWaitMs);
                if (r == 0)
                    k = ParseKey(pending_, true);
            }
            if (k.length > 0) {
                pending_.erase(0, size_t(k.length));
                if (k.key != 0)
                    return k.key;
                continue;
            }
        }
        char buf[64];
        ssize_t n = read(in_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return KEY_INPUT_CLOSED;
        pending_.append(buf, size_t(n));
    }
}

void TerminalConsole::Bell() {
    Write("\a");
}

void TerminalConsole::Sleep(int ms) {
    struct timespec ts {
        ms / 1000, long(ms % 1000) * 1000000L
    };
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace kivo
