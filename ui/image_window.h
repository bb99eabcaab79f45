#pragma once
// The image window (class "BitmapClass", procedure BITMAPWNDPROC, menu "BitmapMenu"): one
// loaded or decompressed image in a top-level window of its own. It reads the file itself when
// created (or takes an image handed to it), replaces a deep image by its reduced 256-colour
// display copy on palette displays, stretches the picture to its client area when painting,
// keeps the image's display palette and runs the image commands of its menu.
#include "image/image_desc.h"
#include "ui/win/window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>

namespace kivo::ui {

// Creation modes of ImageWindowParams::mode.
enum : int16_t {
    IMAGE_MODE_READ = 3,  // read the file at `path` with the reader of its type
    IMAGE_MODE_TAKE = 17, // take the image in `image` (a decompressed picture)
};

// The creation parameter of an image window, filled by Load, Decompress and KV FILE...
struct ImageWindowParams {
    std::string path; // mode 3: the file to read; mode 17: the name the window is titled by
    int16_t mode = IMAGE_MODE_READ; // IMAGE_MODE_READ or IMAGE_MODE_TAKE (others give -9)
    int16_t width = 0;              // the image's width (informative)
    int16_t height = 0;             // the image's height (informative)
    int16_t result = 0;             // filled by the window: 1, a reader's code, or -9
    // Mode 17: the image block, its storage made (for example by DecompressToImage). The window
    // takes it over (the pointer is empty afterwards) and frees its storage and the block when
    // it is destroyed, or at once when it cannot open.
    std::unique_ptr<ImageDesc> image;
};

// Creates an image window: title "Bitmap" until the image is read, then the file name; outer
// size width x height at (x, y) on the screen, made smaller (keeping the picture's proportions)
// when it would not fit the available screen area. The window is counted on the main window
// (MainWindow::ImageWindowCreated) and remembered as the most recent image window; it posts
// KV_IMAGE_DESTROYED to the main window when it is destroyed, also when it closes itself at
// once. Returns the shown window, or null when it could not open (params->result then holds
// the reader's code or -9, and nothing is shown).
class ImageWindow;
ImageWindow *CreateImageWindow(ImageWindowParams *params, int x, int y, int width, int height);

// Gives the window the outer size width x height where it stands (made smaller, keeping the
// proportions, when it would not fit the available screen area).
void ResizeImageWindow(ImageWindow &window, int width, int height);

// The image window created last that still exists, or null.
ImageWindow *MostRecentImageWindow();

// The outer window size for a picture of width x height: the picture plus twice the frame
// width across and twice the frame width plus twice the caption height down (the size Load
// asks for).
void ImageWindowFrameSize(int32_t imageWidth, int32_t imageHeight, int *width, int *height);

class ImageWindow : public win::Window {
public:
    ImageWindow();
    ~ImageWindow() override;

    // BITMAPWNDPROC.
    win::LRESULT WndProc(unsigned msg, win::WPARAM wp, win::LPARAM lp) override;

    // The window's image (null once the window has failed to open).
    ImageDesc *Image() const { return image_.get(); }
    // The palette object the image is shown through now: the shared average palette with
    // IMG_SYSPALETTE, else the image's own (0 when there is none).
    uintptr_t ShownPalette() const;
    // Copies the colours of the palette object back into the image palette: entries below
    // colorCount from the object, the rest black.
    void RestoreColors();
    // Realises the palette in the background and, on a palette display, writes the palette
    // area's index words (0..255, or the nearest average-palette entries with IMG_SYSPALETTE).
    void Realize();
    // The two captions the last paint drew with "Show size" on (empty when off).
    const std::vector<QString> &SizeCaptions() const { return sizeCaptions_; }
    // The palette editor open for this window, or null.
    QWidget *PaletteEditor() const;
    // Keeps a copy of the palette object's entries (restored when the editor is cancelled)
    // and remembers the editor until it reports its end.
    void AttachPaletteEditor(QWidget *editor);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    friend ImageWindow *CreateImageWindow(ImageWindowParams *, int, int, int, int);
    struct State;
    int OnCreate(ImageWindowParams *params);
    void OnDestroy();
    void OnSize(int width, int height);
    void OnPaint(const QRect &area);
    void OnCommand(int id);
    void OnPaletteEditorClosed(QWidget *editor, bool ok);

    std::unique_ptr<ImageDesc> image_;  // the image block (the first window word)
    std::unique_ptr<State> state_;      // the painted frame, the editor and its saved palette
    std::vector<QString> sizeCaptions_; // "File: ..." and "Screen: ..." as last drawn
};

} // namespace kivo::ui
