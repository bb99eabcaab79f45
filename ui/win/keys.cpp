/*
 * Maps a key press to one character code by testing Ctrl with a letter, then the named keys, then
 * the event's text.
 */
#include "ui/win/keys.h"

#include <QKeyEvent>

namespace kivo::win {

int CharCode(const QKeyEvent *e) {
    int k = e->key();
    if ((e->modifiers() & Qt::ControlModifier) && k >= Qt::Key_A && k <= Qt::Key_Z)
        return k - Qt::Key_A + 1;
    switch (k) {
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Backspace:
        return 8;
    default:
        break;
    }
    QString t = e->text();
    // Control characters, DEL and texts of several UTF-16 units give 0.
    if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() != 127)
        return t[0].unicode();
    return 0;
}

} // namespace kivo::win
