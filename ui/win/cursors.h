#pragma once
// The program's cursors: the system hourglass and cross, and the five cursor resources
// OptCur, ConvCur, ResizeCur, SaveCur and RotateCur (small images of KV's own), behind the
// library's cursor hook.
#include <QCursor>

namespace kivo::win {

// The cursors KV shows.
enum KvCursor {
    KC_ARROW = 0,  // the normal arrow
    KC_BUSY = 1,   // the hourglass of every long operation
    KC_CROSS = 2,  // capture mode
    KC_OPT = 3,    // OptCur: making a reduced display copy
    KC_CONV = 4,   // ConvCur: loaded, not shown
    KC_RESIZE = 5, // ResizeCur: resampling
    KC_SAVE = 6,   // SaveCur: a writer is writing
    KC_ROTATE = 7, // RotateCur: rotating
    KC_COUNT = 8   // number of cursors
};

// Loads every cursor; done once at start (later calls do nothing).
void LoadCursors();
// The loaded cursor of a kind (LoadCursors first).
const QCursor &GetCursor(KvCursor kind);
// Shows a cursor over all of KV's windows until the next call; KC_ARROW ends the override.
void ShowCursor(KvCursor kind);
// The cursor KV shows now.
KvCursor CurrentCursor();
// Installs the library's cursor hook (host::SetCursorHook) onto ShowCursor.
void InstallCursorHook();

} // namespace kivo::win
