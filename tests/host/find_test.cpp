/*
 * Runs a table of patterns and names through DosMatch; a mismatch prints its pair and the
 * remaining rows still run.
 */
#include "host/find.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
    const char *pattern;
    const char *name;
    bool match;
};

TEST(DosMatch, FollowsDosRulesCaseInsensitively) {
    // The dot is not always literal: "*.*" takes "anything", which has none, and "*." takes
    // "noext" but refuses "has.ext".
    const MatchCase cases[] = {
        {"*.*", "anything", true},
        {"*.*", "a.b.c", true},
        {"*.TGA", "sunset.tga", true},
        {"*.tga", "SUNSET.TGA", true},
        {"*.TGA", "sunset.tgax", false},
        {"*.TGA", "tga", false},
        {"K?.BMP", "KA.bmp", true},
        {"K?.BMP", "KAB.bmp", false},
        {"*.GZ", "archive.tar.gz", true}, // the extension is after the last dot
        {"*", "noext", true},
        {"*.", "noext", true},
        {"*.", "has.ext", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kivo::host::DosMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

} // namespace
