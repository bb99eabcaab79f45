#pragma once
// Code page 437, the PC's text-mode character set, shown on a Unicode terminal: each of its 256
// codes maps to the Unicode character that looks the same (box drawing, shades, symbols).
#include <cstdint>
#include <string>

namespace kivo {

// The Unicode code point shown for a code page 437 character (0 shows as a blank).
char32_t Cp437ToUnicode(uint8_t ch);

// The code page 437 character for a Unicode code point, or -1 when the code page has none.
int UnicodeToCp437(char32_t cp);

// Appends the UTF-8 form of a code point to out.
void AppendUtf8(std::string &out, char32_t cp);

} // namespace kivo
