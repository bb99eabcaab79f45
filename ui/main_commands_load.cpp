// Load, decompression to the screen, and the loading of dropped files: each picture in an
// image window of its own.
#include "ui/main_commands.h"

#include "ui/app_state.h"
#include "ui/average_palette.h"
#include "ui/file_dialogs.h"
#include "ui/image_window.h"
#include "ui/main_window.h"
#include "ui/win/message_box.h"
#include "ui/win/window.h"

#include "compress/compress.h"
#include "formats/file_info.h"
#include "host/hooks.h"
#include "image/return_codes.h"

#include <memory>

namespace kivo::ui {

using namespace win;

namespace {

// The text Load shows on a display of fewer than 8 bits per pixel.
const char NEEDS_256_COLOURS[] =
    "Your video card will not support 256 colors.\nKIVOView requires a 256 color driver for\n"
    "Windows. Please use a 256 color driver with\nyour video card.\n";

// Step of the cascade of new image windows, and the margin it keeps from the screen's edges.
constexpr int CASCADE_STEP = 20;
constexpr int CASCADE_MARGIN = 50;

// Decompresses a file for the screen into a new image block; null (and the block freed)
// when that fails.
std::unique_ptr<ImageDesc> DecompressForScreen(const std::string &path) {
    auto image = std::make_unique<ImageDesc>();
    if (DecompressToImage(path.c_str(), image.get(), 3) != IMG_OK) {
        ImageFree(image.get());
        return nullptr;
    }
    return image;
}

// One file of Load into an image window at the cascade position; false when it was skipped.
bool LoadOne(MainWindow &window, const SelectedFile &f, QPoint at) {
    ImageFileInfo info;
    if (GetImageFileInfo(f.path.c_str(), &info) != IMG_OK)
        return false;
    ImageWindowParams params;
    switch (info.fileType) {
    case FT_PCX:
    case FT_GIF:
    case FT_TIF:
    case FT_TGA:
    case FT_BMP: {
        FileStatus status(window, "Loading ", f.name);
        params.path = f.path;
        params.mode = IMAGE_MODE_READ;
        params.width = int16_t(info.width);
        params.height = int16_t(info.height);
        int w, h;
        ImageWindowFrameSize(info.width, info.height, &w, &h);
        CreateImageWindow(&params, at.x(), at.y(), w, h); // a window that fails closes itself
        window.FileList()->ClearSelection();
        return true;
    }
    case FT_KIVO:
    case FT_JFIF:
    case FT_JTIF: {
        FileStatus status(window, "Decompressing ", f.name);
        std::unique_ptr<ImageDesc> image = DecompressForScreen(f.path);
        if (!image) {
            ShowMessage(&window, "Decompression FAILED!");
            return false;
        }
        image->fileType = FILE_TGA;
        image->fileName = f.name;
        params.path = f.name;
        params.mode = IMAGE_MODE_TAKE;
        params.width = int16_t(image->width);
        params.height = int16_t(image->height);
        int w, h;
        ImageWindowFrameSize(image->width, image->height, &w, &h);
        params.image = std::move(image);
        CreateImageWindow(&params, at.x(), at.y(), w, h);
        return true;
    }
    default:
        return false;
    }
}

void LoadSelected(MainWindow &window, const std::vector<SelectedFile> &files) {
    LoadFiles(window, files);
}

} // namespace

void LoadFiles(MainWindow &window, const std::vector<SelectedFile> &files) {
    if (gDisplay.bitsPerPixel < 8) {
        ShowMessage(&window, NEEDS_256_COLOURS);
        return;
    }
    QPoint at(0, 0);
    for (const SelectedFile &f : files) {
        host::ScopedCursor busy(host::CURSOR_BUSY);
        if (!LoadOne(window, f, at))
            continue;
        if (at.x() < gDisplay.screenWidth - CASCADE_MARGIN)
            at.rx() += CASCADE_STEP;
        if (at.y() < gDisplay.screenHeight - CASCADE_MARGIN)
            at.ry() += CASCADE_STEP;
    }
    // With the average palette in use it is made anew and every image window shown through
    // it; then each image window takes the focus and repaints.
    AveragePaletteAfterLoad();
    window.SetStatus("");
    window.FileList()->ClearSelection();
}

void DecompressToScreen(MainWindow &window, const SelectedFile &file) {
    std::unique_ptr<ImageDesc> image = DecompressForScreen(file.path);
    if (!image) {
        ShowMessage(&window, "Decompression FAILED!");
        return;
    }
    ImageWindowParams params;
    params.path = " Decompress";
    params.mode = IMAGE_MODE_TAKE;
    params.width = int16_t(image->width);
    params.height = int16_t(image->height);
    const int w = image->width, h = image->height;
    params.image = std::move(image);
    CreateImageWindow(&params, 0, 0, w, h);
}

void LoadCommand(MainWindow &window) {
    RunFileCommand(window, LoadSelected);
}

} // namespace kivo::ui
