#pragma once
// Message boxes: "Message" with OK for information and errors, "Question" with Yes and No.
#include <QString>

#include <functional>

class QWidget;

namespace kivo::win {

// Box kinds and answers.
enum MessageBoxKind { MB_OK = 0, MB_YESNO = 4 };
enum MessageBoxAnswer { IDOK = 1, IDYES = 6, IDNO = 7 };

// Shows a modal box and returns the button chosen.
int MessageBox(QWidget *owner, const QString &text, const QString &caption, MessageBoxKind kind);
// An information or error box captioned "Message".
void ShowMessage(QWidget *owner, const QString &text);
// A Yes/No box captioned "Question"; true for Yes.
bool AskQuestion(QWidget *owner, const QString &text);

// Replaces the boxes by a function (for tests that must not block); empty restores them.
using MessageBoxHook =
    std::function<int(const QString &text, const QString &caption, MessageBoxKind kind)>;
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace kivo::win
