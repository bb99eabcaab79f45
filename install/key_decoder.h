#pragma once
// Translates the bytes a terminal sends for a key press (plain characters, UTF-8, and the
// escape sequences of xterm, VT220, rxvt and the Linux console) into the PC keyboard's codes:
// the character code, or the negative scan code of an extended key (install/keys.h).
#include <string_view>

namespace kivo {

// One key read from the front of the input.
struct KeyParse {
    int key = 0;    // the key code; 0 for a sequence that stands for no known key
    int length = 0; // bytes used; 0 when the input ends inside a sequence that may go on
};

// Reads the key at the front of the input. With `final` set no more bytes are coming soon, so
// a lone Escape byte is the Escape key and an unfinished sequence is not waited for.
KeyParse ParseKey(std::string_view input, bool final);

} // namespace kivo
