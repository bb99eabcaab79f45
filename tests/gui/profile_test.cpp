// The profile settings: the keys read at start with their defaults, the QFACTOR text in both
// directions, and the keys written at exit.
#include "gui_support.h"

#include "ui/profile.h"
#include "ui/win/profile_store.h"

#include <cstring>
#include <fstream>
#include <sstream>

using namespace kivo::ui;

namespace {

// Returns the whole file in one string. A file that can't be opened gives an empty string, so a
// missing profile shows up as failed searches in the caller.
std::string ReadText(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

TEST(Profile, EmptySectionGivesTheDefaults) {
    // Has to exist before the first profile read or write and live to the end of the test, because
    // the profile file is located through it.
    kvtest::ScopedConfigHome home;
    ProfileSettings p;
    ReadProfileSettings(&p);
    // Indexed by PG_ constant, so the order here must follow that numbering.
    const char *expected[PG_COUNT] = {"TGA", "CMP", "TIF", "GIF", "PCX", "BMP", "JFI", "JTI"};
    for (int g = 0; g < PG_COUNT; g++)
        EXPECT_STREQ(p.extension[g], expected[g]) << g;
    EXPECT_EQ(p.typeMask, 0);
    EXPECT_STREQ(p.matchPattern, "*.*");
    // The built-in "-2   PQ 10000" decodes as the KIVO type at -9 with the code " PQ".
    EXPECT_EQ(p.defaultQFactor.value, -9);
    EXPECT_STREQ(p.defaultQFactor.code, " PQ");
    EXPECT_EQ(p.defaultQFactor.typeFlags, QF_KIVO);
}

TEST(Profile, DecodesQFactorTexts) {
    struct Case {
        const char *text; // the profile value
        // Only matters where decoding leaves the value alone, as in the row that starts and ends
        // at 7.
        int16_t before;   // the value before decoding
        int16_t value;    // decoded value
        const char *code; // decoded code
        uint16_t flags;   // decoded type flags
    } cases[] = {
        {"120 120 00100", 0, 120, "120", QF_JTIF},
        {"2   2   01000", 0, 24, "2  ", QF_JFIF}, // raw characters: 200 - 160 - 16
        {"PQ1 PQ1 10000", 0, -1, "PQ1", QF_KIVO},
        {"QSX QS  10000", 0, -5, "QS ", QF_KIVO}, // two letters; the third is not looked at
        {"MCQ MCQ 10000", 0, -8, "MCQ", QF_KIVO},
        {"MCX MC  10000", 0, -9, "MC ", QF_KIVO},
        {"ZZZ ZZZ 10000", 0, -9, "ZZZ", QF_KIVO}, // unknown letters
        {"PQ1 PQ1 01000", 7, 7, "PQ1", QF_JFIF},  // letters without KIVO leave the value
        {"050 50  00001", 0, 50, "50 ", QF_K_JTIF},
        {"100 10", 0, 100, "10", 0}, // short: missing characters are not "1"
        {"255 255 11111", 0, 255, "255", 31},
    };
    for (const Case &c : cases) {
        QFactorSetting q;
        // Code and flags are always overwritten by the decoder, but the value may not be, so it
        // needs a known start.
        q.value = c.before;
        DecodeQFactorText(c.text, &q);
        EXPECT_EQ(q.value, c.value) << c.text;
        EXPECT_STREQ(q.code, c.code) << c.text;
        EXPECT_EQ(q.typeFlags, c.flags) << c.text;
    }
}

TEST(Profile, QFactorTextSurvivesReadAndWrite) {
    std::vector<std::string> texts;
    // The five columns stand for KIVO, JFIF, JTIF, K_JFIF and K_JTIF in that order, one set per
    // text.
    const char *flagSets[] = {"10000", "01000", "00100", "00010", "00001"};
    for (int v = 1; v <= 255; v++) {
        char buf[32];
        // The value is zero-padded and the code left-aligned, the form the encoder writes: 7 gives
        // "007 7   00100", since 7 % 5 picks the third flag set.
        std::snprintf(buf, sizeof buf, "%03d %-3d %s", v, v, flagSets[v % 5]);
        texts.push_back(buf);
    }
    for (int i = 0; i < 9; i++) {
        char buf[32];
        // Preset codes fill both fields, so a two-letter code such as "MC" becomes "MC  MC
        // 10000".
        std::snprintf(buf, sizeof buf, "%-4s%-3s 10000", QFACTOR_PRESET_CODES[i],
                      QFACTOR_PRESET_CODES[i]);
        texts.push_back(buf);
    }
    for (const std::string &t : texts) {
        // Three value characters, a blank, three code characters, a blank and five flags make 13;
        // the decoder goes by these fixed positions.
        ASSERT_EQ(t.size(), 13u) << t;
        QFactorSetting q;
        DecodeQFactorText(t, &q);
        EXPECT_EQ(EncodeQFactorText(q), t);
    }
}

TEST(Profile, EncodesValuesAndCodes) {
    QFactorSetting q;
    q.value = -3;
    std::strcpy(q.code, "QFS");
    q.typeFlags = QF_KIVO;
    EXPECT_EQ(EncodeQFactorText(q), "QFS QFS 10000");
    q.value = 7;
    // Copies all four bytes of the literal, terminator included. A strcpy of "7" would leave the
    // "S" of "QFS" in the third place.
    std::memcpy(q.code, "7\0\0", 4); // zero characters are written as blanks
    q.typeFlags = QF_K_JFIF;
    EXPECT_EQ(EncodeQFactorText(q), "007 7   00010");
}

TEST(Profile, WritesEveryKeyAndReadsItBack) {
    kvtest::ScopedConfigHome home;
    ProfileSettings p;
    ReadProfileSettings(&p);
    // Each mask bit is written as the digit after its group's extension: TGA is set and gives
    // "TGA1", CMP is not and gives "CMP0".
    p.typeMask = (1u << PG_TGA) | (1u << PG_BMP);
    std::strcpy(p.extension[PG_JFIF], "JPG");
    std::strcpy(p.matchPattern, "A*.*");
    DecodeQFactorText("120 120 00100", &p.defaultQFactor);
    WriteProfileSettings(p);

    std::string ini = ReadText(home.ProfileFile());
    for (const char *line :
         {"[KIVOView]", "TGA_EXT=TGA1", "CMP_EXT=CMP0", "BMP_EXT=BMP1", "JFIF_EXT=JPG0",
          "JTIF_EXT=JTI0", "MATCHFILES=A*.*", "QFACTOR=120 120 00100"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;

    // A fresh struct, so the values compared below can only come from the file.
    ProfileSettings back;
    ReadProfileSettings(&back);
    EXPECT_EQ(back.typeMask, p.typeMask);
    EXPECT_STREQ(back.extension[PG_JFIF], "JPG");
    EXPECT_STREQ(back.matchPattern, "A*.*");
    EXPECT_EQ(back.defaultQFactor.value, 120);
    EXPECT_EQ(back.defaultQFactor.typeFlags, QF_JTIF);
}

TEST(Profile, ReadsValuesAsFarAsTheBufferGoes) {
    kvtest::ScopedConfigHome home;
    using kivo::win::WriteProfileString;
    ASSERT_TRUE(WriteProfileString("KIVOView", "TGA_EXT", "TARGA1")); // cut to "TARG"
    ASSERT_TRUE(WriteProfileString("KIVOView", "GIF_EXT", "GF"));     // short, unchecked
    ASSERT_TRUE(WriteProfileString("KIVOView", "PCX_EXT", "PCX1"));
    // Sixteen characters, of which the first 13 are kept.
    ASSERT_TRUE(WriteProfileString("KIVOView", "MATCHFILES", "ABCDEFGHIJKLMNOP"));
    // Too short to reach the code at offset 4 or the flags at offset 8, so the code comes back
    // empty.
    ASSERT_TRUE(WriteProfileString("KIVOView", "QFACTOR", "a,b")); // a comma stays text
    ProfileSettings p;
    // Letters without the KIVO flag leave the value as it was, so the 0 expected below is the one
    // set here.
    p.defaultQFactor.value = 0;
    ReadProfileSettings(&p);
    EXPECT_STREQ(p.extension[PG_TGA], "TAR");
    EXPECT_STREQ(p.extension[PG_GIF], "GF");
    EXPECT_STREQ(p.extension[PG_PCX], "PCX");
    // "GF" has no fourth character either, and the groups without a key stay unchecked, which
    // leaves PCX alone in the mask.
    EXPECT_EQ(p.typeMask, 1u << PG_PCX); // "TARG": the fourth character is not "1"
    EXPECT_STREQ(p.matchPattern, "ABCDEFGHIJKLM");
    EXPECT_EQ(p.defaultQFactor.value, 0);
    EXPECT_STREQ(p.defaultQFactor.code, "");
}
