#include "ui/app.h"

#include "ui/app_state.h"
#include "ui/commands.h"
#include "ui/main_window.h"
#include "ui/resources.h"
#include "ui/win/cursors.h"
#include "ui/win/escape_poll.h"
#include "ui/win/message_loop.h"
#include "ui/win/window_class.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

namespace kivo::ui {

std::string HelpFilePath(const std::string &moduleFileName) {
    size_t cut = moduleFileName.find_last_of('/');
    std::string dir = cut == std::string::npos ? std::string() : moduleFileName.substr(0, cut + 1);
    // An installed KV (prefix/bin/KV) keeps its help file in prefix/share/kivoview.
    const std::string installed = dir + "../share/kivoview/KIVOHELP.HLP";
    if (!QFileInfo::exists(QString::fromStdString(dir + "KIVOHELP.HLP")) &&
        QFileInfo::exists(QString::fromStdString(installed)))
        return installed;
    return dir + "KIVOHELP.HLP";
}

MainWindow *StartKv(const std::string &moduleFileName) {
    // 1. The display; the average palette starts off.
    gDisplay = win::ReadDisplayInfo();
    gUseAveragePalette = false;
    // 2. The profile.
    ReadProfileSettings(&gProfile);
    // 3. The pixel format starts as blue, green, red (ReadDisplayInfo sets it).
    // 4. The current QFactor starts as the profile's.
    gCurrentQFactor = gProfile.defaultQFactor;
    // 5. The cursors, and the hooks through which the library shows them and polls Escape.
    win::LoadCursors();
    win::InstallCursorHook();
    win::InstallEscapePoll();
    // 6. The window classes (registered once per process).
    if (!win::FindWindowClass("KivoDemoClass") &&
        !win::RegisterWindowClass({"KivoDemoClass", &DemoMenu(), win::KivoIcon()}))
        return nullptr;
    // The image windows' class; its menu "BitmapMenu" comes with the image window.
    if (!win::FindWindowClass("BitmapClass") &&
        !win::RegisterWindowClass({"BitmapClass", nullptr, QIcon()}))
        return nullptr;
    // 7. The main window and its controls.
    auto *main = new MainWindow(gDisplay);
    if (!main->IsValid()) {
        delete main;
        return nullptr;
    }
    InstallMainCommands(*main);
    main->FillFileList();
    main->show();
    // 8. The help file beside the program.
    gHelpPath = HelpFilePath(moduleFileName);
    // 9. The focus on the file list.
    main->FocusItem(IDC_FILELIST);
    return main;
}

int FinishKv(int quitCode) {
    WriteProfileSettings(gProfile);
    return quitCode;
}

int KvMain(int argc, char **argv) {
    QApplication app(argc, argv);
    MainWindow *main = StartKv(QCoreApplication::applicationFilePath().toStdString());
    if (!main)
        return 0;
    win::MessageFilter filter(
        main, &AccelTableResource(),
        [main](QWidget *focus, win::RingKey key) { return main->FocusRing(focus, key); });
    int code = FinishKv(win::RunMessageLoop());
    // The destroyed main window (and its file table) goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

} // namespace kivo::ui
