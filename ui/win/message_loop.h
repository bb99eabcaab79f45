#pragma once
// The message loop's rules: a character typed into a control of the main window is first
// offered to the main window's focus ring; what the ring leaves is offered to the accelerator
// table, always translated for the main window; everything else is dispatched as usual.
// Modal dialogs run their own loop, which translates no accelerators.
#include "ui/win/accelerators.h"

#include <QObject>

#include <functional>

class QWidget;

namespace kivo::win {

class Window;

// The keys the focus ring is offered: Tab and Shift+Tab, the Up and Down arrows (backward and
// forward moves), Enter.
enum RingKey { RK_TAB, RK_BACKTAB, RK_UP, RK_DOWN, RK_ENTER };
// Answers true when the ring handled the key in the focused control.
using FocusRingHook = std::function<bool(QWidget *focus, RingKey key)>;

// The application-wide filter that applies the rules; active while it exists.
class MessageFilter : public QObject {
public:
    MessageFilter(Window *mainWindow, const AccelTable *table, FocusRingHook ring);
    ~MessageFilter() override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    Window *main_;            // the window accelerators are translated for
    const AccelTable *table_; // the accelerators
    FocusRingHook ring_;      // the main window's focus ring
};

// Runs the loop until the quit message; returns its code.
int RunMessageLoop();

} // namespace kivo::win
