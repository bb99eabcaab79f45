#include "install/key_decoder.h"

#include "install/cp437.h"
#include "install/keys.h"

#include <cstdlib>

namespace kivo {

namespace {

constexpr char kEsc = '\x1b';

// Parameters of a control sequence "ESC [ p1 ; p2 final".
struct Csi {
    int p1 = 0;    // first parameter (0 when absent)
    int p2 = 0;    // second parameter: the modifier, 1 + (shift 1, alt 2, ctrl 4)
    char last = 0; // final byte
};

bool CtrlHeld(int modifier) {
    return modifier >= 2 && ((modifier - 1) & 4) != 0;
}

// The key of a cursor or editing key by its letter (xterm's CSI and SS3 forms).
int LetterKey(char letter, bool ctrl) {
    switch (letter) {
    case 'A':
        return KEY_UP;
    case 'B':
        return KEY_DOWN;
    case 'C':
        return ctrl ? KEY_CTRL_RIGHT : KEY_RIGHT;
    case 'D':
        return ctrl ? KEY_CTRL_LEFT : KEY_LEFT;
    case 'H':
        return ctrl ? KEY_CTRL_HOME : KEY_HOME;
    case 'F':
        return ctrl ? KEY_CTRL_END : KEY_END;
    case 'P':
        return KEY_F1;
    case 'Q':
        return KEY_F2;
    case 'R':
        return KEY_F3;
    case 'S':
        return KEY_F4;
    default:
        return 0;
    }
}

// The key of a VT220 sequence "ESC [ n ~" (rxvt ends with '^' when Ctrl is held).
int TildeKey(int n, bool ctrl) {
    switch (n) {
    case 1:
    case 7:
        return ctrl ? KEY_CTRL_HOME : KEY_HOME;
    case 4:
    case 8:
        return ctrl ? KEY_CTRL_END : KEY_END;
    case 2:
        return KEY_INSERT;
    case 3:
        return KEY_DELETE;
    case 5:
        return ctrl ? KEY_CTRL_PGUP : KEY_PGUP;
    case 6:
        return ctrl ? KEY_CTRL_PGDN : KEY_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return KEY_F1 - (n - 11); // F1..F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return KEY_F6 - (n - 17); // F6..F10
    case 23:
        return KEY_F11;
    case 24:
        return KEY_F12;
    default:
        return 0;
    }
}

// A plain byte: the terminal's Delete (127) is the PC's Backspace.
int PlainKey(unsigned char b) {
    return b == 127 ? KEY_BACKSPACE : b;
}

// A UTF-8 character: its code page 437 code, or 0 when the code page lacks it.
KeyParse Utf8Key(std::string_view in, bool final) {
    unsigned char lead = static_cast<unsigned char>(in[0]);
    int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need == 1) // a stray continuation byte
        return {0, 1};
    if (int(in.size()) < need)
        return final ? KeyParse{0, int(in.size())} : KeyParse{0, 0};
    char32_t cp = lead & (0x7F >> need);
    for (int i = 1; i < need; i++) {
        unsigned char b = static_cast<unsigned char>(in[i]);
        if ((b & 0xC0) != 0x80)
            return {0, i};
        cp = (cp << 6) | (b & 0x3F);
    }
    int code = UnicodeToCp437(cp);
    return {code > 0 ? code : 0, need};
}

} // namespace

KeyParse ParseKey(std::string_view in, bool final) {
    if (in.empty())
        return {};
    unsigned char b0 = static_cast<unsigned char>(in[0]);
    if (b0 >= 0x80)
        return Utf8Key(in, final);
    if (b0 != kEsc)
        return {PlainKey(b0), 1};
    if (in.size() == 1)
        return final ? KeyParse{KEY_ESCAPE, 1} : KeyParse{};
    if (in[1] == 'O') { // SS3: application cursor keys, F1..F4, rxvt's Ctrl-arrows
        if (in.size() == 2)
            return final ? KeyParse{KEY_ESCAPE, 1} : KeyParse{};
        char c = in[2];
        if (c == 'M')
            return {KEY_ENTER, 3};
        if (c == 'c')
            return {KEY_CTRL_RIGHT, 3};
        if (c == 'd')
            return {KEY_CTRL_LEFT, 3};
        if (c == 'a' || c == 'b')
            return {c == 'a' ? KEY_UP : KEY_DOWN, 3};
        return {LetterKey(c, false), 3};
    }
    if (in[1] != '[') // Escape followed by another key typed at once
        return {KEY_ESCAPE, 1};
    if (in.size() >= 3 && in[2] == '[') { // the Linux console's F1..F5: ESC [ [ A..E
        if (in.size() == 3)
            return final ? KeyParse{KEY_ESCAPE, 1} : KeyParse{};
        char c = in[3];
        return {c >= 'A' && c <= 'E' ? KEY_F1 - (c - 'A') : 0, 4};
    }
    // CSI: parameter bytes up to a final byte in 0x40..0x7E.
    Csi csi;
    int *param = &csi.p1;
    size_t i = 2;
    for (; i < in.size(); i++) {
        char c = in[i];
        if (c >= '0' && c <= '9') {
            *param = *param * 10 + (c - '0');
            if (*param > 9999) // no key has such a number; stop a runaway sequence
                *param = 9999;
        } else if (c == ';') {
            param = &csi.p2;
        } else if (c >= 0x40 && c <= 0x7E) {
            csi.last = c;
            break;
        } else if (c < 0x20 || c > 0x3F) {
            return {0, int(i)}; // broken sequence: drop what came so far
        }
    }
    if (!csi.last)
        return final ? KeyParse{KEY_ESCAPE, 1} : KeyParse{};
    int length = int(i + 1);
    bool ctrl = CtrlHeld(csi.p2);
    if (csi.last == 'Z')
        return {KEY_SHIFT_TAB, length};
    if (csi.last == '~' || csi.last == '^')
        return {TildeKey(csi.p1, ctrl || csi.last == '^'), length};
    return {LetterKey(csi.last, ctrl), length};
}

} // namespace kivo
