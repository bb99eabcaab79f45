#include "ui/win/message_loop.h"

#include "ui/win/keys.h"
#include "ui/win/window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace kivo::win {

MessageFilter::MessageFilter(Window *mainWindow, const AccelTable *table, FocusRingHook ring)
    : main_(mainWindow), table_(table), ring_(std::move(ring)) {
    qApp->installEventFilter(this);
}

MessageFilter::~MessageFilter() {
    if (qApp)
        qApp->removeEventFilter(this);
}

namespace {

// True when the widget is an editable text field that uses the key itself.
bool FieldWantsKey(QWidget *target, const QKeyEvent *k) {
    auto *edit = qobject_cast<QLineEdit *>(target);
    if (!edit || edit->isReadOnly())
        return false;
    QKeyEvent probe(QEvent::ShortcutOverride, k->key(), k->modifiers(), k->text());
    probe.ignore();
    QCoreApplication::sendEvent(edit, &probe);
    return probe.isAccepted();
}

} // namespace

bool MessageFilter::eventFilter(QObject *watched, QEvent *e) {
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    if (QApplication::activeModalWidget())
        return false; // a modal dialog's own loop
    auto *target = static_cast<QWidget *>(watched);
    Window *top = WindowOf(target);
    if (!top || top->IsDialog() || top->IsDestroyed())
        return false;
    auto *k = static_cast<QKeyEvent *>(e);
    if (top == main_ && ring_ && !(k->modifiers() & Qt::ControlModifier)) {
        int key = -1;
        switch (k->key()) {
        case Qt::Key_Tab:
            key = (k->modifiers() & Qt::ShiftModifier) ? RK_BACKTAB : RK_TAB;
            break;
        case Qt::Key_Backtab:
            key = RK_BACKTAB;
            break;
        case Qt::Key_Up:
            key = RK_UP;
            break;
        case Qt::Key_Down:
            key = RK_DOWN;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = RK_ENTER;
            break;
        default:
            break;
        }
        if (key >= 0 && ring_(target, RingKey(key)))
            return true;
    }
    int c = CharCode(k);
    // A text field keeps the keys it edits with (select all, copy, cut, paste, undo...): it
    // claims them as a shortcut override, and an accelerator never takes them from it.
    if (c > 0 && c < 32 && FieldWantsKey(target, k))
        return false;
    if (c > 0 && table_ && main_ && !main_->IsDestroyed())
        return TranslateAccelerator(main_, *table_, c);
    return false;
}

int RunMessageLoop() {
    return QApplication::exec();
}

} // namespace kivo::win
