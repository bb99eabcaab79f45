// The text-screen routines on the shadow screen.
#include "install/keys.h"
#include "install/screen.h"
#include "install_support.h"

#include <gtest/gtest.h>

using namespace kivo;
using kvtest::RowText;
using kvtest::ScriptedConsole;

namespace {

class ScreenTest : public ::testing::Test {
protected:
    // The shadow screen is shared by the tests of one process, so each starts from a blank page
    // with the cursor at 0,0.
    void SetUp() override { ScreenClear(); }
    static uint8_t Ch(int r, int c) { return Screen().at(r, c).ch; }
    static uint8_t At(int r, int c) { return Screen().at(r, c).attr; }
};

TEST_F(ScreenTest, AttributesCutTheBackgroundAndBlinkFromSixteen) {
    // Blink is bit 7, the background bits 4 to 6 and the foreground bits 0 to 3. Background 9 is
    // cut to 1, hence 0x1C. Foreground 20 is 16 plus 4, so on background 2 it gives 0x80 + 0x20 +
    // 0x04 = 0xA4.
    struct Case {
        int fg, bg;
        uint8_t attr;
    } cases[] = {
        {7, 0, 0x07},      {15, 1, 0x1F}, {14, 1, 0x1E}, {12, 9, 0x1C}, // background cut to 3 bits
        {16 + 4, 2, 0xA4},                                              // blinking red on green
        {31, 7, 0xFF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeAttr(c.fg, c.bg), c.attr) << c.fg << "," << c.bg;
}

TEST_F(ScreenTest, ClearBlanksInLightGreyAndHomesTheCursor) {
    GotoXY(5, 5);
    PutCells(3, 'x', 14, 1);
    ScreenClear();
    int r = -1, c = -1;
    WhereXY(&r, &c);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(Ch(5, 6), ' ');
    EXPECT_EQ(At(5, 6), ATTR_NORMAL);
}

TEST_F(ScreenTest, BoxStylesPutTheirCornersAndEdges) {
    struct Case {
        int style;
        uint8_t tl, tr, bl, br, h, v;
    } cases[] = {
        {BOX_SINGLE, 218, 191, 192, 217, 196, 179},
        {BOX_DOUBLE, 201, 187, 200, 188, 205, 186},
        {'*', '*', '*', '*', '*', '*', '*'},
    };
    for (const Case &c : cases) {
        ScreenClear();
        // Parks the cursor away from the box, so the check at the end of the loop shows that
        // DrawBox leaves it there.
        GotoXY(3, 7);
        DrawBox(10, 0, 12, 79, 15, 1, c.style);
        EXPECT_EQ(Ch(10, 0), c.tl);
        EXPECT_EQ(Ch(10, 79), c.tr);
        EXPECT_EQ(Ch(12, 0), c.bl);
        EXPECT_EQ(Ch(12, 79), c.br);
        for (int col = 1; col < 79; col++) {
            ASSERT_EQ(Ch(10, col), c.h) << col;
            ASSERT_EQ(Ch(12, col), c.h) << col;
            ASSERT_EQ(Ch(11, col), ' ') << "inside stays untouched";
        }
        EXPECT_EQ(Ch(11, 0), c.v);
        EXPECT_EQ(Ch(11, 79), c.v);
        EXPECT_EQ(At(10, 0), 0x1F);
        EXPECT_EQ(At(11, 79), 0x1F);
        EXPECT_EQ(At(11, 40), ATTR_NORMAL);
        EXPECT_EQ(Ch(9, 0), ' ');
        EXPECT_EQ(Ch(13, 0), ' ');
        int r, col;
        WhereXY(&r, &col);
        EXPECT_EQ(r, 3);
        EXPECT_EQ(col, 7);
    }
}

TEST_F(ScreenTest, OneColumnBoxHasOneCharacterHorizontalEdges) {
    // Left and right are both 5, which leaves no room between the corners, yet each horizontal
    // edge still gets one character, at column 6, just right of the box.
    DrawBox(2, 5, 4, 5, 7, 0, BOX_SINGLE);
    EXPECT_EQ(Ch(2, 6), 196);
    EXPECT_EQ(Ch(4, 6), 196);
    EXPECT_EQ(Ch(2, 7), ' ');
    EXPECT_EQ(Ch(3, 5), 179);
    EXPECT_EQ(Ch(2, 4), ' ');
}

TEST_F(ScreenTest, FillAttrRefusesBadRectanglesAndChangesNothing) {
    // The width is right - left + 1 and must be 1 to 80: left 10 with right 9 gives 0, left 0 with
    // right 80 gives 81.
    struct Case {
        int top, left, bottom, right;
    } refused[] = {
        {0, 80, 0, 80}, // left past the last column
        {0, -1, 0, 5},  // left before the first
        {-1, 0, 0, 5},  // top above the screen
        {25, 0, 25, 5}, // top below the last row
        {0, 0, 26, 5},  // bottom beyond the last row + 1
        {5, 0, 4, 5},   // bottom before top
        {0, 10, 0, 9},  // width 0
        {0, 0, 0, 80},  // width 81
    };
    GotoXY(0, 0);
    // Gives the page the attribute 0x32, which differs from the 0x1E of the refused calls, so even
    // one cell written before a refusal would be found.
    PutCells(SCREEN_CELLS, 'q', 2, 3);
    for (const Case &c : refused) {
        EXPECT_EQ(FillAttr(c.top, c.left, c.bottom, c.right, 14, 1), -1)
            << c.top << "," << c.left << "," << c.bottom << "," << c.right;
    }
    for (int i = 0; i < SCREEN_CELLS; i++)
        ASSERT_EQ(Screen().cells[i].attr, 0x32) << i;
}

TEST_F(ScreenTest, FillAttrRecoloursWithoutTouchingCharacters) {
    GotoXY(11, 0);
    PutCells(80, 'k', 7, 0);
    ASSERT_EQ(FillAttr(11, 1, 11, 78, 14, 1), 0);
    EXPECT_EQ(At(11, 0), ATTR_NORMAL);
    EXPECT_EQ(At(11, 1), 0x1E);
    EXPECT_EQ(At(11, 78), 0x1E);
    EXPECT_EQ(At(11, 79), ATTR_NORMAL);
    EXPECT_EQ(Ch(11, 40), 'k');
    // The last row + 1 is accepted as bottom; cells past the page are not written.
    EXPECT_EQ(FillAttr(24, 0, 25, 79, 4, 0), 0);
    EXPECT_EQ(At(24, 79), 0x04);
    // A rectangle past column 79 continues at the start of the next row, as video memory does.
    EXPECT_EQ(FillAttr(3, 75, 3, 84, 2, 0), 0);
    EXPECT_EQ(At(3, 79), 0x02);
    EXPECT_EQ(At(4, 4), 0x02);
    EXPECT_EQ(At(4, 5), ATTR_NORMAL);
}

TEST_F(ScreenTest, PutCellsKeepsTheCursorAndStopsAtTheEndOfThePage) {
    GotoXY(23, 78);
    // From 23,78 to the end of the page there are 2 + 80 = 82 cells; the other 118 are dropped
    // without a scroll.
    PutCells(200, '#', 12, 0);
    int r, c;
    WhereXY(&r, &c);
    EXPECT_EQ(r, 23);
    EXPECT_EQ(c, 78);
    EXPECT_EQ(Ch(23, 77), ' ');
    EXPECT_EQ(Ch(23, 79), '#');
    EXPECT_EQ(Ch(24, 79), '#');
    EXPECT_EQ(At(24, 0), 0x0C);
}

TEST_F(ScreenTest, PutTextModeOneExpandsTabsAndBreaksLines) {
    GotoXY(2, 0);
    // The tab at column 3 fills columns 3 to 7, up to the next multiple of 8, so X lands at 8 and
    // 42 at 9 and 10.
    PutText(1, 14, 1, "abc\tX%d\nY", 42);
    EXPECT_EQ(RowText(2, 0, 12), "abc     X42 ");
    EXPECT_EQ(At(2, 3), 0x1E) << "the tab's blanks take the attribute";
    EXPECT_EQ(At(2, 7), 0x1E);
    EXPECT_EQ(Ch(3, 0), 'Y') << "a line feed is followed by a carriage return";
    int r, c;
    WhereXY(&r, &c);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 1);
}

TEST_F(ScreenTest, PutTextModeZeroWritesControlCharactersAsGlyphs) {
    GotoXY(0, 0);
    PutText(0, 15, 0, "a\tb\n");
    EXPECT_EQ(Ch(0, 1), '\t');
    EXPECT_EQ(Ch(0, 3), '\n');
    int r, c;
    WhereXY(&r, &c);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 4);
}

TEST_F(ScreenTest, TeletypeKeepsAttributesAndScrollsAtTheBottom) {
    GotoXY(5, 0);
    PutCells(80, ' ', 2, 0);
    PrintStdout("ab\bc");
    EXPECT_EQ(RowText(5, 0, 3), "ac ") << "backspace steps back";
    EXPECT_EQ(At(5, 0), 0x02) << "standard output keeps the cell's attribute";

    GotoXY(0, 0);
    PutText(0, 12, 0, "top");
    GotoXY(24, 0);
    PutText(1, 14, 1, "last");
    // The line feed on the last row moves every row up by one, so "ac" goes from row 5 to row 4.
    // The cell after "last" still has the normal attribute, so the 0x1E of the new row is that of
    // column 0, where the cursor must be when it is read.
    PrintStdout("\nplain");
    EXPECT_EQ(RowText(23, 0, 4), "last") << "the screen moved up one row";
    EXPECT_EQ(RowText(24, 0, 6), "plain ");
    EXPECT_EQ(At(24, 0), 0x1E) << "the new row takes the attribute under the cursor";
    EXPECT_EQ(RowText(0, 0, 3), "   ") << "the top row scrolled away";
    EXPECT_EQ(RowText(4, 0, 3), "ac ");
}

TEST_F(ScreenTest, CursorShapeRefusesScanLinesOutsideTheCell) {
    EXPECT_EQ(CursorShape(0, 13), 0);
    EXPECT_EQ(CursorShape(-1, 7), -1);
    EXPECT_EQ(CursorShape(6, 14), -1);
    // Still 13 from the first call, as the refused ones changed nothing.
    EXPECT_EQ(Screen().cursorEnd, 13);
    EXPECT_EQ(CursorUnderline(), 0);
    EXPECT_EQ(Screen().cursorStart, 6);
    EXPECT_EQ(Screen().cursorEnd, 7);
}

int gHookCalls = 0;
void CountHook() {
    gHookCalls++;
}

TEST_F(ScreenTest, GetKeyCallsTheFunctionKeyHooks) {
    ScriptedConsole console({KEY_F1, 'a', KEY_F10, KEY_F11});
    gHookCalls = 0;
    // Hooks are numbered from 0, so 0 is F1 and 9 is F10. GetKey still returns a key whose hook
    // has run; 'a' and F11 have none, which leaves 2 calls.
    SetFunctionKeyHook(0, CountHook);
    SetFunctionKeyHook(9, CountHook);
    EXPECT_EQ(GetKey(), KEY_F1);
    EXPECT_EQ(GetKey(), 'a');
    EXPECT_EQ(GetKey(), KEY_F10);
    EXPECT_EQ(GetKey(), KEY_F11);
    EXPECT_EQ(gHookCalls, 2);
    EXPECT_GE(console.shows, 4) << "the screen is shown before each wait for a key";
    // Hooks outlive the test, so they are removed before other tests read keys.
    SetFunctionKeyHook(0, nullptr);
    SetFunctionKeyHook(9, nullptr);
}

TEST_F(ScreenTest, BeepRingsAndWaitsItsTicks) {
    ScriptedConsole console;
    Beep(BEEP_ERROR_HZ, BEEP_ERROR_TICKS);
    EXPECT_EQ(console.bells, 1);
    EXPECT_NEAR(console.sleptMs, 220, 2); // 4 ticks of 54.9 ms
    Beep(0, 2);
    EXPECT_EQ(console.bells, 1) << "frequency 0 only waits";
    // sleptMs adds up over both calls: 6 ticks of 54.9 ms make 329.4.
    EXPECT_NEAR(console.sleptMs, 330, 2);
}

} // namespace
