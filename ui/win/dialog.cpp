#include "ui/win/dialog.h"

#include <QButtonGroup>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace kivo::win {

namespace {

// The test hook that replaces the modal loop, when set.
DialogRunHook &RunHook() {
    static DialogRunHook hook;
    return hook;
}

} // namespace

void SetDialogRunHook(DialogRunHook hook) {
    RunHook() = std::move(hook);
}

DialogBase DialogBaseUnits(const QFont &font) {
    // The average width of the letters, measured as the dialogs of the Windows kind do (the
    // extent of A..Z a..z over 52, rounded): a font's own average width is often narrower than
    // its text, and templates laid out for text would then clip it.
    QFontMetrics fm(font);
    int extent = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return {(extent / 26 + 1) / 2, fm.height()};
}

QRect DialogUnitsToPixels(int x, int y, int w, int h, DialogBase base) {
    return QRect(x * base.baseX / 4, y * base.baseY / 8, w * base.baseX / 4, h * base.baseY / 8);
}

Dialog::Dialog(const DialogTemplate &tmpl, Window *owner)
    : Window(tmpl.name, QString::fromUtf8(tmpl.caption), true), owner_(owner) {
    setWindowFlags(Qt::Dialog);
    DialogBase base = DialogBaseUnits(font());
    QRect r = DialogUnitsToPixels(tmpl.x, tmpl.y, tmpl.w, tmpl.h, base);
    resize(r.size());
    // Automatic radio buttons are exclusive within a group: a control marked CS_GROUP starts a
    // new one.
    QButtonGroup *group = nullptr;
    QLabel *pendingLabel = nullptr; // a label with a mnemonic waiting for the control it names
    for (const ControlTemplate &c : tmpl.controls) {
        if (c.style & CS_GROUP)
            group = nullptr;
        QWidget *w = CreateControl(this, c, DialogUnitsToPixels(c.x, c.y, c.w, c.h, base));
        // Enter on a focused push button presses that button; elsewhere it is the dialog's.
        if (c.kind == CK_BUTTON)
            static_cast<QPushButton *>(w)->setAutoDefault(true);
        if (c.kind == CK_AUTORADIO) {
            if (!group) {
                group = new QButtonGroup(this);
                group->setExclusive(true);
            }
            group->addButton(static_cast<QAbstractButton *>(w));
        }
        // A label's "&" mnemonic moves the focus to the next control that takes it, as Alt and
        // the letter do in the dialogs of the Windows kind.
        if (c.kind == CK_STATIC) {
            QString text = QString::fromUtf8(c.text ? c.text : "");
            if (text.remove("&&").contains('&'))
                pendingLabel = static_cast<QLabel *>(w);
        } else if (pendingLabel) {
            pendingLabel->setBuddy(w);
            pendingLabel = nullptr;
        }
    }
}

int Dialog::Run() {
    if (owner_) {
        // Centred over the owner, but whole on its screen: a small owner near the screen's edge
        // would otherwise push the dialog partly off it.
        QPoint c = owner_->geometry().center();
        QRect r(c.x() - width() / 2, c.y() - height() / 2, width(), height());
        if (const QScreen *screen = owner_->screen()) {
            QRect avail = screen->availableGeometry();
            r.moveLeft(std::max(avail.left(), std::min(r.left(), avail.right() + 1 - r.width())));
            r.moveTop(std::max(avail.top(), std::min(r.top(), avail.bottom() + 1 - r.height())));
        }
        move(r.topLeft());
    }
    Send(WM_INITDIALOG);
    if (ended_)
        return result_;
    if (RunHook()) {
        // A copy: the hook may run nested dialogs, or clear itself.
        DialogRunHook hook = RunHook();
        hook(*this);
        if (!ended_)
            EndDialog(0);
        return result_;
    }
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    return result_;
}

void Dialog::EndDialog(int value) {
    result_ = value;
    ended_ = true;
    hide();
    if (loop_)
        loop_->quit();
}

void Dialog::SetKeyCommands(int enterCommand, int escapeCommand) {
    enterCommand_ = enterCommand;
    escapeCommand_ = escapeCommand;
}

LRESULT Dialog::WndProc(unsigned msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        OnInitDialog();
        return 1;
    case WM_COMMAND:
        OnCommand(int(wp), int(lp));
        return 0;
    case WM_HSCROLL:
        OnHScroll(int(wp), int(lp & 0xFFFF), int((lp >> 16) & 0xFFFF));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_CHAR:
        if (wp == 13 || wp == 27) {
            int command = wp == 13 ? enterCommand_ : escapeCommand_;
            if (command)
                Post(WM_COMMAND, WPARAM(command), BN_CLICKED);
            return 0;
        }
        break;
    default:
        break;
    }
    return Window::DefWindowProc(msg, wp, lp);
}

} // namespace kivo::win
