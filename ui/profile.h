#pragma once
// The viewer's settings kept in the profile section "KIVOView": the extension of each file
// group with its check box state, the match pattern and the default QFactor.
#include <cstdint>
#include <string>

namespace kivo::ui {

// A QFactor choice: a numeric QFactor or a named KIVO preset, and the compressed type it is for.
struct QFactorSetting {
    int16_t value = 0;           // 1..255 numeric; -1..-9 a KIVO preset (-1 "PQ1" .. -9 "MC")
    char code[4] = {0, 0, 0, 0}; // display text of the value, zero-terminated
    int16_t sliderPosition = 0;  // position of the QFactor scroll bar
    uint16_t typeFlags = 0;      // 1 KIVO, 2 JFIF, 4 JTIF, 8 K_JFIF, 16 K_JTIF (one bit set)
    int16_t confirmed = 0;       // 1 when the QFactor dialog ended with Set, 0 when cancelled
};

// Type flags of QFactorSetting::typeFlags.
inline constexpr uint16_t QF_KIVO = 1;    // KIVO file
inline constexpr uint16_t QF_JFIF = 2;    // JFIF file
inline constexpr uint16_t QF_JTIF = 4;    // JTIF file
inline constexpr uint16_t QF_K_JFIF = 8;  // K_JFIF file
inline constexpr uint16_t QF_K_JTIF = 16; // K_JTIF file

// The file type groups of the main window, in the order of the profile's extension keys and of
// the bits of ProfileSettings::typeMask.
enum ProfileGroup {
    PG_TGA = 0,  // type mask bit 0
    PG_CMP = 1,  // bit 1
    PG_TIF = 2,  // bit 2
    PG_GIF = 3,  // bit 3
    PG_PCX = 4,  // bit 4
    PG_BMP = 5,  // bit 5
    PG_JFIF = 6, // bit 6
    PG_JTIF = 7, // bit 7
    PG_COUNT = 8 // number of groups
};

// The profile settings, read at start and written at exit.
struct ProfileSettings {
    char extension[PG_COUNT][4] = {}; // 3 letters and a zero per group, in ProfileGroup order
    QFactorSetting defaultQFactor;    // the QFactor stored in the profile
    uint16_t typeMask = 0;            // bit g set when the check box of group g is checked
    char matchPattern[14] = {};       // the "Match Files:" text, at most 13 characters
};

// The profile section of every key.
inline constexpr const char *PROFILE_SECTION = "KIVOView";
// The extension keys, in ProfileGroup order.
extern const char *const PROFILE_EXT_KEYS[PG_COUNT];
// The built-in QFACTOR text used when the key is missing.
inline constexpr const char *QFACTOR_DEFAULT_TEXT = "-2   PQ 10000";

// The letters of the nine KIVO presets: index 0 is value -1, index 8 is value -9.
extern const char *const QFACTOR_PRESET_CODES[9];

// Decodes a QFACTOR profile text (read into a 30-character buffer) into q. The value is left
// as it was when the text starts with a non-digit and the KIVO flag is clear.
void DecodeQFactorText(const std::string &text, QFactorSetting *q);
// The 13-character QFACTOR profile text of q.
std::string EncodeQFactorText(const QFactorSetting &q);

// Reads every key of the section through the profile service. Cannot fail.
void ReadProfileSettings(ProfileSettings *p);
// Writes every key of the section.
void WriteProfileSettings(const ProfileSettings &p);

} // namespace kivo::ui
