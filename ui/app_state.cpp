/*
 * Holds the single definitions of the globals that the header declares extern.
 */
#include "ui/app_state.h"

namespace kivo::ui {

win::DisplayInfo gDisplay;
ProfileSettings gProfile;
QFactorSetting gCurrentQFactor;
std::string gHelpPath;
bool gUseAveragePalette = false;

} // namespace kivo::ui
