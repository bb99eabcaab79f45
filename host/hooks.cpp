#include "host/hooks.h"

#include <atomic>

namespace kivo::host {

namespace {
std::atomic<CursorHook> cursorHook{nullptr}; // installed cursor hook, null = none
std::atomic<EscapePoll> escapePoll{nullptr}; // installed Escape poll, null = none
} // namespace

void SetCursorHook(CursorHook hook) {
    cursorHook = hook;
}

void SetCursor(CursorKind kind) {
    if (CursorHook h = cursorHook)
        h(kind);
}

void SetEscapePoll(EscapePoll poll) {
    escapePoll = poll;
}

bool PollEscape() {
    EscapePoll p = escapePoll;
    return p && p();
}

} // namespace kivo::host
