#pragma once
// The desktop profile: one string per section and key in the INI file
// $XDG_CONFIG_HOME/KIVOView/kv.ini (~/.config/KIVOView/kv.ini when the variable is unset).
#include <string>

namespace kivo::win {

// The path of the profile file, from the environment at the time of the call.
std::string ProfilePath();

// The value of key in section, or def when the key is missing; at most bufferSize - 1
// characters, as a read into a buffer of bufferSize characters with its terminator.
std::string GetProfileString(const std::string &section, const std::string &key,
                             const std::string &def, int bufferSize);

// Stores the value of key in section (creating the file and its folder); true on success.
bool WriteProfileString(const std::string &section, const std::string &key,
                        const std::string &value);

} // namespace kivo::win
