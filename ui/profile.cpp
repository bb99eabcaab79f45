#include "ui/profile.h"

#include "ui/win/profile_store.h"

#include <cstdio>
#include <cstring>

namespace kivo::ui {

const char *const PROFILE_EXT_KEYS[PG_COUNT] = {"TGA_EXT", "CMP_EXT", "TIF_EXT",  "GIF_EXT",
                                                "PCX_EXT", "BMP_EXT", "JFIF_EXT", "JTIF_EXT"};

const char *const QFACTOR_PRESET_CODES[9] = {"PQ1", "PQ2", "QFS", "QMS", "QS",
                                             "SQS", "SQT", "MCQ", "MC"};

namespace {

// Character k of a text read into a zero-filled buffer: zero beyond the text's end.
char At(const std::string &s, size_t k) {
    return k < s.size() ? s[k] : '\0';
}

// The preset value whose letters start s: each code is compared over its own length, so the
// two-letter codes "QS" and "MC" do not look at the third character. -9 when none fits.
int16_t PresetValue(const std::string &s) {
    for (int i = 0; i < 9; i++) {
        const char *code = QFACTOR_PRESET_CODES[i];
        size_t n = std::strlen(code);
        bool same = true;
        for (size_t k = 0; k < n; k++)
            same = same && At(s, k) == code[k];
        if (same)
            return int16_t(-(i + 1));
    }
    return -9;
}

} // namespace

void DecodeQFactorText(const std::string &text, QFactorSetting *q) {
    std::string s = text.substr(0, 29); // the 30-character read buffer with its terminator
    q->code[0] = At(s, 4);
    q->code[1] = At(s, 5);
    q->code[2] = At(s, 6);
    q->code[3] = '\0';
    static const uint16_t flags[5] = {QF_KIVO, QF_JFIF, QF_JTIF, QF_K_JFIF, QF_K_JTIF};
    q->typeFlags = 0;
    for (int k = 0; k < 5; k++)
        if (At(s, 8 + k) == '1')
            q->typeFlags |= flags[k];
    char c0 = At(s, 0);
    if (c0 >= '0' && c0 <= '9') {
        // On the raw character codes: blanks or a short text give odd values ("2  " is 24).
        q->value = int16_t(100 * (c0 - '0') + 10 * (At(s, 1) - '0') + (At(s, 2) - '0'));
    } else if (q->typeFlags & QF_KIVO) {
        q->value = PresetValue(s);
    }
}

std::string EncodeQFactorText(const QFactorSetting &q) {
    std::string s(13, ' ');
    if (q.value >= -9 && q.value <= -1) {
        const char *code = QFACTOR_PRESET_CODES[-q.value - 1];
        for (size_t k = 0; code[k]; k++)
            s[k] = code[k];
    } else {
        // 1..255 as the dialogs make them; other values (never produced) are clamped into
        // 0..999 so that the text still reads back as three digits.
        int v = q.value < 0 ? 0 : q.value > 999 ? 999 : q.value;
        s[0] = char('0' + v / 100);
        s[1] = char('0' + v / 10 % 10);
        s[2] = char('0' + v % 10);
    }
    for (int k = 0; k < 3; k++)
        s[4 + k] = q.code[k] ? q.code[k] : ' ';
    static const uint16_t flags[5] = {QF_KIVO, QF_JFIF, QF_JTIF, QF_K_JFIF, QF_K_JTIF};
    for (int k = 0; k < 5; k++)
        s[8 + k] = (q.typeFlags & flags[k]) ? '1' : '0';
    return s;
}

void ReadProfileSettings(ProfileSettings *p) {
    p->typeMask = 0;
    for (int g = 0; g < PG_COUNT; g++) {
        std::string v =
            win::GetProfileString(PROFILE_SECTION, PROFILE_EXT_KEYS[g], PROFILE_EXT_KEYS[g], 5);
        for (int k = 0; k < 3; k++)
            p->extension[g][k] = At(v, size_t(k));
        p->extension[g][3] = '\0';
        if (At(v, 3) == '1')
            p->typeMask |= uint16_t(1u << g);
    }
    std::string m = win::GetProfileString(PROFILE_SECTION, "MATCHFILES", "*.*", 14);
    std::memset(p->matchPattern, 0, sizeof p->matchPattern);
    std::memcpy(p->matchPattern, m.data(), m.size());
    DecodeQFactorText(win::GetProfileString(PROFILE_SECTION, "QFACTOR", QFACTOR_DEFAULT_TEXT, 30),
                      &p->defaultQFactor);
}

void WriteProfileSettings(const ProfileSettings &p) {
    for (int g = 0; g < PG_COUNT; g++) {
        std::string v(p.extension[g], strnlen(p.extension[g], 3));
        v += (p.typeMask & (1u << g)) ? "1" : "0";
        win::WriteProfileString(PROFILE_SECTION, PROFILE_EXT_KEYS[g], v);
    }
    win::WriteProfileString(PROFILE_SECTION, "MATCHFILES",
                            std::string(p.matchPattern, strnlen(p.matchPattern, 13)));
    win::WriteProfileString(PROFILE_SECTION, "QFACTOR", EncodeQFactorText(p.defaultQFactor));
}

} // namespace kivo::ui
