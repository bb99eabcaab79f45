#pragma once
// KV's start-up, message loop and shutdown.
#include <string>
#include <vector>

namespace kivo::ui {

class MainWindow;

// The help file beside the program: the module's path cut after its last "/", then
// "KIVOHELP.HLP".
std::string HelpFilePath(const std::string &moduleFileName);

// Start-up in order: the display, the profile, the current QFactor, the cursors, the main
// window with its controls (shown), the help path, the focus on the file list. Null when the
// main window or its file table cannot be made. The QApplication must exist.
MainWindow *StartKv(const std::string &moduleFileName);

// Opens the files in image windows as Load does (cascaded from the top left, compressed files
// decompressed), names relative to the current directory; a file that cannot be shown gets a
// message naming it. Then the average palette is brought up to date.
void OpenFilesInImageWindows(const std::vector<std::string> &files);

// After the message loop: writes the profile and returns the quit code.
int FinishKv(int quitCode);

// The program: start-up, the message loop, shutdown. Returns the exit code (0 when start-up
// fails).
int KvMain(int argc, char **argv);

} // namespace kivo::ui
