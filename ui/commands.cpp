#include "ui/commands.h"

#include "ui/main_window.h"
#include "ui/options_commands.h"

namespace kivo::ui {

void InstallMainCommands(MainWindow &window) {
    InstallOptionsCommands(window);
    // Load, Convert, Compress, Decompress, Information, Rename, Copy, Delete, Video Data,
    // QFactor, Capture Window, Profile and Use average palette are not built yet: their menu
    // items stay grey.
}

} // namespace kivo::ui
