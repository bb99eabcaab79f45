// install: the text-mode installer. Run it from the floppy directory (drive A: or B:).
#include "install/drives.h"
#include "install/installer.h"
#include "install/screen.h"
#include "install/terminal.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

// What install --help prints.
constexpr const char kHelp[] =
    "Usage: install [DRIVE:]\n"
    "The KIVOVIEW installation program. Run it from the floppy directory (drive A: or B:,\n"
    "the directory that holds install, KIVO.EXE and KV.MOE). It asks for the directory to\n"
    "install to (DRIVE:\\KIVOVIEW, C:\\KIVOVIEW without DRIVE:), creates it and unpacks the\n"
    "product into it.\n"
    "\n"
    "Drives are directories: KIVO_DRIVE_A ... KIVO_DRIVE_Z name them; by default A: is the\n"
    "installer's own directory when it holds KIVO.EXE, and C: is $HOME.\n"
    "Keys: Enter accepts the directory, Escape starts the field again, F10 keeps the offer,\n"
    "Ctrl-C leaves.\n"
    "Exit status: 0 when the product was installed, 1 when a step failed.\n";

} // namespace

// Help is handled before the console starts, so it prints as ordinary output. When keyboard input
// ends, GetKey's default handler calls exit, which skips the cleanup below; the atexit handler
// registered by Start then restores the terminal.
int main(int argc, char **argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Must be computed before current_path reuses ec; if the link can't be read, the directory is
    // left empty.
    std::string programDir = ec ? std::string() : self.parent_path().string();
    std::string cwd = std::filesystem::current_path(ec).string();

    kivo::DriveTable drives = kivo::LoadDriveTable(programDir);
    kivo::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
    console.Start();
    kivo::SetConsole(&console);
    int rc = kivo::RunInstaller(argc, argv, drives, cwd);
    // Drawing changes only the shadow screen, so the last output still has to be sent. Doing it
    // after Restore would leave the terminal in the colours of the last cell drawn.
    kivo::ScreenFlush();
    console.Restore();
    // The screen routines keep a bare pointer to this local console, so it is cleared before the
    // object goes.
    kivo::SetConsole(nullptr);
    return rc;
}
