#include "install/installer.h"

#include "install/command_interpreter.h"
#include "install/edit_field.h"
#include "install/keys.h"
#include "install/screen.h"

#include <filesystem>
#include <system_error>

namespace kivo {

namespace {

// Colours of the standard 16-colour text palette the installer uses.
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kLightGrey = 7;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

constexpr int kFieldWidth = 54; // width of the directory field

constexpr const char *kUsage = "Usage:        INSTALL <DRIVE NAME>\n";
constexpr const char *kExample = "Example:      INSTALL C:\n";
constexpr const char *kNoDirectory = "Do not specify a directory name after the drive.\n";

// Exit statuses: installed, or a step failed (the screen says which).
constexpr int kInstalled = 0;
constexpr int kFailed = 1;

// The last line of every way out: the cursor at row 23 over a blank light grey line.
int Finish(int status) {
    GotoXY(23, 0);
    PutCells(75, ' ', kLightGrey, kBlack);
    ScreenFlush();
    return status;
}

// A failed step: its message at the top of the screen in light red, and the error beep.
int Fail(const char *format, const std::string &what) {
    GotoXY(0, 0);
    PutText(1, kLightRed, kBlack, format, what.c_str());
    Beep(BEEP_ERROR_HZ, BEEP_ERROR_TICKS);
    return Finish(kFailed);
}

// True when the process now works in the host directory of the target, which must exist.
bool InTarget(const CommandInterpreter &commands, const std::string &target) {
    std::error_code ec;
    auto dir = commands.HostPath(target);
    return dir && std::filesystem::is_directory(*dir, ec) &&
           std::filesystem::equivalent(*dir, std::filesystem::current_path(ec), ec);
}

void Red(const char *text) {
    PutText(1, kLightRed, kBlack, "%s", text);
}

// The usage text, with the line about directories second or last.
int Usage(const std::string &arg, bool directoryFirst) {
    GotoXY(0, 0);
    Red(INSTALL_NOTICE);
    PutText(1, kLightRed, kBlack, "\nIllegal switch %s\n", arg.c_str());
    if (directoryFirst)
        Red(kNoDirectory);
    Red(kUsage);
    Red(kExample);
    if (!directoryFirst)
        Red(kNoDirectory);
    PutText(1, kWhite, kBlack, "\n\n\n");
    Beep(BEEP_ERROR_HZ, BEEP_ERROR_TICKS);
    return Finish(kFailed);
}

// Character i of a text, 0 past its end (the text buffers of the original are zero-filled).
char CharAt(const std::string &s, size_t i) {
    return i < s.size() ? s[i] : '\0';
}

// The completion text, with the target path in the two example lines.
void Completion(const std::string &target) {
    const char *t = target.c_str();
    PutText(1, kWhite, kBlack, "Install complete\n");
    PutText(1, kWhite, kBlack, "TO ADD KIVOVIEW TO A Windows PROGRAM GROUP\n");
    PutText(1, kWhite, kBlack, "  1) Run Windows\n");
    PutText(1, kWhite, kBlack, "  2) Open the group window that you want to add KIVOVIEW to.\n");
    PutText(1, kWhite, kBlack, "  3) Choose New from the file menu.\n");
    PutText(1, kWhite, kBlack, "     The New Program Object dialog box appears.\n");
    PutText(1, kWhite, kBlack, "  4) Select Program Item and choose OK.\n");
    PutText(1, kWhite, kBlack, "     The program Item Properties dialog box appears.\n");
    PutText(1, kWhite, kBlack,
            "  5) Type a description for KIVOVIEW in the Description text box.\n");
    PutText(1, kWhite, kBlack, "  6) Type the full path and file name for KIVOVIEW.\n");
    PutText(1, kWhite, kBlack, "     For example type %s\\KV.EXE for KIVOVIEW software\n", t);
    PutText(1, kWhite, kBlack, "                 or   %s\\KV255.exe for KIVOVIEW hardware\n", t);
    PutText(1, kWhite, kBlack, "  7) Choose OK\n");
    PutText(1, kWhite, kBlack, "For more information on installing a program in Windows,\n");
    PutText(1, kWhite, kBlack, "please refer to chapter 3 of the Windows Users Guide\n");
}

} // namespace

int RunInstaller(int argc, const char *const *argv, const DriveTable &drives,
                 const std::string &cwd) {
    // 1. Underline cursor, clear screen, the drive started from.
    (void)CursorUnderline();
    ScreenClear();
    GotoXY(0, 0);
    int startDrive = CurrentDriveNumber(drives, cwd);
    CommandInterpreter commands(drives, startDrive, cwd);
    commands.SetOutput([](const std::string &text) { PrintStdout("%s", text.c_str()); });

    // 2. The drive argument.
    std::string target = "C:";
    std::string drive = "C:";
    if (argc >= 2) {
        std::string arg = argv[1];
        target = arg;
        drive = arg;
        if (!drive.empty() && drive[0] >= 'c' && drive[0] <= 'o')
            drive[0] = char(drive[0] - 'a' + 'A');
        if (arg.find(':') == std::string::npos)
            return Usage(arg, false);
        if (arg.find('\\') != std::string::npos)
            return Usage(arg, true);
    }

    // 3. The directory offered.
    std::string directory = drive + "\\KIVOVIEW";

    // 4. The prompt, drawn again after each Escape.
    char field[EDIT_MAX_WIDTH + 1] = {};
    int key;
    do {
        DrawBox(10, 0, 12, 79, kWhite, kBlue, BOX_DOUBLE);
        (void)FillAttr(11, 1, 11, 78, kYellow, kBlue);
        GotoXY(11, 2);
        PutText(0, kYellow, kBlue, "Directory to Install:");
        GotoXY(11, 24);
        directory.copy(field, kFieldWidth);
        field[std::min(directory.size(), size_t(kFieldWidth))] = '\0';
        key = EditField(kFieldWidth, field, 0, 1, 0, 1, 0, EDIT_KIND_TEXT, nullptr);
    } while (key == KEY_ESCAPE);
    // A finishing key takes the edited text; F9 and F10 leave the field's text as it was, and
    // a directory longer than the field stays whole unless it was edited.
    std::string edited = field;
    if (edited != directory.substr(0, kFieldWidth))
        directory = edited;

    // 5. A directory on another drive must name the drive.
    if (CharAt(directory, 0) != CharAt(drive, 0)) {
        if (CharAt(directory, 1) != ':') {
            GotoXY(0, 0);
            PrintStdout("\n\nInvaled drive and directory %s", directory.c_str());
            return Finish(kFailed);
        }
        drive = directory.substr(0, 2);
    }

    // 6. The prompt vanishes.
    (void)FillAttr(10, 0, 12, 79, kBlack, kBlack);
    target = directory;

    // 7. Create the directory and move into it.
    PutText(1, kLightRed, kBlack, "\n\n\n\nInstalling KIVOVIEW to %s\n", target.c_str());
    PutText(1, kLightRed, kBlack, "\nCreating %s\n", target.c_str());
    // Each step is checked: nothing is unpacked anywhere but in the target directory. An
    // existing directory is a target too (MD then reports it, as the system does).
    std::error_code ec;
    bool made = commands.Run("MD " + target) == 0;
    auto hostTarget = commands.HostPath(target);
    if (!made && !(hostTarget && std::filesystem::is_directory(*hostTarget, ec)))
        return Fail("ERROR: cannot create the directory %s", target);
    PutText(1, kLightRed, kBlack, "Moving to %s\n", target.c_str());
    if (commands.Run(drive) != 0)
        return Fail("ERROR: drive %s has no directory", drive);
    if (commands.Run(std::string("CD") + " " + directory) != 0 || !InTarget(commands, target))
        return Fail("ERROR: cannot move to %s", target);

    // 8. Unpack from the floppy.
    if (startDrive == 1 || startDrive == 2) {
        char letter = startDrive == 1 ? 'a' : 'b';
        PutText(1, kLightRed, kBlack, "\nDecompressing KIVOVIEW FILES\n");
        auto extractor = commands.HostPath(std::string(1, letter) + ":kivo.exe");
        if (!extractor || !std::filesystem::is_regular_file(*extractor, ec))
            return Fail("ERROR: canot find KIVO.EXE on drive %s", letter == 'a' ? "A:" : "B:");
        bool copied = startDrive == 1 ? commands.Run("copy a:kivo.exe > null") == 0
                                      : commands.Run("copy b:kivo.exe") == 0;
        if (!copied)
            return Fail("ERROR: cannot copy KIVO.EXE to %s", target);
        bool unpacked = startDrive == 1 ? commands.Run("kivo x a:KV.MOE ") == 0
                                        : commands.Run("kivo x b:KV.MOE") == 0;
        if (!unpacked)
            return Fail("ERROR: KV.MOE could not be unpacked into %s", target);
        ScreenClear();
        GotoXY(8, 0);
        Completion(target);
        // 9.
        return Finish(kInstalled);
    }
    GotoXY(0, 0);
    Beep(BEEP_ERROR_HZ, BEEP_ERROR_TICKS);
    PutText(1, kLightRed, kBlack, "Error: you must run the program from a floppy drive\n");
    return Finish(kFailed);
}

} // namespace kivo
