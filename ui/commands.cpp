/*
 * Gives the window one free function for each command id and a hook for destroyed image windows,
 * then leaves the settings commands to InstallOptionsCommands, all in a single call.
 */
#include "ui/commands.h"

#include "ui/average_palette.h"
#include "ui/capture_command.h"
#include "ui/main_commands.h"
#include "ui/main_window.h"
#include "ui/options_commands.h"
#include "ui/resources.h"

namespace kivo::ui {

void InstallMainCommands(MainWindow &window) {
    window.SetCommand(CMD_LOAD, LoadCommand);
    window.SetCommand(CMD_CONVERT, ConvertCommand);
    window.SetCommand(CMD_COMPRESS, CompressCommand);
    window.SetCommand(CMD_DECOMPRESS, DecompressCommand);
    window.SetCommand(CMD_INFORMATION, InformationCommand);
    window.SetCommand(CMD_RENAME, RenameCommand);
    window.SetCommand(CMD_COPY, CopyCommand);
    window.SetCommand(CMD_DELETE, DeleteCommand);
    window.SetCommand(CMD_CAPTURE, CaptureCommand);
    window.SetCommand(CMD_AVERAGE_PALETTE, UseAveragePaletteCommand);
    // The lambda drops the window argument because AveragePaletteAfterClose takes none: it works
    // on the image windows that remain.
    window.SetImageDestroyedHook([](MainWindow &) { AveragePaletteAfterClose(); });
    // Video Data, QFactor and Profile.
    InstallOptionsCommands(window);
}

} // namespace kivo::ui
