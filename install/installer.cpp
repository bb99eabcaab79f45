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

// The last line of every way out: the cursor at row 23 over a blank light grey line.
int Finish() {
    GotoXY(23, 0);
    PutCells(75, ' ', kLightGrey, kBlack);
    ScreenFlush();
    return 0;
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
    return Finish();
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
            return Finish();
        }
        drive = directory.substr(0, 2);
    }

    // 6. The prompt vanishes.
    (void)FillAttr(10, 0, 12, 79, kBlack, kBlack);
    target = directory;

    // 7. Create the directory and move into it.
    PutText(1, kLightRed, kBlack, "\n\n\n\nInstalling KIVOVIEW to %s\n", target.c_str());
    PutText(1, kLightRed, kBlack, "\nCreating %s\n", target.c_str());
    (void)commands.Run("MD " + target);
    PutText(1, kLightRed, kBlack, "Moving to %s\n", target.c_str());
    (void)commands.Run(drive);
    (void)commands.Run(std::string("CD") + " " + directory);

    // 8. Unpack from the floppy.
    if (startDrive == 1 || startDrive == 2) {
        char letter = startDrive == 1 ? 'a' : 'b';
        PutText(1, kLightRed, kBlack, "\nDecompressing KIVOVIEW FILES\n");
        std::error_code ec;
        auto extractor = commands.HostPath(std::string(1, letter) + ":kivo.exe");
        if (extractor && std::filesystem::is_regular_file(*extractor, ec)) {
            if (startDrive == 1) {
                (void)commands.Run("copy a:kivo.exe > null");
                (void)commands.Run("kivo x a:KV.MOE ");
            } else {
                (void)commands.Run("copy b:kivo.exe");
                (void)commands.Run("kivo x b:KV.MOE");
            }
            ScreenClear();
            GotoXY(8, 0);
            Completion(target);
        } else {
            GotoXY(0, 0);
            PutText(1, kLightRed, kBlack,
                    "ERROR: canot find KIVO.EXE on drive %c:", letter == 'a' ? 'A' : 'B');
            Beep(BEEP_ERROR_HZ, BEEP_ERROR_TICKS);
        }
    } else {
        GotoXY(0, 0);
        Beep(BEEP_ERROR_HZ, BEEP_ERROR_TICKS);
        PutText(1, kLightRed, kBlack, "Error: you must run the program from a floppy drive\n");
    }
    // 9.
    return Finish();
}

} // namespace kivo
