#pragma once
// The main window's commands that work on the selected files, the dialogs and the average
// palette: each is made available on the main window here as it is built.
namespace kivo::ui {

class MainWindow;

// Makes every built command available on the main window.
void InstallMainCommands(MainWindow &window);

} // namespace kivo::ui
