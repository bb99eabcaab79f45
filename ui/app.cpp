#include "ui/app.h"

#include "ui/app_state.h"
#include "ui/average_palette.h"
#include "ui/commands.h"
#include "ui/image_window.h"
#include "ui/main_window.h"
#include "ui/resources.h"
#include "ui/win/cursors.h"
#include "ui/win/escape_poll.h"
#include "ui/win/menus.h"
#include "ui/win/message_box.h"
#include "ui/win/message_loop.h"
#include "ui/win/window_class.h"

#include <QApplication>
#include <QThread>
#include <QFileInfo>
#include <QTimer>

#include <memory>
#include <vector>

#include "codec/workers.h"
#include "compress/decompress_pipelines.h"
#include "formats/file_info.h"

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
    // The image windows' class with the menu "BitmapMenu".
    if (!win::FindWindowClass("BitmapClass") &&
        !win::RegisterWindowClass({"BitmapClass", &BitmapMenu(), QIcon()}))
        return nullptr;
    // 7. The main window and its controls.
    auto *main = new MainWindow(gDisplay);
    if (!main->IsValid()) {
        delete main;
        return nullptr;
    }
    InstallMainCommands(*main);
    // The average palette follows the set of images while it is on; it needs a palette display.
    main->SetImageDestroyedHook([](MainWindow &) { AveragePaletteAfterClose(); });
    if (gDisplay.bitsPerPixel > 8 && main->GetMenu())
        main->GetMenu()->EnableItem(CMD_AVERAGE_PALETTE, false);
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
    FreeAveragePalette();
    return quitCode;
}

void OpenFilesInImageWindows(const std::vector<std::string> &files) {
    if (files.empty())
        return;
    MainWindow *main = nullptr;
    for (win::Window *w : win::WindowsOfClass("KivoDemoClass"))
        if ((main = dynamic_cast<MainWindow *>(w)))
            break;
    // As Load: a display of fewer than 8 bits per pixel shows no images.
    if (gDisplay.bitsPerPixel < 8) {
        win::ShowMessage(main, "Your video card will not support 256 colors.\nKIVOView requires "
                               "a 256 color driver for\nWindows. Please use a 256 color driver "
                               "with\nyour video card.\n");
        return;
    }
    int x = 0, y = 0; // the cascade position
    for (const std::string &name : files) {
        const std::string path =
            QFileInfo(QString::fromStdString(name)).absoluteFilePath().toStdString();
        ImageFileInfo info;
        int rc = GetImageFileInfo(path.c_str(), &info);
        ImageWindowParams params;
        params.width = int16_t(info.width);
        params.height = int16_t(info.height);
        int w = 0, h = 0;
        ImageWindowFrameSize(info.width, info.height, &w, &h);
        if (rc == 1 && (info.fileType == FILE_KIVO || info.fileType == FILE_JFIF ||
                        info.fileType == FILE_JTIF)) {
            // Compressed files are decompressed to the screen, as Load does.
            if (main)
                main->SetStatus("Decompressing ");
            auto image = std::make_unique<ImageDesc>();
            rc = DecompressToImage(path.c_str(), image.get(), 3);
            if (rc != 1) {
                win::ShowMessage(main, QString::fromStdString("Decompression FAILED!\n" + name));
                continue;
            }
            image->fileType = FILE_TGA;
            size_t cut = path.find_last_of('/');
            image->fileName = path.substr(cut + 1);
            params.path = image->fileName;
            params.mode = IMAGE_MODE_TAKE;
            params.image = std::move(image);
        } else {
            if (main)
                main->SetStatus("Loading ");
            params.path = path;
            params.mode = IMAGE_MODE_READ;
        }
        if (rc != 1 || !CreateImageWindow(&params, x, y, w, h)) {
            const int code = rc != 1 ? rc : params.result;
            win::ShowMessage(main, QString::asprintf("Cannot show %s (RC=%d)", name.c_str(), code));
            continue;
        }
        if (x < gDisplay.screenWidth - 50)
            x += 20;
        if (y < gDisplay.screenHeight - 50)
            y += 20;
    }
    AveragePaletteAfterLoad();
    if (main)
        main->SetStatus("");
}

int KvMain(int argc, char **argv) {
    QApplication app(argc, argv);
    // Commands run one at a time on this thread, so each picture may use every processor: the
    // codec's helper threads make opening, compressing and decompressing a large picture
    // faster, with the same bytes as on one thread.
    codec::SetCodecThreads(QThread::idealThreadCount());
    MainWindow *main = StartKv(QCoreApplication::applicationFilePath().toStdString());
    if (!main)
        return 0;
    win::MessageFilter filter(
        main, &AccelTableResource(),
        [main](QWidget *focus, win::RingKey key) { return main->FocusRing(focus, key); });
    // Files named on the command line open in image windows once the loop runs.
    std::vector<std::string> files;
    for (const QString &a : app.arguments().mid(1))
        files.push_back(a.toStdString());
    QTimer::singleShot(0, main, [files] { OpenFilesInImageWindows(files); });
    int code = FinishKv(win::RunMessageLoop());
    // The destroyed main window (and its file table) goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

} // namespace kivo::ui
