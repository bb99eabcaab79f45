#include "ui/options_commands.h"

#include "ui/main_window.h"

namespace kivo::ui {

// Being built: the commands stay grey until their dialogs work.
void InstallOptionsCommands(MainWindow &) {}

void ProfileCommand(MainWindow &) {}

} // namespace kivo::ui
