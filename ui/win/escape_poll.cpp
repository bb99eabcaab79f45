#include "ui/win/escape_poll.h"

#include "host/hooks.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <vector>

namespace kivo::win {

namespace {

// A message held back during the poll.
struct Deferred {
    QPointer<QObject> target; // its window (gone when destroyed meanwhile)
    unsigned msg;             // message number
    WPARAM wp;                // first parameter
    LPARAM lp;                // second parameter
};

bool polling = false;           // the poll is delivering events
bool escapeSeen = false;        // Escape pressed during this poll
std::vector<Deferred> deferred; // messages held back
std::function<void()> progress; // shows how far the running job has come

// Swallows input while the poll runs and notes Escape.
class InputSwallower : public QObject {
public:
    bool eventFilter(QObject *, QEvent *e) override {
        if (!polling)
            return false;
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
                escapeSeen = true;
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

bool InEscapePoll() {
    return polling;
}

void DeferMessage(QObject *target, unsigned msg, WPARAM wp, LPARAM lp) {
    deferred.push_back({target, msg, wp, lp});
}

bool PollEscapeKey() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || polling)
        return false;
    static InputSwallower *swallower = nullptr;
    if (!swallower) {
        swallower = new InputSwallower;
        swallower->setParent(app);
        app->installEventFilter(swallower);
    }
    if (progress)
        progress();
    polling = true;
    escapeSeen = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    polling = false;
    std::vector<Deferred> held;
    held.swap(deferred);
    for (const Deferred &d : held)
        if (d.target)
            QCoreApplication::postEvent(d.target, new MessageEvent(d.msg, d.wp, d.lp));
    return escapeSeen;
}

void SetPollProgressHook(std::function<void()> hook) {
    progress = std::move(hook);
}

void InstallEscapePoll() {
    host::SetEscapePoll(&PollEscapeKey);
}

} // namespace kivo::win
