#include "install/screen.h"

#include "install/keys.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kivo {

namespace {

thread_local ShadowScreen tScreen;
thread_local Console *tConsole = nullptr;
thread_local void (*tFunctionHooks[10])() = {};

void EndProgram() {
    std::exit(0);
}
thread_local void (*tInputClosed)() = EndProgram;

// Milliseconds of one BIOS clock tick (the timer runs at 1193180 / 65536 Hz).
constexpr double kTickMs = 65536.0 * 1000.0 / 1193180.0;

// Code page 437 line characters of the two box styles: top-left, top-right, bottom-left,
// bottom-right, horizontal, vertical.
constexpr uint8_t kSingleBox[6] = {218, 191, 192, 217, 196, 179};
constexpr uint8_t kDoubleBox[6] = {201, 187, 200, 188, 205, 186};

// Moves every row up by one and blanks the last with the attribute under the cursor, as the
// video service's teletype output does when it passes the last row.
void ScrollUp() {
    ShadowScreen &s = tScreen;
    uint8_t attr = s.at(s.row, s.col).attr;
    std::copy(s.cells + SCREEN_COLS, s.cells + SCREEN_CELLS, s.cells);
    std::fill(s.cells + SCREEN_CELLS - SCREEN_COLS, s.cells + SCREEN_CELLS, ScreenCell{' ', attr});
}

void LineFeed() {
    if (tScreen.row == SCREEN_ROWS - 1)
        ScrollUp();
    else
        tScreen.row++;
}

// Moves the cursor one column right, on to the next row after the last column.
void Advance() {
    if (++tScreen.col == SCREEN_COLS) {
        tScreen.col = 0;
        LineFeed();
    }
}

// Writes one cell at the cursor and advances (PutText's glyph output).
void PutGlyph(uint8_t ch, uint8_t attr) {
    tScreen.at(tScreen.row, tScreen.col) = ScreenCell{ch, attr};
    Advance();
}

// Sets one cell when it lies on the screen (boxes may reach past an edge).
void SetCell(int row, int col, uint8_t ch, uint8_t attr) {
    if (row >= 0 && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS)
        tScreen.at(row, col) = ScreenCell{ch, attr};
}

std::string Format(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(size_t(n));
    return out;
}

} // namespace

ShadowScreen &Screen() {
    return tScreen;
}
void SetConsole(Console *console) {
    tConsole = console;
}
void SetInputClosedHandler(void (*handler)()) {
    tInputClosed = handler;
}

void SetFunctionKeyHook(int index, void (*hook)()) {
    if (index >= 0 && index < 10)
        tFunctionHooks[index] = hook;
}

uint8_t MakeAttr(int foreground, int background) {
    uint8_t attr = uint8_t(((background & 7) << 4) | (foreground & 15));
    if (foreground >= 16)
        attr |= ATTR_BLINK;
    return attr;
}

void ScreenClear() {
    std::fill(tScreen.cells, tScreen.cells + SCREEN_CELLS, ScreenCell{' ', ATTR_NORMAL});
    tScreen.row = 0;
    tScreen.col = 0;
}

int CursorShape(int start, int end) {
    if (start < 0 || start > 13 || end < 0 || end > 13)
        return -1;
    tScreen.cursorStart = start;
    tScreen.cursorEnd = end;
    return 0;
}

// A terminal has no monochrome adapter: the colour adapter's underline is used.
int CursorUnderline() {
    return CursorShape(6, 7);
}

void GotoXY(int row, int col) {
    tScreen.row = std::clamp(row, 0, SCREEN_ROWS - 1);
    tScreen.col = std::clamp(col, 0, SCREEN_COLS - 1);
}

void WhereXY(int *row, int *col) {
    if (row)
        *row = tScreen.row;
    if (col)
        *col = tScreen.col;
}

void PutCells(int count, int ch, int foreground, int background) {
    uint8_t attr = MakeAttr(foreground, background);
    // The cells follow each other in video memory, so a long run continues on the next row;
    // it stops at the end of the page.
    int start = tScreen.row * SCREEN_COLS + tScreen.col;
    int end = std::min(SCREEN_CELLS, start + std::max(count, 0));
    for (int i = start; i < end; i++)
        tScreen.cells[i] = ScreenCell{uint8_t(ch), attr};
}

void PutChars(int count, int ch) {
    int start = tScreen.row * SCREEN_COLS + tScreen.col;
    int end = std::min(SCREEN_CELLS, start + std::max(count, 0));
    for (int i = start; i < end; i++)
        tScreen.cells[i].ch = uint8_t(ch);
}

void TeletypeOutput(int ch) {
    switch (ch) {
    case 7:
        Beep(BEEP_ERROR_HZ, 0); // the bell character rings without waiting
        break;
    case 8:
        if (tScreen.col > 0)
            tScreen.col--;
        break;
    case 10:
        LineFeed();
        break;
    case 13:
        tScreen.col = 0;
        break;
    default:
        tScreen.at(tScreen.row, tScreen.col).ch = uint8_t(ch);
        Advance();
        break;
    }
}

void PutText(int mode, int foreground, int background, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    uint8_t attr = MakeAttr(foreground, background);
    for (unsigned char ch : text) {
        if (mode == 0 || ch >= 32) {
            PutGlyph(ch, attr);
        } else if (ch == '\t') {
            int stop = (tScreen.col / 8 + 1) * 8;
            for (int c = tScreen.col; c < stop; c++)
                PutGlyph(' ', attr);
        } else {
            TeletypeOutput(ch);
            if (ch == '\n')
                TeletypeOutput('\r');
        }
    }
}

void PrintStdout(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    for (unsigned char ch : text) {
        if (ch == '\n')
            TeletypeOutput('\r');
        TeletypeOutput(ch);
    }
}

void DrawBox(int top, int left, int bottom, int right, int foreground, int background, int style) {
    uint8_t attr = MakeAttr(foreground, background);
    uint8_t edge[6];
    if (style == BOX_SINGLE)
        std::copy(kSingleBox, kSingleBox + 6, edge);
    else if (style == BOX_DOUBLE)
        std::copy(kDoubleBox, kDoubleBox + 6, edge);
    else
        std::fill(edge, edge + 6, uint8_t(style));
    // The horizontal edges run between the corners and are at least one character long, so a
    // box of one column still shows them.
    int run = std::max(right - left - 1, 1);
    for (int c = left + 1; c < left + 1 + run; c++) {
        SetCell(top, c, edge[4], attr);
        SetCell(bottom, c, edge[4], attr);
    }
    for (int r = top + 1; r < bottom; r++) {
        SetCell(r, left, edge[5], attr);
        SetCell(r, right, edge[5], attr);
    }
    SetCell(top, left, edge[0], attr);
    SetCell(top, right, edge[1], attr);
    SetCell(bottom, left, edge[2], attr);
    SetCell(bottom, right, edge[3], attr);
}

int FillAttr(int top, int left, int bottom, int right, int foreground, int background) {
    int width = right - left + 1;
    if (left < 0 || left > SCREEN_COLS - 1 || top < 0 || top > SCREEN_ROWS - 1 ||
        bottom > SCREEN_ROWS || bottom < top || width < 1 || width > SCREEN_COLS)
        return -1;
    uint8_t attr = MakeAttr(foreground, background);
    // Video memory is addressed as row * 160 + column * 2 bytes, so a rectangle reaching past
    // column 79 continues at the start of the next row; cells past the page are not shown.
    for (int r = top; r <= bottom; r++)
        for (int c = left; c <= right; c++) {
            int i = r * SCREEN_COLS + c;
            if (i < SCREEN_CELLS)
                tScreen.cells[i].attr = attr;
        }
    return 0;
}

void Beep(int frequency, int ticks) {
    if (!tConsole)
        return;
    if (frequency != 0) {
        tConsole->Show(tScreen);
        tConsole->Bell();
    }
    if (ticks > 0)
        tConsole->Sleep(int(ticks * kTickMs));
}

int GetKey() {
    int key = KEY_INPUT_CLOSED;
    if (tConsole) {
        tConsole->Show(tScreen);
        key = tConsole->ReadKey();
    }
    if (key == KEY_INPUT_CLOSED) {
        if (tInputClosed)
            tInputClosed();
        return key;
    }
    if (key <= KEY_F1 && key >= KEY_F10) {
        if (auto hook = tFunctionHooks[KEY_F1 - key])
            hook();
    }
    return key;
}

void ScreenFlush() {
    if (tConsole)
        tConsole->Show(tScreen);
}

} // namespace kivo
