#pragma once
// The installer's 80 x 25 text screen: a shadow copy of the PC's text video memory (a character
// and a colour attribute per cell, and the cursor), the routines that draw on it, and the
// keyboard. A Console shows the shadow screen and supplies the keys: the terminal in the
// program, a scripted one in tests.
#include <cstdint>

namespace kivo {

inline constexpr int SCREEN_ROWS = 25;                         // text rows
inline constexpr int SCREEN_COLS = 80;                         // text columns
inline constexpr int SCREEN_CELLS = SCREEN_ROWS * SCREEN_COLS; // cells of one page
inline constexpr uint8_t ATTR_NORMAL = 0x07;                   // light grey on black
inline constexpr uint8_t ATTR_BLINK = 0x80;                    // blink bit of an attribute
inline constexpr int BOX_SINGLE = -1;                          // DrawBox style: single lines
inline constexpr int BOX_DOUBLE = -2;                          // DrawBox style: double lines
inline constexpr int BEEP_ERROR_HZ = 500;                      // frequency of the error beep
inline constexpr int BEEP_ERROR_TICKS = 4;                     // length of the error beep in ticks

// One character cell as text video memory holds it.
struct ScreenCell {
    uint8_t ch = ' ';           // code page 437 character
    uint8_t attr = ATTR_NORMAL; // background * 16 + foreground, bit 7 blink
};

// The shadow screen: cells in video-memory order (row * 80 + column) and the cursor.
struct ShadowScreen {
    ScreenCell cells[SCREEN_CELLS]; // the page, row by row
    int row = 0;                    // cursor row 0..24
    int col = 0;                    // cursor column 0..79
    int cursorStart = 6;            // first scan line of the cursor shape
    int cursorEnd = 7;              // last scan line of the cursor shape

    ScreenCell &at(int r, int c) { return cells[r * SCREEN_COLS + c]; }
    const ScreenCell &at(int r, int c) const { return cells[r * SCREEN_COLS + c]; }
};

// What the screen routines talk to: the visible screen, the keyboard, the speaker and a clock.
class Console {
public:
    virtual ~Console() = default;
    // Brings the visible screen up to date with the shadow screen.
    virtual void Show(const ShadowScreen &screen) = 0;
    // Waits for a key and returns its code (install/keys.h), or KEY_INPUT_CLOSED.
    virtual int ReadKey() = 0;
    // Sounds the bell.
    virtual void Bell() = 0;
    // Waits the given number of milliseconds.
    virtual void Sleep(int ms) = 0;
};

// The shadow screen of this thread.
ShadowScreen &Screen();
// Sets the console of this thread (nullptr: none; keys then read as KEY_INPUT_CLOSED).
void SetConsole(Console *console);
// Called by GetKey when the keyboard input has ended; the default ends the program with code 0.
void SetInputClosedHandler(void (*handler)());
// Sets the hook GetKey calls for function key F1 + index (index 0..9); nullptr for none.
void SetFunctionKeyHook(int index, void (*hook)());

// The attribute byte for a foreground (16 and up: blinking foreground & 15) and a background.
uint8_t MakeAttr(int foreground, int background);

// Clears the screen to light grey on black and puts the cursor at row 0, column 0.
void ScreenClear();
// Sets the cursor shape by scan lines; -1 when a line is outside 0..13.
int CursorShape(int start, int end);
// Sets an underline cursor (scan lines 6 to 7 on a colour adapter); 0 or -1.
int CursorUnderline();
// Sets and reads the cursor (clamped to the screen).
void GotoXY(int row, int col);
void WhereXY(int *row, int *col);
// Writes the character count times with the attribute from the cursor on; the cursor stays.
void PutCells(int count, int ch, int foreground, int background);
// Writes the character count times from the cursor on, keeping the cells' attributes.
void PutChars(int count, int ch);
// Formats the text and writes it at the cursor: mode 0 writes every character as a glyph, mode 1
// expands tabs and sends other control characters through TeletypeOutput (line feed then
// carriage return).
void PutText(int mode, int foreground, int background, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// The video service's teletype output: bell, backspace, carriage return and line feed act,
// every other character is written keeping the cell's attribute; the screen scrolls at the end.
void TeletypeOutput(int ch);
// Writes text as the system's standard output does: through teletype output, with a carriage
// return before each line feed.
void PrintStdout(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Draws a box: style BOX_SINGLE, BOX_DOUBLE or a character for every edge; the cursor stays.
void DrawBox(int top, int left, int bottom, int right, int foreground, int background, int style);
// Changes the attributes of a rectangle, leaving the characters; 0, or -1 when refused.
int FillAttr(int top, int left, int bottom, int right, int foreground, int background);
// Sounds the frequency (none when 0) for the given number of 18.2 Hz clock ticks.
void Beep(int frequency, int ticks);
// Waits for a key: its character code, or the negative scan code of an extended key.
int GetKey();
// Shows the shadow screen on the console now.
void ScreenFlush();

} // namespace kivo
