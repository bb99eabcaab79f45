#pragma once
// Character codes of key presses, as the character messages of the Windows 3.0 kind carry them.
class QKeyEvent;

namespace kivo::win {

// The character code of a key press: Ctrl+A..Ctrl+Z give 1..26 (so Ctrl+I is Tab, 9), Tab 9,
// Enter 13, Escape 27, Backspace 8, a printable key its character; 0 when the key gives none.
int CharCode(const QKeyEvent *e);

} // namespace kivo::win
