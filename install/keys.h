#pragma once
// Key codes returned by GetKey: a plain key is its character code (0..255), an extended key (one
// whose BIOS character code is 0) is the negative of its PC keyboard scan code.

namespace kivo {

inline constexpr int KEY_BACKSPACE = 8; // Backspace
inline constexpr int KEY_TAB = 9;       // Tab
inline constexpr int KEY_LINEFEED = 10; // Ctrl-Enter / Ctrl-J
inline constexpr int KEY_ENTER = 13;    // Enter
inline constexpr int KEY_ESCAPE = 27;   // Escape

inline constexpr int KEY_SHIFT_TAB = -15;   // Shift-Tab (scan code 15 with character 0)
inline constexpr int KEY_F1 = -59;          // F1; F2..F10 follow as -60..-68
inline constexpr int KEY_F2 = -60;          // F2
inline constexpr int KEY_F3 = -61;          // F3
inline constexpr int KEY_F4 = -62;          // F4
inline constexpr int KEY_F5 = -63;          // F5
inline constexpr int KEY_F6 = -64;          // F6
inline constexpr int KEY_F7 = -65;          // F7
inline constexpr int KEY_F8 = -66;          // F8
inline constexpr int KEY_F9 = -67;          // F9
inline constexpr int KEY_F10 = -68;         // F10
inline constexpr int KEY_HOME = -71;        // Home
inline constexpr int KEY_UP = -72;          // Up arrow
inline constexpr int KEY_PGUP = -73;        // Page Up
inline constexpr int KEY_LEFT = -75;        // Left arrow
inline constexpr int KEY_RIGHT = -77;       // Right arrow
inline constexpr int KEY_END = -79;         // End
inline constexpr int KEY_DOWN = -80;        // Down arrow
inline constexpr int KEY_PGDN = -81;        // Page Down
inline constexpr int KEY_INSERT = -82;      // Insert
inline constexpr int KEY_DELETE = -83;      // Delete
inline constexpr int KEY_CTRL_LEFT = -115;  // Ctrl-Left arrow
inline constexpr int KEY_CTRL_RIGHT = -116; // Ctrl-Right arrow
inline constexpr int KEY_CTRL_END = -117;   // Ctrl-End
inline constexpr int KEY_CTRL_PGDN = -118;  // Ctrl-Page Down
inline constexpr int KEY_CTRL_HOME = -119;  // Ctrl-Home
inline constexpr int KEY_CTRL_PGUP = -132;  // Ctrl-Page Up
inline constexpr int KEY_F11 = -133;        // F11
inline constexpr int KEY_F12 = -134;        // F12

// Not a key: the keyboard input has ended (the terminal closed); the program ends.
inline constexpr int KEY_INPUT_CLOSED = -1000;

} // namespace kivo
