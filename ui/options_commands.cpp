/*
 * Runs dialogs from the Options menu and afterwards gives the focus back to the file list. The
 * QFactor command edits the global current setting directly, while the Profile command borrows
 * that same global to edit the default QFactor and so has to save it first. InstallOptionsCommands
 * ties the handlers to their command ids.
 */
#include "ui/options_commands.h"

#include "ui/app_state.h"
#include "ui/main_window.h"
#include "ui/qfactor_dialog.h"
#include "ui/resources.h"
#include "ui/settings_dialogs.h"
#include "ui/win/message_box.h"

#include <array>

namespace kivo::ui {

namespace {

// The main window's check box of each group, in ProfileGroup order.
constexpr std::array<int, PG_COUNT> GROUP_CHECKBOXES{IDC_TGA, IDC_CMP, IDC_TIF,  IDC_GIF,
                                                     IDC_PCX, IDC_BMP, IDC_JFIF, IDC_JTIF};

void VideoDataCommand(MainWindow &window) {
    VideoDlg(&window);
    window.FocusItem(IDC_FILELIST);
}

void QFactorCommand(MainWindow &window) {
    QFactorDlg(&window, &gCurrentQFactor);
    window.FocusItem(IDC_FILELIST);
}

} // namespace

void ProfileCommand(MainWindow &window) {
    // The dialog edits the default QFactor through the current one.
    const ProfileSettings savedProfile = gProfile;
    // Must be copied before the next line overwrites the global. Only the cancel path puts it
    // back, so after Ok the current QFactor equals the new default.
    const QFactorSetting savedQFactor = gCurrentQFactor;
    gCurrentQFactor = gProfile.defaultQFactor;
    if (ProfileDlg(&window)) {
        for (int g = 0; g < PG_COUNT; g++)
            window.SetItemText(GROUP_CHECKBOXES[size_t(g)], gProfile.extension[g]);
        gProfile.defaultQFactor = gCurrentQFactor;
    } else {
        gCurrentQFactor = savedQFactor;
        gProfile = savedProfile;
        win::ShowMessage(&window, "Profile not changed");
    }
    window.FillFileList();
    window.FocusItem(IDC_FILELIST);
}

void InstallOptionsCommands(MainWindow &window) {
    window.SetCommand(CMD_VIDEO, VideoDataCommand);
    window.SetCommand(CMD_QFACTOR, QFactorCommand);
    window.SetCommand(CMD_PROFILE, ProfileCommand);
}

} // namespace kivo::ui
