/*
 * Builds the program's cursors once and shows them through Qt's application-wide override cursor.
 * Three use Qt's standard shapes and the others are painted from the character maps below; all are
 * kept in one table that is filled on first use. Requests arrive by direct call to ShowCursor or
 * through the host hook, which translates the library's kind and ends in the same function.
 * ShowCursor also records the kind, so CurrentCursor answers without asking Qt.
 */
#include "ui/win/cursors.h"

#include "host/hooks.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <array>
#include <optional>

namespace kivo::win {

namespace {

// The five cursor resources, 16 x 16: '#' black, 'o' white, anything else transparent. Each has
// a white outline so it shows on any background; the hot spot is the centre.
const char *const OPT_CUR[16] = {
    "......oooo......", "....oo####oo....", "...o#oooooo#o...", "..o#o##oo##o#o..",
    ".o#oo##oo##oo#o.", ".o#oooooooooo#o.", "o#o##oooooo##o#o", "o#o##oooooo##o#o",
    "o#oooooooooooo#o", "o#oooo####oooo#o", ".o#ooo#oo#ooo#o.", ".o#ooo####ooo#o.",
    "..o#oooooooo#o..", "...o#oooooo#o...", "....oo####oo....", "......oooo......"};
const char *const CONV_CUR[16] = {
    "................", "...o........o...", "..o#o......o#o..", ".o###o....o###o.",
    "o#####o..o#####o", "ooo#ooo..ooo#ooo", "..o#o......o#o..", "..o#o......o#o..",
    "..o#o......o#o..", "..o#o......o#o..", "ooo#ooo..ooo#ooo", "o#####o..o#####o",
    ".o###o....o###o.", "..o#o......o#o..", "...o........o...", "................"};
const char *const RESIZE_CUR[16] = {
    "oooooooo........", "o######o........", "o#####o.........", "o####o..........",
    "o#####o.........", "o##oo##o........", "o#o..o##o.......", "oo....o##o......",
    "......o##o....oo", ".......o##o..o#o", "........o##oo##o", ".........o#####o",
    "..........o####o", ".........o#####o", "........o######o", "........oooooooo"};
const char *const SAVE_CUR[16] = {
    "oooooooooooooooo", "o##############o", "o#oooooooooo#o#o", "o#oooooooooo###o",
    "o#oooooooooo###o", "o#oooooooooo###o", "o##############o", "o##############o",
    "o###oooooooo###o", "o###o######o###o", "o###oooooooo###o", "o###o######o###o",
    "o###oooooooo###o", "o###oooooooo###o", "o##############o", "oooooooooooooooo"};
const char *const ROTATE_CUR[16] = {
    ".....oooooo.....", "...oo######oo...", "..o##oooooo##o..", ".o#oo......oo#o.",
    ".o#o........o#o.", "o#o..........o#o", "o#o..........o#o", "o#o..........o#o",
    "o#o........ooo#o", "o#o.......o#####", ".o#o.......o###o", ".o#oo.......o#o.",
    "..o##oooooo.o...", "...oo######o....", ".....oooooo.....", "................"};

// Each row needs at least 16 characters, since the loops read by fixed index. Pixels are
// 0xAARRGGBB: '#' becomes 0xFF000000, opaque black, while '.' becomes 0, whose zero alpha lets the
// background through.
QCursor FromRows(const char *const rows[16]) {
    QImage img(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            char c = rows[y][x];
            img.setPixel(x, y, c == '#' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0x00000000u);
        }
    return QCursor(QPixmap::fromImage(img), 8, 8);
}

// The table is constructed on the first call, and its empty optionals hold no QCursor until
// LoadCursors runs, because Qt needs the application object before pixmaps are made.
std::array<std::optional<QCursor>, KC_COUNT> &Cursors() {
    static std::array<std::optional<QCursor>, KC_COUNT> cursors; // loaded at start
    return cursors;
}

KvCursor shown = KC_ARROW; // the cursor shown now

// The library's cursor kinds onto KV's cursors.
void HostCursorHook(host::CursorKind kind) {
    switch (kind) {
    case host::CURSOR_BUSY:
        ShowCursor(KC_BUSY);
        break;
    case host::CURSOR_SAVE:
        ShowCursor(KC_SAVE);
        break;
    case host::CURSOR_RESIZE:
        ShowCursor(KC_RESIZE);
        break;
    case host::CURSOR_OPT:
        ShowCursor(KC_OPT);
        break;
    default:
        ShowCursor(KC_ARROW);
        break;
    }
}

} // namespace

void LoadCursors() {
    auto &c = Cursors();
    // The arrow's slot stands for the whole table: once it is filled, a repeat call returns before
    // rebuilding any images.
    if (c[KC_ARROW])
        return;
    c[KC_ARROW] = QCursor(Qt::ArrowCursor);
    c[KC_BUSY] = QCursor(Qt::WaitCursor);
    c[KC_CROSS] = QCursor(Qt::CrossCursor);
    c[KC_OPT] = FromRows(OPT_CUR);
    c[KC_CONV] = FromRows(CONV_CUR);
    c[KC_RESIZE] = FromRows(RESIZE_CUR);
    c[KC_SAVE] = FromRows(SAVE_CUR);
    c[KC_ROTATE] = FromRows(ROTATE_CUR);
}

const QCursor &GetCursor(KvCursor kind) {
    LoadCursors();
    // The index is unchecked, so kind must be below KC_COUNT.
    return *Cursors()[size_t(kind)];
}

void ShowCursor(KvCursor kind) {
    if (kind == KC_ARROW) {
        // Qt keeps overrides on a stack, so popping until it is empty ends the override however
        // many were pushed.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    } else if (QApplication::overrideCursor()) {
        // Replacing the top entry keeps the stack from growing: busy followed by save leaves one
        // override, not two.
        QApplication::changeOverrideCursor(GetCursor(kind));
    } else {
        QApplication::setOverrideCursor(GetCursor(kind));
    }
    shown = kind;
}

KvCursor CurrentCursor() {
    return shown;
}

void InstallCursorHook() {
    host::SetCursorHook(&HostCursorHook);
}

} // namespace kivo::win
