#pragma once
// The Escape poll that the library's drivers call between bands while a long command runs
// inside one message: it lets the queue deliver what is waiting, swallows the user's input
// meanwhile (keys, mouse, close requests), reports whether Escape was pressed, and holds back
// posted window messages until the command is over, so no window procedure is re-entered.
#include "ui/win/messages.h"

#include <functional>

class QObject;

namespace kivo::win {

// Installs the poll into host (host::SetEscapePoll).
void InstallEscapePoll();
// The poll itself: true when Escape was pressed since the last poll.
bool PollEscapeKey();
// True while the poll is delivering queued events.
bool InEscapePoll();
// Work done at every poll before the queue is delivered (the status line's progress of the
// running job); an empty function removes it.
void SetPollProgressHook(std::function<void()> hook);
// Keeps a message posted during the poll; it is posted again when the poll returns.
void DeferMessage(QObject *target, unsigned msg, WPARAM wp, LPARAM lp);

} // namespace kivo::win
