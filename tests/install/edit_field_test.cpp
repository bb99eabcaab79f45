// The line editor: its keys, kinds, templates and refusals, driven by scripted keys.
#include "install/edit_field.h"
#include "install/keys.h"
#include "install/screen.h"
#include "install_support.h"

#include <gtest/gtest.h>

using namespace kivo;
using kvtest::RowText;
using kvtest::ScriptedConsole;
using kvtest::Typed;

namespace {

// Lets a case join typed text and key codes into one script, as in Typed("XYZ") +
// std::vector<int>{KEY_ESCAPE}. The second operand must name its type, because a bare braced list
// cannot stand beside +. The left list is taken by value, so appending to it leaves the caller's
// list alone.
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One edit: the field's settings, the keys, and what must come out.
struct EditCase {
    const char *what;
    // Also the expected result when the edit is abandoned: Escape, F9 and F10 must leave this text
    // as it was, even after other keys were typed.
    const char *before; // the caller's buffer
    int width;
    // With 0 the old text stays and is edited in place. With 1, Enter without a change still
    // returns the old text. With 2, Enter on "OLD" before typing is refused with a beep.
    int clear;
    // When set, the character that fills the last position ends the edit, so "AB" in a field of
    // width 2 needs no Enter in its script.
    int finishWhenFull;
    int upperCase;
    // Ends the edit and is returned as the key without being stored: "AB/" with '/' leaves "AB".
    // The cases that pass 0 finish by other means.
    int finishChar;
    // Selects which characters are accepted: 0 refuses codes outside 32..127, -1 takes 200 and 7
    // as they come, and 1 is used together with a template.
    int kind;
    const char *templ;
    std::vector<int> keys;
    // Not always a key from the script: a field that finishes by being full reports Enter.
    int key;           // returned key
    const char *after; // the caller's buffer afterwards
    int beeps;         // refused keys
};

class EditFieldTest : public ::testing::TestWithParam<EditCase> {};

// Runs one table row: the scripted console supplies the keys, and the returned key, the buffer and
// the number of bells are checked separately, so a wrong refusal shows even when the text comes
// out right.
TEST_P(EditFieldTest, Edits) {
    const EditCase &c = GetParam();
    ScreenClear();
    ScriptedConsole console(c.keys);
    // The extra byte holds the terminating zero, since a field's width counts characters only. A
    // writable copy is needed because the case's text is a string literal.
    char buf[EDIT_MAX_WIDTH + 1] = {};
    std::snprintf(buf, sizeof buf, "%s", c.before);
    // EditField takes no position; the field starts at the cursor, here row 11, column 24.
    GotoXY(11, 24);
    int key = EditField(c.width, buf, c.clear, 1, c.finishWhenFull, c.upperCase, c.finishChar,
                        c.kind, c.templ);
    EXPECT_EQ(key, c.key);
    EXPECT_STREQ(buf, c.after);
    EXPECT_EQ(console.bells, c.beeps);
}

const int kEnter = KEY_ENTER;

// Typing replaces the character under the cursor, and only Insert opens a gap: in "ABCD", Right
// and Delete give "ACD", Insert opens a place after A, and x gives "AxCD". In "ONE TWO THREE" two
// word jumps reach the T of THREE for '#', and two back from the end reach the T of TWO for '@'.
// With template "99/99" the x is refused with one beep, and 3 lands after the slash, which is
// never typed.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditFieldTest,
    ::testing::Values(
        EditCase{"escape after typing keeps the buffer", "C:\\KIVOVIEW", 54, 0, 0, 1, 0, 0, nullptr,
                 Typed("XYZ") + std::vector<int>{KEY_ESCAPE}, KEY_ESCAPE, "C:\\KIVOVIEW", 0},
        EditCase{"enter without a change keeps the buffer",
                 "OLD",
                 10,
                 1,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {kEnter},
                 kEnter,
                 "OLD",
                 0},
        EditCase{"typing overwrites from the start", "C:\\KIVOVIEW", 54, 0, 0, 1, 0, 0, nullptr,
                 Typed("e:") + std::vector<int>{kEnter}, kEnter, "E:\\KIVOVIEW", 0},
        EditCase{"end, backspaces, typed in upper case", "C:\\KIVOVIEW", 54, 0, 0, 1, 0, 0, nullptr,
                 std::vector<int>{KEY_END, 8, 8, 8, 8, 8, 8, 8, 8} + Typed("img") +
                     std::vector<int>{kEnter},
                 kEnter, "C:\\IMG", 0},
        EditCase{"lower case kept without upperCase", "", 10, 1, 0, 0, 0, 0, nullptr,
                 Typed("ab") + std::vector<int>{kEnter}, kEnter, "ab", 0},
        EditCase{"delete and insert close and open gaps",
                 "ABCD",
                 10,
                 0,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {KEY_RIGHT, KEY_DELETE, KEY_INSERT, 'x', kEnter},
                 kEnter,
                 "AxCD",
                 0},
        EditCase{"home and left move back",
                 "ABCD",
                 10,
                 0,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {KEY_END, KEY_LEFT, 'z', KEY_HOME, 'y', kEnter},
                 kEnter,
                 "yBCz",
                 0},
        EditCase{"ctrl-arrows jump by words",
                 "ONE TWO THREE",
                 20,
                 0,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, '#', KEY_END, KEY_CTRL_LEFT, KEY_CTRL_LEFT, '@',
                  kEnter},
                 kEnter,
                 "ONE @WO #HREE",
                 0},
        EditCase{"a full field replaces its last character", "", 3, 1, 0, 0, 0, 0, nullptr,
                 Typed("ABCD") + std::vector<int>{kEnter}, kEnter, "ABD", 0},
        EditCase{"finish when full", "", 2, 1, 1, 0, 0, 0, nullptr, Typed("AB"), kEnter, "AB", 0},
        EditCase{"finish character", "", 5, 1, 0, 0, '/', 0, nullptr, Typed("AB/"), '/', "AB", 0},
        EditCase{"other finishing keys return themselves",
                 "",
                 5,
                 1,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {'Q', KEY_CTRL_END},
                 KEY_CTRL_END,
                 "Q",
                 0},
        EditCase{"shift-tab finishes",
                 "",
                 5,
                 1,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {'Q', KEY_SHIFT_TAB},
                 KEY_SHIFT_TAB,
                 "Q",
                 0},
        EditCase{"F9 keeps the buffer",
                 "KEEP",
                 10,
                 0,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {'X', KEY_F9},
                 KEY_F9,
                 "KEEP",
                 0},
        EditCase{"F10 keeps the buffer",
                 "KEEP",
                 10,
                 0,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {'X', KEY_F10},
                 KEY_F10,
                 "KEEP",
                 0},
        EditCase{"codes outside 32..127 are refused",
                 "",
                 10,
                 1,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {200, 7, 'A', KEY_F3, kEnter},
                 kEnter,
                 "A",
                 3},
        EditCase{"kind -1 takes any code",
                 "",
                 10,
                 1,
                 0,
                 0,
                 0,
                 -1,
                 nullptr,
                 {200, 7, kEnter},
                 kEnter,
                 "\xc8\x07",
                 0},
        EditCase{"backspace at the start is refused",
                 "AB",
                 10,
                 0,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {8, KEY_DELETE, kEnter},
                 kEnter,
                 "B",
                 1},
        EditCase{"clear 2 refuses an empty field",
                 "OLD",
                 10,
                 2,
                 0,
                 0,
                 0,
                 0,
                 nullptr,
                 {kEnter, 'N', kEnter},
                 kEnter,
                 "N",
                 1},
        EditCase{"kind 2 refuses a blank after text",
                 "",
                 10,
                 1,
                 0,
                 0,
                 0,
                 2,
                 nullptr,
                 {' ', 'A', ' ', kEnter, 8, kEnter},
                 kEnter,
                 " A",
                 1},
        EditCase{"a template places digits around fixed text",
                 "",
                 10,
                 1,
                 0,
                 0,
                 0,
                 1,
                 "99/99",
                 {'1', 'x', '2', '3', '4', kEnter},
                 kEnter,
                 "12/34",
                 1},
        EditCase{"a template's letters",
                 "",
                 10,
                 1,
                 0,
                 1,
                 0,
                 1,
                 "AA-9",
                 {'a', '1', 'b', '7', kEnter},
                 kEnter,
                 "AB-7",
                 1}));

// The picture has to be caught during the edit, because the field is blank again once Escape has
// returned.
TEST(EditField, ShowsTheTextAndMasksPasswordPositions) {
    ScreenClear();
    char buf[16] = "AB";
    GotoXY(3, 10);
    // Check the screen at the moment the key is read: the console sees it through Show.
    struct Peek : ScriptedConsole {
        using ScriptedConsole::ScriptedConsole;
        // Holds the latest picture only, as each Show overwrites it.
        std::string row;
        // Reads eight cells from column 9, one before the field and one after its six positions,
        // so drawing outside the field would show as well.
        void Show(const ShadowScreen &) override { row = RowText(3, 9, 8); }
    } peek({KEY_ESCAPE});
    // A falls on the template's X and shows as itself, B falls on P and shows as X, and the dash
    // appears although the buffer has none.
    EXPECT_EQ(EditField(6, buf, 0, 1, 0, 0, 0, 1, "XP-XX"), KEY_ESCAPE);
    EXPECT_EQ(peek.row, " AX-    ") << "the 'P' position shows X, fixed text shows";
    EXPECT_EQ(RowText(3, 9, 8), "        ") << "escape blanks the field";
    // Masking is for display only: the buffer still holds B, not the X shown in its place.
    EXPECT_STREQ(buf, "AB");
}

// The row is coloured before the edit, and the attribute of a cell that was typed over is compared
// afterwards.
TEST(EditField, WritesCharactersOnlyAndKeepsTheFieldColours) {
    ScreenClear();
    (void)FillAttr(11, 1, 11, 78, 14, 1);
    ScriptedConsole console(Typed("ok") + std::vector<int>{KEY_ENTER});
    char buf[8] = "";
    GotoXY(11, 24);
    EXPECT_EQ(EditField(5, buf, 1, 1, 0, 0, 0, 0, nullptr), KEY_ENTER);
    // The third cell belongs to the field but was never typed in, so it must be a blank.
    EXPECT_EQ(RowText(11, 24, 3), "ok ");
    // 0x1E is the 14 and 1 given to FillAttr packed into one byte: 1 * 16 + 14.
    EXPECT_EQ(Screen().at(11, 24).attr, 0x1E);
    EXPECT_STREQ(buf, "ok");
}

} // namespace
