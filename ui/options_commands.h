#pragma once
// The Options menu commands that need only dialogs: Video Data (108), QFactor (109) and
// Profile (128).
namespace kivo::ui {

class MainWindow;

// Makes the three commands available on the main window.
void InstallOptionsCommands(MainWindow &window);

// The Profile command: the default QFactor is edited through the current one; Ok keeps the new
// settings (and renames the group check boxes), Cancel puts everything back and says "Profile
// not changed"; the file list is refilled either way.
void ProfileCommand(MainWindow &window);

} // namespace kivo::ui
