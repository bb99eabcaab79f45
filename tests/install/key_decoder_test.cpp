// Translation of terminal input into PC key codes.
#include "install/key_decoder.h"
#include "install/keys.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

TEST(KeyDecoder, TranslatesTerminalSequences) {
    // In the forms with a semicolon the second number is 1 plus a sum of modifiers, Shift 1 and
    // Ctrl 4: 5 is Ctrl, 6 is Ctrl with Shift, 2 is Shift alone.
    struct Case {
        const char *bytes;
        int key;
    } cases[] = {
        {"a", 'a'},
        {"\r", KEY_ENTER},
        {"\n", KEY_LINEFEED},
        {"\t", KEY_TAB},
        {"\x7f", KEY_BACKSPACE},
        {"\b", KEY_BACKSPACE},
        {"\x1b[A", KEY_UP},
        {"\x1b[B", KEY_DOWN},
        {"\x1b[C", KEY_RIGHT},
        {"\x1b[D", KEY_LEFT},
        {"\x1bOA", KEY_UP},
        {"\x1bOD", KEY_LEFT},
        {"\x1b[H", KEY_HOME},
        {"\x1b[F", KEY_END},
        {"\x1bOH", KEY_HOME},
        {"\x1b[1~", KEY_HOME},
        {"\x1b[4~", KEY_END},
        {"\x1b[7~", KEY_HOME},
        {"\x1b[8~", KEY_END},
        {"\x1b[2~", KEY_INSERT},
        {"\x1b[3~", KEY_DELETE},
        {"\x1b[5~", KEY_PGUP},
        {"\x1b[6~", KEY_PGDN},
        {"\x1b[Z", KEY_SHIFT_TAB},
        {"\x1bOP", KEY_F1},
        {"\x1bOS", KEY_F4},
        {"\x1b[11~", KEY_F1},
        {"\x1b[15~", KEY_F5},
        {"\x1b[17~", KEY_F6},
        {"\x1b[20~", KEY_F9},
        {"\x1b[21~", KEY_F10},
        {"\x1b[[A", KEY_F1},
        {"\x1b[[E", KEY_F5},
        {"\x1b[1;5D", KEY_CTRL_LEFT},
        {"\x1b[1;5C", KEY_CTRL_RIGHT},
        {"\x1b[1;5H", KEY_CTRL_HOME},
        {"\x1b[1;5F", KEY_CTRL_END},
        {"\x1b[1;2D", KEY_LEFT},       // Shift alone changes nothing
        {"\x1b[1;6C", KEY_CTRL_RIGHT}, // Ctrl-Shift counts as Ctrl
        {"\x1b[7^", KEY_CTRL_HOME},
        {"\x1b[8^", KEY_CTRL_END}, // rxvt
        {"\x1bOd", KEY_CTRL_LEFT},
        {"\x1bOc", KEY_CTRL_RIGHT},
        {"\x1b[5;5~", KEY_CTRL_PGUP},
        {"\x1b[6;5~", KEY_CTRL_PGDN},
        {"\xc3\xa9", 130},     // é is 130 in code page 437
        {"\xe2\x94\x80", 196}, // a box-drawing line typed or pasted
    };
    for (const Case &c : cases) {
        std::string in = c.bytes;
        // False says that more bytes may follow, so a finished sequence must be recognised without
        // waiting for them. The length has to cover the whole input, since bytes left over would
        // be parsed next as keys of their own.
        KeyParse k = ParseKey(in, false);
        EXPECT_EQ(k.key, c.key) << testing::PrintToString(in);
        EXPECT_EQ(k.length, int(in.size())) << testing::PrintToString(in);
    }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUnlessNoMoreComes) {
    // Each of these may be the start of something longer. Length 0 asks the caller to wait; once
    // no more can come, at least one byte must be used up, or a caller that drops length bytes
    // each time would never get on.
    for (const char *partial : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\xc3"}) {
        EXPECT_EQ(ParseKey(partial, false).length, 0) << testing::PrintToString(partial);
        KeyParse k = ParseKey(partial, true);
        EXPECT_GT(k.length, 0) << testing::PrintToString(partial);
    }
    KeyParse lone = ParseKey("\x1b", true);
    EXPECT_EQ(lone.key, KEY_ESCAPE);
    EXPECT_EQ(lone.length, 1);
}

TEST(KeyDecoder, SplitsEscapeFollowedByAKey) {
    // The x cannot continue a sequence, so Escape is returned at once and x stays for the next
    // call. In the second case the bytes left over are a whole Up sequence.
    KeyParse k = ParseKey("\x1bx", false);
    EXPECT_EQ(k.key, KEY_ESCAPE);
    EXPECT_EQ(k.length, 1);
    k = ParseKey("\x1b\x1b[A", false);
    EXPECT_EQ(k.key, KEY_ESCAPE);
    EXPECT_EQ(k.length, 1);
}

TEST(KeyDecoder, SkipsUnknownAndBrokenInput) {
    // Key 0 with a length above 0 means skip that many bytes, unlike length 0, which means wait.
    // In the case with \x01 the length 4 covers Escape, the bracket, 1 and 2, and leaves the
    // control byte for the next call.
    struct Case {
        const char *bytes;
        int length;
    } cases[] = {
        {"\x1b[99~", 5},     // no such key
        {"\x1b[1;5X", 6},    // unknown final byte
        {"\x1b[12\x01", 4},  // a control byte inside the sequence
        {"\x80", 1},         // stray UTF-8 continuation
        {"\xe2\x98\x83", 3}, // a snowman: no code page 437 character
    };
    for (const Case &c : cases) {
        KeyParse k = ParseKey(c.bytes, false);
        EXPECT_EQ(k.key, 0) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(k.length, c.length) << testing::PrintToString(std::string(c.bytes));
    }
    // A runaway parameter does not overflow.
    std::string longSeq = "\x1b[" + std::string(400, '9') + "~";
    EXPECT_EQ(ParseKey(longSeq, false).key, 0);
}

} // namespace
