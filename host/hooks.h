#pragma once
// Hooks the programs install into the library. Every default does nothing.
#include <cstdint>

namespace kivo::host {

// The cursors the library asks for while it works.
enum CursorKind {
    CURSOR_NORMAL = 0, // the arrow: work is over
    CURSOR_BUSY = 1,   // the hourglass
    CURSOR_SAVE = 2,   // SaveCur: a writer is writing
    CURSOR_RESIZE = 3, // ResizeCur: resampling
    CURSOR_OPT = 4,    // OptCur: making a reduced display copy
};

using CursorHook = void (*)(CursorKind kind);
// Installs the cursor hook (null restores the default).
void SetCursorHook(CursorHook hook);
// Shows a cursor through the hook.
void SetCursor(CursorKind kind);

// Sets the cursor for a scope and restores the normal cursor when the scope ends.
class ScopedCursor {
public:
    explicit ScopedCursor(CursorKind kind) { SetCursor(kind); }
    ~ScopedCursor() { SetCursor(CURSOR_NORMAL); }
    ScopedCursor(const ScopedCursor &) = delete;
    ScopedCursor &operator=(const ScopedCursor &) = delete;
};

// The Escape poll: returns true when the user asked to cancel the running job.
using EscapePoll = bool (*)();
void SetEscapePoll(EscapePoll poll);
// Asks the installed poll (false without one).
bool PollEscape();

} // namespace kivo::host
