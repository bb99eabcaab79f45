/*
 * Shows modal Qt message boxes, or passes the call to an installed hook whose answer is returned
 * instead. The two helpers go through MessageBox, so the hook catches them too.
 */
#include "ui/win/message_box.h"

#include <QMessageBox>

namespace kivo::win {

namespace {
MessageBoxHook &Hook() {
    static MessageBoxHook hook; // installed replacement, empty for real boxes
    return hook;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

int MessageBox(QWidget *owner, const QString &text, const QString &caption, MessageBoxKind kind) {
    if (Hook())
        return Hook()(text, caption, kind);
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    // Without this, Qt could take a text containing tags for rich text and hide them.
    box.setTextFormat(Qt::PlainText);
    if (kind == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setIcon(QMessageBox::Question);
        // Any result but Yes, including Escape, answers IDNO.
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

void ShowMessage(QWidget *owner, const QString &text) {
    MessageBox(owner, text, "Message", MB_OK);
}

bool AskQuestion(QWidget *owner, const QString &text) {
    return MessageBox(owner, text, "Question", MB_YESNO) == IDYES;
}

} // namespace kivo::win
