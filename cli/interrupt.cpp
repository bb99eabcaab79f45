#include "cli/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "cli/jobs.h"
#include "cli/staged_output.h"

namespace kivo::cli {

namespace {

// The Escape key's character.
constexpr unsigned char KEY_ESCAPE = 27;
// How long the watcher waits for a key before looking at its stop flag again.
constexpr int KEY_POLL_MS = 100;
// A lone Escape is followed by nothing within this time; the keys that send escape sequences
// (arrows, function keys) send the rest of the sequence at once.
constexpr int SEQUENCE_GAP_MS = 30;

std::mutex terminalLock;         // guards the saved terminal state
bool terminalChanged = false;    // the terminal's modes are ours and must be given back
struct termios savedTerminal {}; // the modes the terminal had before

std::atomic<bool> escapeStop{false}; // tells the Escape watcher to end
std::thread escapeWatcher;           // the Escape watcher, when started

void RestoreTerminal() {
    std::lock_guard<std::mutex> g(terminalLock);
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalChanged = false;
    }
}

// The signal that interrupts a worker's blocking system call after a cancel request.
constexpr int WAKE_SIGNAL = SIGUSR1;
// How often the workers are interrupted again while a cancel runs: a worker may have been just
// about to enter a blocking call when the first one came.
constexpr long WAKE_REPEAT_NS = 100'000'000;

// Does nothing: its arrival is what makes the blocked call return with EINTR.
void OnWake(int) {}

// Waits for the interrupt signals: the first cancels (and wakes the workers out of blocking
// calls, again and again until they end), the second ends the program.
void WatchSignals(sigset_t set) {
    int count = 0;
    for (;;) {
        int sig = 0;
        if (count == 0) {
            if (sigwait(&set, &sig) != 0)
                continue;
        } else {
            struct timespec wait = {0, WAKE_REPEAT_NS};
            sig = sigtimedwait(&set, nullptr, &wait);
            if (sig < 0) {
                InterruptRunningJobs(WAKE_SIGNAL);
                continue;
            }
        }
        if (++count == 1) {
            RequestCancel();
            InterruptRunningJobs(WAKE_SIGNAL);
            continue;
        }
        RemoveStagedOutputs();
        RestoreTerminal();
        static const char msg[] = "\nkvtool: interrupted\n";
        ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
        (void)ignored;
        _exit(1);
    }
}

// True when a byte arrives on standard input within ms milliseconds.
bool KeyWaiting(int ms) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

void WatchKeys() {
    while (!escapeStop) {
        if (!KeyWaiting(KEY_POLL_MS))
            continue;
        // Sent to the background (Ctrl-Z, bg), the keys belong to the shell; reading them
        // would stop kvtool with SIGTTIN.
        if (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
            poll(nullptr, 0, KEY_POLL_MS);
            continue;
        }
        unsigned char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1)
            return; // the terminal went away
        if (c != KEY_ESCAPE)
            continue; // other keys are consumed, as the library's Escape check does
        if (!KeyWaiting(SEQUENCE_GAP_MS)) {
            RequestCancel();
            continue;
        }
        // The start of an escape sequence: take what has arrived of it.
        unsigned char rest[16];
        ssize_t ignored = read(STDIN_FILENO, rest, sizeof rest);
        (void)ignored;
    }
}

} // namespace

void StartInterruptWatch() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Without SA_RESTART: a system call the wake signal interrupts returns EINTR, which the
    // job takes as the cancel it is.
    struct sigaction wake = {};
    wake.sa_handler = OnWake;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0;
    sigaction(WAKE_SIGNAL, &wake, nullptr);
    std::thread(WatchSignals, set).detach();
    // A reader of the reports that goes away (kvtool ... | head) must not end the program in
    // the middle of a file, which would leave its temporary output behind.
    signal(SIGPIPE, SIG_IGN);
}

void StartEscapeWatch() {
    if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp())
        return; // no terminal, or one we do not own in the foreground
    {
        std::lock_guard<std::mutex> g(terminalLock);
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
            return;
        struct termios raw = savedTerminal;
        // Keys arrive one at a time and are not shown; Ctrl-C still raises SIGINT.
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
            return;
        terminalChanged = true;
    }
    static bool atExitSet = false;
    if (!atExitSet) {
        std::atexit(RestoreTerminal);
        atExitSet = true;
    }
    escapeStop = false;
    escapeWatcher = std::thread(WatchKeys);
}

void StopEscapeWatch() {
    if (escapeWatcher.joinable()) {
        escapeStop = true;
        escapeWatcher.join();
    }
    RestoreTerminal();
}

} // namespace kivo::cli
