#pragma once
// Dialogs from templates kept as data: sizes and places in dialog units (a quarter of the
// average width of the font's letters across, an eighth of its height down), controls addressed by
// id. A dialog procedure is a Dialog subclass that handles WM_INITDIALOG and WM_COMMAND by id
// and ends with EndDialog; Run shows it modally and returns the end value.
#include "ui/win/controls.h"
#include "ui/win/window.h"

#include <QFont>
#include <QRect>

#include <functional>
#include <vector>

class QEventLoop;

namespace kivo::win {

// A dialog template.
struct DialogTemplate {
    const char *name;                      // resource name, e.g. "QFactor"
    const char *caption;                   // caption (a command may replace it)
    int x, y, w, h;                        // place and size in dialog units
    std::vector<ControlTemplate> controls; // in creation (and Tab) order, in dialog units
};

// Pixels of one dialog unit: baseX / 4 across and baseY / 8 down.
struct DialogBase {
    int baseX; // the average width of the font's letters
    int baseY; // the font's height
};
DialogBase DialogBaseUnits(const QFont &font);
// A rectangle in dialog units converted to pixels.
QRect DialogUnitsToPixels(int x, int y, int w, int h, DialogBase base);

class Dialog : public Window {
public:
    Dialog(const DialogTemplate &tmpl, Window *owner);
    // Shows the dialog modally over its owner and returns the value given to EndDialog.
    int Run();
    // Ends the dialog with a value; Run returns it.
    void EndDialog(int value);
    Window *Owner() const { return owner_; }
    // The commands that Enter (13) and Escape (27) typed in the dialog post; 0 posts nothing.
    void SetKeyCommands(int enterCommand, int escapeCommand);

    // Default dialog handling: WM_INITDIALOG, WM_COMMAND, WM_HSCROLL and the close request go
    // to the handlers below; Enter and Escape post their commands.
    LRESULT WndProc(unsigned msg, WPARAM wp, LPARAM lp) override;

protected:
    // The dialog is about to be shown.
    virtual void OnInitDialog() {}
    // A button, menu or control notification.
    virtual void OnCommand(int /*id*/, int /*notify*/) {}
    // A scroll bar's action (SB_...), the bar's id and the thumb position it carries.
    virtual void OnHScroll(int /*action*/, int /*barId*/, int /*thumb*/) {}
    // The close request; the default ends the dialog with 0.
    virtual void OnClose() { EndDialog(0); }

private:
    Window *owner_;              // the window the dialog belongs to
    int result_ = 0;             // end value
    bool ended_ = false;         // EndDialog was called
    QEventLoop *loop_ = nullptr; // the modal loop while Run runs
    int enterCommand_ = 0;       // posted for Enter
    int escapeCommand_ = 0;      // posted for Escape
};

// For tests: while a hook is set, Run shows nothing; it calls the hook after WM_INITDIALOG, and
// the hook drives the dialog by control id (WM_COMMAND, WM_HSCROLL, texts). A dialog the hook
// leaves open ends with 0. An empty hook restores normal running.
using DialogRunHook = std::function<void(Dialog &)>;
void SetDialogRunHook(DialogRunHook hook);

} // namespace kivo::win
