#pragma once
// The state KV keeps for its lifetime: the display description, the profile settings, the
// current QFactor, the help file path and the use-average-palette flag.
#include "ui/profile.h"
#include "ui/win/display.h"

#include <string>

namespace kivo::ui {

extern win::DisplayInfo gDisplay;      // the display, read at start (Video Data may change it)
extern ProfileSettings gProfile;       // the profile settings
extern QFactorSetting gCurrentQFactor; // the QFactor every compression uses
extern std::string gHelpPath;          // the help file beside the program
extern bool gUseAveragePalette;        // the "Use average palette" command is on

} // namespace kivo::ui
