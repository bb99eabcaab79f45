#pragma once
// The installer's screen on a terminal: the shadow screen drawn with ANSI escape sequences in
// the 16-colour palette, keys read raw and translated, the bell for the speaker. The terminal's
// own settings come back on every way out: normal exit, exit(), and the signals that end or
// stop the program.
#include "install/screen.h"

#include <string>

namespace kivo {

// Turns shadow-screen contents into the escape sequences that draw them, sending only the
// cells that changed since the last output.
class AnsiRenderer {
public:
    // The text that brings a terminal showing the previous output up to `screen`; everything
    // is drawn on the first call and after Invalidate.
    std::string Render(const ShadowScreen &screen);
    // Forgets what the terminal shows (it was cleared or written by someone else).
    void Invalidate() { valid_ = false; }

private:
    ShadowScreen shown_;   // what the terminal shows
    bool valid_ = false;   // shown_ matches the terminal
    int cursorShape_ = -1; // cursor shape last sent (-1 none)
};

// The SGR sequence for a text attribute (PC colours mapped to the ANSI palette).
std::string AttrSequence(uint8_t attr);

// A Console on the process's terminal (standard input and output).
class TerminalConsole : public Console {
public:
    TerminalConsole(int inFd, int outFd);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole &) = delete;
    TerminalConsole &operator=(const TerminalConsole &) = delete;

    // Puts the terminal in raw mode and installs the restoring handlers.
    void Start();
    // Gives the terminal back its settings, colours and cursor; safe to call twice.
    void Restore();

    void Show(const ShadowScreen &screen) override;
    int ReadKey() override;
    void Bell() override;
    void Sleep(int ms) override;

private:
    void Write(const std::string &text);

    int in_;
    int out_;
    AnsiRenderer renderer_;
    const ShadowScreen *last_ = nullptr; // screen last shown, redrawn after a stop
    std::string pending_;                // bytes read but not yet made into keys
    bool started_ = false;
};

} // namespace kivo
