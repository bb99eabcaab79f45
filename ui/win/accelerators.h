#pragma once
// Accelerator tables kept as data: a character code (Ctrl+A..Ctrl+Z are 1..26) and the command
// it stands for.
#include <vector>

namespace kivo::win {

class Window;

// One accelerator: a character code and its command id.
struct AccelEntry {
    int charCode; // the character, e.g. 12 for Ctrl+L
    int command;  // the command id sent with WM_COMMAND
};

// A named accelerator resource.
struct AccelTable {
    const char *name;                // resource name, e.g. "AccelTable"
    std::vector<AccelEntry> entries; // in resource order (the first match wins)
};

// Translates a character for the window: when the table binds it, the window's menu is
// initialised (WM_INITMENU) and the command is sent unless its menu item is greyed. True when
// the table binds the character (the character is then not processed further).
bool TranslateAccelerator(Window *target, const AccelTable &table, int charCode);

} // namespace kivo::win
