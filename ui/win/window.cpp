#include "ui/win/window.h"

#include "ui/win/controls.h"
#include "ui/win/escape_poll.h"
#include "ui/win/keys.h"
#include "ui/win/menus.h"
#include "ui/win/window_class.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>

namespace kivo::win {

QEvent::Type MessageEvent::EventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

Window::Window(std::string className, const QString &title, bool isDialog)
    : QWidget(nullptr), className_(std::move(className)), isDialog_(isDialog),
      client_(new QWidget(this)) {
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(client_, 1);
    client_->setFocusPolicy(Qt::StrongFocus);
    // A white background, as the window classes ask for.
    client_->setAutoFillBackground(true);
    QPalette pal = client_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    client_->setPalette(pal);
    // The class gives its menu and icon.
    if (const WindowClass *cls = FindWindowClass(className_)) {
        if (cls->menu)
            SetMenu(*cls->menu);
        if (!cls->icon.isNull())
            setWindowIcon(cls->icon);
    }
}

Window::~Window() = default;

LRESULT Window::WndProc(unsigned msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(msg, wp, lp);
}

LRESULT Window::DefWindowProc(unsigned msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE)
        DestroyWindow();
    return 0;
}

void Window::Post(unsigned msg, WPARAM wp, LPARAM lp) {
    QCoreApplication::postEvent(this, new MessageEvent(msg, wp, lp));
}

void Window::DestroyWindow() {
    if (destroyed_)
        return;
    destroyed_ = true;
    Send(WM_DESTROY);
    hide();
    deleteLater();
}

void Window::AddControl(int id, QWidget *control) {
    controls_.emplace_back(id, control);
}

QWidget *Window::Control(int id) const {
    for (const auto &[cid, w] : controls_)
        if (cid == id)
            return w;
    return nullptr;
}

int Window::ControlId(const QWidget *w) const {
    for (; w && w != this; w = w->parentWidget())
        for (const auto &[cid, c] : controls_)
            if (c == w)
                return cid;
    return -1;
}

void Window::SetItemText(int id, const QString &text) {
    QWidget *w = Control(id);
    if (auto *l = dynamic_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *e = dynamic_cast<QLineEdit *>(w))
        e->setText(text);
    else if (auto *b = dynamic_cast<QAbstractButton *>(w))
        b->setText(text);
}

std::string Window::GetItemText(int id, int maxChars) const {
    QWidget *w = Control(id);
    QString t;
    if (auto *l = dynamic_cast<QLabel *>(w))
        t = l->text();
    else if (auto *e = dynamic_cast<QLineEdit *>(w))
        t = e->text();
    else if (auto *b = dynamic_cast<QAbstractButton *>(w))
        t = b->text();
    std::string s = t.toStdString();
    if (maxChars >= 0 && s.size() > size_t(maxChars))
        s.resize(size_t(maxChars));
    return s;
}

void Window::CheckButton(int id, bool checked) {
    auto *b = dynamic_cast<QAbstractButton *>(Control(id));
    if (!b)
        return;
    // An exclusive group refuses to clear its checked button; clearing is allowed here, as a
    // program may clear every radio button of a group.
    QButtonGroup *g = b->group();
    if (g && !checked && g->exclusive()) {
        g->setExclusive(false);
        b->setChecked(false);
        g->setExclusive(true);
        return;
    }
    b->setChecked(checked);
}

bool Window::IsButtonChecked(int id) const {
    auto *b = dynamic_cast<QAbstractButton *>(Control(id));
    return b && b->isChecked();
}

void Window::EnableItem(int id, bool enabled) {
    if (QWidget *w = Control(id))
        w->setEnabled(enabled);
}

void Window::ShowItem(int id, bool visible) {
    if (QWidget *w = Control(id))
        w->setVisible(visible);
}

void Window::FocusItem(int id) {
    if (QWidget *w = Control(id))
        w->setFocus(Qt::OtherFocusReason);
}

void Window::SetMenu(const MenuTemplate &tmpl) {
    if (!menuBar_) {
        menuBar_ = new QMenuBar(this);
        static_cast<QVBoxLayout *>(layout())->setMenuBar(menuBar_);
    }
    menuBar_->clear();
    menu_ = std::make_unique<Menu>(menuBar_, tmpl, this);
}

bool Window::event(QEvent *e) {
    if (e->type() == MessageEvent::EventType()) {
        auto *m = static_cast<MessageEvent *>(e);
        // A long command polling for Escape must not have its window procedures re-entered:
        // the message waits until the command is over.
        if (InEscapePoll()) {
            DeferMessage(this, m->msg, m->wParam, m->lParam);
            return true;
        }
        if (!destroyed_)
            WndProc(m->msg, m->wParam, m->lParam);
        return true;
    }
    return QWidget::event(e);
}

void Window::closeEvent(QCloseEvent *e) {
    // The window decides in its procedure; default handling destroys it.
    e->ignore();
    if (!destroyed_)
        Send(WM_CLOSE);
}

void Window::keyPressEvent(QKeyEvent *e) {
    // Only a character typed while the window itself has the focus is the window's; keys a
    // control left unused stop here, as they do in the controls of the Windows 3.0 kind. A
    // dialog also gets Enter and Escape typed in any of its controls.
    QWidget *f = QApplication::focusWidget();
    int c = CharCode(e);
    bool own = f == this || f == client_ || !f || (isDialog_ && (c == 13 || c == 27));
    if (c > 0 && own) {
        Send(WM_CHAR, WPARAM(c), 0);
        return;
    }
    e->accept();
}

Window *WindowOf(const QWidget *w) {
    return w ? dynamic_cast<Window *>(w->window()) : nullptr;
}

void PostQuitMessage(int code) {
    QCoreApplication::exit(code);
}

std::vector<Window *> WindowsOfClass(const std::string &className) {
    std::vector<Window *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *win = dynamic_cast<Window *>(w))
            if (!win->IsDestroyed() && win->ClassName() == className)
                out.push_back(win);
    return out;
}

void BroadcastMessage(const std::string &className, unsigned msg, bool post) {
    // Guarded: a procedure called on the way may destroy another window of the list.
    std::vector<QPointer<Window>> targets;
    for (Window *w : WindowsOfClass(className))
        targets.emplace_back(w);
    for (const QPointer<Window> &w : targets) {
        if (!w || w->IsDestroyed())
            continue;
        if (post)
            w->Post(msg);
        else
            w->Send(msg);
    }
}

} // namespace kivo::win
