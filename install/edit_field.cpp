#include "install/edit_field.h"

#include "install/keys.h"
#include "install/screen.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

// The editor's state: the working copy and where the field lies on the screen.
struct Field {
    unsigned char work[EDIT_MAX_WIDTH + 1] = {}; // working copy of the text
    int len = 0;                                 // characters in the working copy
    int pos = 0;                                 // cursor within the field, 0..width
    bool changed = false;                        // the working copy was edited
    int width = 0;                               // field width
    int row = 0, col = 0;                        // screen position of the field's start
    const char *templ = nullptr;                 // input template, or nullptr

    // A template position that holds fixed text rather than a place for input.
    bool Fixed(int i) const { return templ && i < width && !std::strchr("A9XP", templ[i]); }

    // What a position shows: the text (a 'P' position masked), fixed template text, or blank.
    unsigned char Shown(int i) const {
        if (i < len)
            return templ && templ[i] == 'P' ? 'X' : work[i];
        return Fixed(i) ? static_cast<unsigned char>(templ[i]) : ' ';
    }

    // Moves the cursor past fixed template text; text positions it passes at the end of the
    // text take the fixed characters.
    void SkipFixed() {
        while (pos < width && Fixed(pos)) {
            if (pos == len)
                work[len++] = static_cast<unsigned char>(templ[pos]);
            pos++;
        }
    }

    void Redraw() const {
        for (int i = 0; i <= width; i++) {
            GotoXY(row, col + i);
            PutChars(1, i < width ? Shown(i) : ' ');
        }
        GotoXY(row, col + std::min(pos, width));
    }

    void Blank() {
        GotoXY(row, col);
        PutChars(width + 1, ' ');
        len = 0;
        pos = 0;
    }
};

bool IsFinishKey(int key) {
    switch (key) {
    case KEY_ENTER:
    case KEY_TAB:
    case KEY_LINEFEED:
    case KEY_SHIFT_TAB:
    case KEY_UP:
    case KEY_DOWN:
    case KEY_PGUP:
    case KEY_PGDN:
    case KEY_CTRL_HOME:
    case KEY_CTRL_END:
        return true;
    default:
        return false;
    }
}

// True when a blank follows a non-blank character somewhere in the text.
bool HasBlankAfterText(const Field &f) {
    bool seenText = false;
    for (int i = 0; i < f.len; i++) {
        if (f.work[i] != ' ')
            seenText = true;
        else if (seenText)
            return true;
    }
    return false;
}

// Whether the template character at a position takes the character.
bool TemplateAccepts(char tc, int ch) {
    switch (tc) {
    case '9':
        return ch >= '0' && ch <= '9';
    case 'A':
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    default: // 'X' and 'P'
        return ch >= 32;
    }
}

} // namespace

int EditField(int width, char *text, int clear, int beepOnError, int finishWhenFull, int upperCase,
              int finishChar, int kind, const char *templ) {
    Field f;
    f.width = std::clamp(width, 0, EDIT_MAX_WIDTH);
    if (kind >= EDIT_KIND_TEMPLATE && templ) {
        f.templ = templ;
        f.width = std::min(f.width, int(std::strlen(templ)));
    }
    WhereXY(&f.row, &f.col);
    GotoXY(f.row, f.col);
    PutChars(f.width + 1, ' ');
    if (clear == 0 && text) {
        f.len = int(strnlen(text, size_t(f.width)));
        std::memcpy(f.work, text, size_t(f.len));
    }
    f.SkipFixed(); // the cursor starts at the first input position
    f.Redraw();

    auto refuse = [&] {
        if (beepOnError)
            Beep(BEEP_ERROR_HZ, BEEP_ERROR_TICKS);
    };
    // A finishing key: refused on an empty field with clear 2 and on a gap with kind 2.
    auto finish = [&]() -> bool {
        if ((clear == 2 && f.len == 0) || (kind == EDIT_KIND_NO_GAPS && HasBlankAfterText(f)))
            return false;
        if (f.changed && text) {
            std::memcpy(text, f.work, size_t(f.len));
            text[f.len] = '\0';
        }
        return true;
    };

    for (;;) {
        int key = GetKey();
        if (key == KEY_INPUT_CLOSED)
            return key;
        if (IsFinishKey(key) || (finishChar != 0 && key == finishChar)) {
            if (finish())
                return key;
            refuse();
            continue;
        }
        switch (key) {
        case KEY_ESCAPE:
        case KEY_F9:
        case KEY_F10:
            f.Blank();
            return key;
        case KEY_BACKSPACE:
            if (f.pos == 0) {
                refuse();
                break;
            }
            std::memmove(f.work + f.pos - 1, f.work + f.pos, size_t(f.len - f.pos));
            f.len--;
            f.pos--;
            f.changed = true;
            break;
        case KEY_DELETE:
            if (f.pos >= f.len) {
                refuse();
                break;
            }
            std::memmove(f.work + f.pos, f.work + f.pos + 1, size_t(f.len - f.pos - 1));
            f.len--;
            f.changed = true;
            break;
        case KEY_INSERT:
            if (f.len >= f.width) {
                refuse();
                break;
            }
            std::memmove(f.work + f.pos + 1, f.work + f.pos, size_t(f.len - f.pos));
            f.work[f.pos] = ' ';
            f.len++;
            f.changed = true;
            break;
        case KEY_LEFT:
            while (f.pos > 0 && f.Fixed(--f.pos)) {
            }
            break;
        case KEY_RIGHT:
            if (f.pos < f.len) {
                f.pos++;
                while (f.pos < f.len && f.Fixed(f.pos))
                    f.pos++;
            }
            break;
        case KEY_HOME:
            f.pos = 0;
            while (f.pos < f.len && f.Fixed(f.pos))
                f.pos++;
            break;
        case KEY_END:
            f.pos = f.len;
            break;
        case KEY_CTRL_LEFT: // words are separated by characters below '!'
            while (f.pos > 0 && f.work[f.pos - 1] < '!')
                f.pos--;
            while (f.pos > 0 && f.work[f.pos - 1] >= '!')
                f.pos--;
            break;
        case KEY_CTRL_RIGHT:
            while (f.pos < f.len && f.work[f.pos] >= '!')
                f.pos++;
            while (f.pos < f.len && f.work[f.pos] < '!')
                f.pos++;
            break;
        default: {
            int ch = key;
            if (ch < 0 || ch > 255 || (kind != EDIT_KIND_ANY && (ch < 32 || ch > 127)) ||
                f.width == 0) {
                refuse();
                break;
            }
            if (upperCase && ch >= 'a' && ch <= 'z')
                ch -= 'a' - 'A';
            // At the end of a full field the character replaces the last one.
            int at = std::min(f.pos, f.width - 1);
            if (f.Fixed(at) || (f.templ && !TemplateAccepts(f.templ[at], ch))) {
                refuse();
                break;
            }
            f.work[at] = static_cast<unsigned char>(ch);
            if (at == f.len)
                f.len++;
            f.changed = true;
            f.pos = at + 1;
            f.SkipFixed();
            if (finishWhenFull && f.pos >= f.width) {
                f.Redraw();
                if (finish())
                    return KEY_ENTER;
                refuse();
            }
            break;
        }
        }
        f.Redraw();
    }
}

} // namespace kivo
