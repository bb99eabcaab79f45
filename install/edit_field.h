#pragma once
// The one-line field editor of the installer's text screen.

namespace kivo {

inline constexpr int EDIT_MAX_WIDTH = 80; // widest field the editor takes

// Field kinds of EditField.
inline constexpr int EDIT_KIND_ANY = -1;     // any character code is accepted
inline constexpr int EDIT_KIND_TEXT = 0;     // printable codes 32..127, no template
inline constexpr int EDIT_KIND_TEMPLATE = 1; // printable codes placed by the template
inline constexpr int EDIT_KIND_NO_GAPS = 2;  // as 1, and no blank may follow a non-blank

// Edits a field of `width` characters at the cursor and returns the key that ended the edit.
// `text` (at least width + 1 bytes) is shown first unless `clear` is set (clear 2 also refuses
// to finish on an empty field); it is overwritten with the edited text only when a finishing key
// ends a changed edit. Escape, F9 and F10 blank the field and leave `text` alone. Refused keys
// beep when beepOnError is set. A template (kinds 1 and 2) holds '9' for digits, 'A' for
// letters, 'X' and 'P' for any printable character ('P' is shown as "X"), and fixed text.
int EditField(int width, char *text, int clear, int beepOnError, int finishWhenFull, int upperCase,
              int finishChar, int kind, const char *templ);

} // namespace kivo
