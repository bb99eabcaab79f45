#include "ui/win/dialog.h"

#include <QButtonGroup>
#include <QEventLoop>
#include <QFontMetrics>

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
    QFontMetrics fm(font);
    return {fm.averageCharWidth(), fm.height()};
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
    for (const ControlTemplate &c : tmpl.controls) {
        if (c.style & CS_GROUP)
            group = nullptr;
        QWidget *w = CreateControl(this, c, DialogUnitsToPixels(c.x, c.y, c.w, c.h, base));
        if (c.kind == CK_AUTORADIO) {
            if (!group) {
                group = new QButtonGroup(this);
                group->setExclusive(true);
            }
            group->addButton(static_cast<QAbstractButton *>(w));
        }
    }
}

int Dialog::Run() {
    if (owner_) {
        QPoint c = owner_->geometry().center();
        move(c.x() - width() / 2, c.y() - height() / 2);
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

LRESULT Dialog::WndProc(unsigned msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        EndDialog(0);
        return 0;
    }
    return Window::DefWindowProc(msg, wp, lp);
}

} // namespace kivo::win
