// Drawing the shadow screen on a terminal: PC colours as ANSI colours, code page 437 as
// Unicode, and only what changed sent again.
#include "install/screen.h"
#include "install/terminal.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

TEST(Terminal, PcColoursMapOntoTheAnsiPalette) {
    struct Case {
        uint8_t attr;
        const char *sgr;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},   // light grey on black
        {0x1E, "\x1b[0;93;44m"},   // yellow on blue
        {0x1F, "\x1b[0;97;44m"},   // white on blue
        {0x0C, "\x1b[0;91;40m"},   // light red on black
        {0x06, "\x1b[0;33;40m"},   // brown
        {0x43, "\x1b[0;36;41m"},   // cyan on red
        {0x25, "\x1b[0;35;42m"},   // magenta on green
        {0x08, "\x1b[0;90;40m"},   // dark grey
        {0x8A, "\x1b[0;92;40;5m"}, // blinking light green
    };
    for (const Case &c : cases)
        EXPECT_EQ(AttrSequence(c.attr), c.sgr) << int(c.attr);
}

TEST(Terminal, RendersEverythingFirstThenOnlyChanges) {
    ShadowScreen screen;
    screen.at(0, 0) = ScreenCell{201, 0x1F};
    screen.at(5, 10) = ScreenCell{'A', 0x07};
    AnsiRenderer r;
    std::string first = r.Render(screen);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(first.find("\x1b[0;97;44m\xe2\x95\x94"), std::string::npos) << "201 is U+2554";
    EXPECT_EQ(r.Render(screen), "") << "nothing changed, nothing sent";
    screen.at(5, 10).ch = 179;
    screen.row = 2;
    screen.col = 3;
    EXPECT_EQ(r.Render(screen), "\x1b[6;11H\x1b[0;37;40m\xe2\x94\x82\x1b[3;4H\x1b[?25h");
    r.Invalidate();
    EXPECT_GT(r.Render(screen).size(), size_t(SCREEN_CELLS)) << "a full redraw after a stop";
}

} // namespace
