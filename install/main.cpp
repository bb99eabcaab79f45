// install: the text-mode installer. Run it from the floppy directory (drive A: or B:).
#include "install/drives.h"
#include "install/installer.h"
#include "install/screen.h"
#include "install/terminal.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

int main(int argc, char **argv) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string programDir = ec ? std::string() : self.parent_path().string();
    std::string cwd = std::filesystem::current_path(ec).string();

    kivo::DriveTable drives = kivo::LoadDriveTable(programDir);
    kivo::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
    console.Start();
    kivo::SetConsole(&console);
    int rc = kivo::RunInstaller(argc, argv, drives, cwd);
    kivo::ScreenFlush();
    console.Restore();
    kivo::SetConsole(nullptr);
    return rc;
}
