#include "ui/image_window.h"

#include "ui/app_state.h"
#include "ui/average_palette.h"
#include "ui/image_commands.h"
#include "ui/image_paint.h"
#include "ui/main_window.h"
#include "ui/palette_editor.h"
#include "ui/resources.h"
#include "ui/win/help_viewer.h"
#include "ui/win/keys.h"
#include "ui/win/menus.h"
#include "ui/win/palette.h"
#include "ui/win/window_class.h"

#include "formats/file_info.h"
#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/tiff.h"
#include "host/hooks.h"
#include "host/palette_hooks.h"
#include "process/color_map.h"
#include "process/display_copy.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace kivo::ui {

namespace {

// The image window created last.
QPointer<ImageWindow> gMostRecent;

// The first 512 bytes of the palette area as 256 index words (the colour table of a bitmap in
// palette-index form).
void WriteIndexWords(ImageDesc *d, const uint16_t words[256]) {
    std::memcpy(static_cast<void *>(d->palette), words, 512);
}
void ReadIndexWords(const ImageDesc *d, uint16_t words[256]) {
    std::memcpy(words, d->palette, 512);
}

// The main window, when there is one.
win::Window *MainWindowOf() {
    std::vector<win::Window *> main = win::WindowsOfClass("KivoDemoClass");
    return main.empty() ? nullptr : main.front();
}

// The library's palette animation (brightness of a palette image) goes to the emulated display.
void AnimateHook(uintptr_t palette, int first, int count, const uint8_t *rgb) {
    std::vector<win::PaletteEntryRgb> e(size_t(std::max(count, 0)));
    std::vector<win::PaletteEntryRgb> old(e.size());
    win::GetPaletteEntries(palette, first, count, old.data());
    for (size_t i = 0; i < e.size(); i++)
        e[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], old[i].flags};
    win::AnimatePalette(palette, first, count, e.data());
}

// The available screen area (the primary screen less panels), or the display's size.
QRect AvailableArea() {
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRect(0, 0, gDisplay.screenWidth, gDisplay.screenHeight);
}

// The client size for an outer window size of the windowing system of the Windows 3.0 kind,
// which holds the frame on both sides and the caption and the menu bar. A window that would not
// fit the available screen area from its top left corner `at` on becomes the largest of its own
// proportions that does.
QSize FittedClientSize(int width, int height, QPoint at) {
    const QRect area = AvailableArea();
    const QRect room(QPoint(std::clamp(at.x(), area.left(), area.right()),
                            std::clamp(at.y(), area.top(), area.bottom())),
                     area.bottomRight());
    int w = std::max(width - 2 * gDisplay.frameWidth, 1);
    int h = std::max(height - 2 * gDisplay.frameWidth - 2 * gDisplay.captionHeight, 1);
    const int maxW = std::max(room.width() - 2 * gDisplay.frameWidth, 16);
    const int maxH =
        std::max(room.height() - 2 * gDisplay.frameWidth - 2 * gDisplay.captionHeight, 16);
    if (w > maxW || h > maxH) {
        double s = std::min(double(maxW) / w, double(maxH) / h);
        w = std::max(int(w * s), 1);
        h = std::max(int(h * s), 1);
    }
    return QSize(w, h);
}

// Gives the window a client area of that size: the widget holds the menu bar above it, whose
// height is known for certain only once the layout has run, so a shown window is corrected.
void SetClientSize(win::Window &window, QSize client) {
    QWidget *bar = window.layout() ? window.layout()->menuBar() : nullptr;
    const int menu = bar ? bar->sizeHint().height() : 0;
    window.resize(client.width(), client.height() + menu);
    if (!window.isVisible())
        return;
    window.layout()->activate();
    const QSize got = window.Client()->size();
    if (got != client)
        window.resize(window.size() + (client - got));
}

// Routes the image-window accelerators typed in an image window to that window; every other
// key goes on to the main window's accelerators. Installed again with every new image window
// so that it sees keys before the message loop's filter does.
class ImageKeyFilter : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType() ||
            QApplication::activeModalWidget())
            return false;
        auto *w = dynamic_cast<ImageWindow *>(win::WindowOf(static_cast<QWidget *>(watched)));
        if (!w || w->IsDestroyed())
            return false;
        int c = win::CharCode(static_cast<QKeyEvent *>(e));
        if (c <= 0)
            return false;
        // While a palette editor is open the menus are grey: no image command runs then.
        for (win::Window *other : win::WindowsOfClass("BitmapClass"))
            if (auto *iw = dynamic_cast<ImageWindow *>(other); iw && iw->PaletteEditor())
                for (const win::AccelEntry &a : BitmapAccelerators().entries)
                    if (a.charCode == c)
                        return true;
        return win::TranslateAccelerator(w, BitmapAccelerators(), c);
    }
};

void InstallImageKeyFilter() {
    static ImageKeyFilter filter;
    qApp->removeEventFilter(&filter);
    qApp->installEventFilter(&filter);
}

} // namespace

void ResizeImageWindow(ImageWindow &window, int width, int height) {
    SetClientSize(window, FittedClientSize(width, height, window.pos()));
}

struct ImageWindow::State {
    QImage frame;                                   // the picture as painted, W x H
    QPointer<QWidget> editor;                       // the palette editor while it is open
    std::vector<win::PaletteEntryRgb> savedPalette; // the colours before the editor opened
};

ImageWindow *MostRecentImageWindow() {
    return gMostRecent && !gMostRecent->IsDestroyed() ? gMostRecent.data() : nullptr;
}

void ImageWindowFrameSize(int32_t imageWidth, int32_t imageHeight, int *width, int *height) {
    *width = imageWidth + 2 * gDisplay.frameWidth;
    *height = imageHeight + 2 * gDisplay.frameWidth + 2 * gDisplay.captionHeight;
}

ImageWindow::ImageWindow() : win::Window("BitmapClass", "Bitmap"), state_(new State) {
    Client()->installEventFilter(this);
    Client()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    host::SetPaletteAnimateHook(AnimateHook);
}

ImageWindow::~ImageWindow() {
    // A window deleted without WM_DESTROY (program end) still frees its image.
    if (!IsDestroyed())
        OnDestroy();
}

ImageWindow *CreateImageWindow(ImageWindowParams *params, int x, int y, int width, int height) {
    if (!win::FindWindowClass("BitmapClass"))
        win::RegisterWindowClass({"BitmapClass", &BitmapMenu(), QIcon()});
    InstallImageKeyFilter();
    auto *w = new ImageWindow();
    QRect area = AvailableArea();
    const QSize client = FittedClientSize(width, height, QPoint(x, y));
    SetClientSize(*w, client);
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - w->width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - w->height()));
    w->move(x, y);
    if (auto *mw = dynamic_cast<MainWindow *>(MainWindowOf()))
        mw->ImageWindowCreated();
    gMostRecent = w;
    if (w->OnCreate(params) != 1)
        return nullptr; // it has closed itself
    w->show();
    SetClientSize(*w, client);
    return w;
}

int ImageWindow::OnCreate(ImageWindowParams *params) {
    host::ScopedCursor busy(host::CURSOR_BUSY);
    int result = 1;
    if (params->mode == IMAGE_MODE_READ) {
        image_ = std::make_unique<ImageDesc>();
        ImageFileInfo info;
        int rc = GetImageFileInfo(params->path.c_str(), &info);
        const char *p = params->path.c_str();
        ImageDesc *d = image_.get();
        if (rc != 1)
            result = rc;
        else if (info.fileType == FILE_PCX)
            result = ReadPcxFile(p, d, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
        else if (info.fileType == FILE_GIF)
            result = ReadGifFile(p, d, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
        else if (info.fileType == FILE_TIFF)
            result = ReadTiffFile(p, d, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
        else if (info.fileType == FILE_TGA)
            result = ReadTgaFile(p, d, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
        else if (info.fileType == FILE_BMP)
            result = ReadBmpFile(p, d, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
        else
            result = IMG_ERR_FORMAT;
    } else if (params->mode == IMAGE_MODE_TAKE && params->image) {
        image_ = std::move(params->image);
    } else {
        // Any other mode, or no image to take, is refused.
        result = IMG_ERR_FORMAT;
        if (params->image) {
            ImageFree(params->image.get());
            params->image.reset();
        }
    }
    params->result = int16_t(result);
    if (result != 1) {
        // A reader that fails has freed what it made; the block goes with the window.
        image_.reset();
        Send(win::WM_CLOSE);
        return result;
    }

    ImageDesc *d = image_.get();
    // The title: the last path component.
    size_t cut = params->path.find_last_of('/');
    d->fileName = cut == std::string::npos ? params->path : params->path.substr(cut + 1);
    setWindowTitle(QString::fromStdString(d->fileName));

    // A deep image on a palette display is shown through its reduced 256-colour copy.
    if (gDisplay.bitsPerPixel <= 8 && d->bitsPerPixel > gDisplay.bitsPerPixel) {
        auto copy = std::make_unique<ImageDesc>();
        if (MakeDisplayCopy(d, copy.get()) == 1) {
            ImageFree(d);
            copy->flags |= IMG_OPTIMIZED;
            copy->fileName = d->fileName;
            copy->fileSize = d->fileSize;
            copy->fileType = d->fileType;
            ImageCopyDesc(d, copy.get());
        }
    }

    // The display header of the bitmap the paint hands to the display.
    d->displayHeader = DisplayHeader{};
    d->displayHeader.width = d->width;
    d->displayHeader.height = d->height;
    d->displayHeader.bitCount = d->bitsPerPixel <= 8 ? 8 : 24;
    d->displayHeader.imageSize = uint32_t(uint16_t(d->bytesPerRow * d->height));
    d->flags |= IMG_REALIZE;

    // The display palette: 256 no-collapse entries of the image's colours.
    win::PaletteEntryRgb entries[256];
    for (int i = 0; i < 256; i++)
        entries[i] = {d->palette[i].red, d->palette[i].green, d->palette[i].blue,
                      win::PC_NOCOLLAPSE};
    d->paletteHandle = win::CreatePalette(entries, 256);
    if (d->paletteHandle)
        Realize();
    d->flags |= IMG_REALIZE;
    OnSize(Client()->width(), Client()->height());
    return 1;
}

void ImageWindow::OnDestroy() {
    win::WinHelp(this, gHelpPath, win::HELP_QUIT);
    if (state_->editor) {
        // The editor goes with its owner, and the menus it greyed come back.
        state_->editor->deleteLater();
        state_->editor = nullptr;
        EnablePaletteEditorMenus(*this);
    }
    if (image_) {
        if (image_->paletteHandle)
            win::DeletePalette(image_->paletteHandle);
        image_->paletteHandle = 0;
        ImageFree(image_.get());
        image_.reset();
    }
    if (win::Window *main = MainWindowOf())
        main->Post(win::KV_IMAGE_DESTROYED);
}

uintptr_t ImageWindow::ShownPalette() const {
    if (!image_)
        return 0;
    if ((image_->flags & IMG_SYSPALETTE) && AveragePaletteHandle())
        return AveragePaletteHandle();
    return image_->paletteHandle;
}

void ImageWindow::RestoreColors() {
    ImageDesc *d = image_.get();
    if (!d || !d->paletteHandle)
        return;
    win::PaletteEntryRgb e[256];
    int n = win::GetPaletteEntries(d->paletteHandle, 0, 256, e);
    for (int i = 0; i < 256; i++) {
        if (i < d->colorCount && i < n)
            d->palette[i] = {e[i].blue, e[i].green, e[i].red, 0};
        else
            d->palette[i] = {0, 0, 0, 0};
    }
}

void ImageWindow::Realize() {
    ImageDesc *d = image_.get();
    if (!d)
        return;
    if (uintptr_t pal = ShownPalette())
        win::RealizePalette(pal, false);
    if (!gDisplay.paletteDevice)
        return;
    uint16_t words[256];
    const PaletteEntry *table = AveragePaletteTable();
    if ((d->flags & IMG_SYSPALETTE) && table) {
        // The image's colours, as one row of 256 red-green-blue pixels, mapped to the nearest
        // entries of the average palette.
        uint8_t avg[256 * 3], row[256 * 3], idx[256];
        for (int i = 0; i < 256; i++) {
            avg[3 * i] = table[i].red;
            avg[3 * i + 1] = table[i].green;
            avg[3 * i + 2] = table[i].blue;
            row[3 * i] = d->palette[i].red;
            row[3 * i + 1] = d->palette[i].green;
            row[3 * i + 2] = d->palette[i].blue;
        }
        BuildColorMap(avg, 256);
        MapRow(row, 256, 24, idx, 256, 0);
        for (int i = 0; i < 256; i++)
            words[i] = idx[i];
    } else {
        for (int i = 0; i < 256; i++)
            words[i] = uint16_t(i);
    }
    WriteIndexWords(d, words);
}

void ImageWindow::OnSize(int width, int height) {
    ImageDesc *d = image_.get();
    if (!d)
        return;
    d->displayRect[1] = 0;
    d->displayRect[2] = 0;
    d->displayRect[3] = int16_t(std::clamp(width, 0, 32767));
    d->displayRect[4] = int16_t(std::clamp(height, 0, 32767));
    d->displayHeader.width = width;
    d->displayHeader.height = height;
    d->displayHeader.imageSize = uint32_t(width) * uint32_t(height);
    Client()->update();
}

QWidget *ImageWindow::PaletteEditor() const {
    return state_->editor.data();
}

void ImageWindow::AttachPaletteEditor(QWidget *editor) {
    state_->savedPalette.assign(256, win::PaletteEntryRgb{});
    int n = win::GetPaletteEntries(image_->paletteHandle, 0, 256, state_->savedPalette.data());
    state_->savedPalette.resize(size_t(n));
    state_->editor = editor;
}

void ImageWindow::OnPaletteEditorClosed(QWidget *editor, bool ok) {
    EnablePaletteEditorMenus(*this);
    if (editor && editor == state_->editor.data()) {
        if (auto *w = dynamic_cast<win::Window *>(editor))
            w->DestroyWindow();
        else
            editor->deleteLater();
    }
    state_->editor = nullptr;
    ImageDesc *d = image_.get();
    if (!d)
        return;
    if (ok) {
        RestoreColors();
        Realize();
    } else if (!state_->savedPalette.empty()) {
        // The colours shown before the editor opened come back in a new palette object.
        win::DeletePalette(d->paletteHandle);
        std::vector<win::PaletteEntryRgb> saved = std::move(state_->savedPalette);
        saved.resize(256);
        d->paletteHandle = win::CreatePalette(saved.data(), 256);
        if (d->paletteHandle)
            Realize();
    }
    state_->savedPalette.clear();
    Client()->update();
}

void ImageWindow::OnPaint(const QRect &area) {
    ImageDesc *d = image_.get();
    if (!d)
        return;
    ImageLock(d);
    const int clientW = d->displayRect[3] - d->displayRect[1];
    const int clientH = d->displayRect[4] - d->displayRect[2];
    PaintGeometry g = PaintGeometryFor(d->width, d->height, clientW, clientH);

    // The palette goes to the display as the foreground palette (effective only while this
    // window is the active one); another window that loses entries repaints.
    const uintptr_t pal = ShownPalette();
    if (pal) {
        bool foreground = isActiveWindow() || !QApplication::activeWindow();
        if (win::RealizePalette(pal, foreground) > 0)
            for (win::Window *other : win::WindowsOfClass("BitmapClass"))
                if (other != this)
                    other->Send(win::WM_PALETTECHANGED, win::WPARAM(uintptr_t(this)));
        d->flags &= uint16_t(~IMG_REALIZE);
    }

    PaintTarget target;
    target.rgbFormat = gDisplay.pixelFormatRgb && !gDisplay.pixelFormatBgr;
    QImage::Format format = PaintFrameFormat(d->bitsPerPixel);
    QImage &frame = state_->frame;
    if (frame.width() != g.displayWidth || frame.height() != g.displayHeight ||
        frame.format() != format) {
        frame = QImage(g.displayWidth, g.displayHeight, format);
        frame.fill(0);
    }
    if (d->bitsPerPixel <= 8) {
        QList<QRgb> colors(256);
        if (gDisplay.paletteDevice && pal) {
            // Pixel value -> index word -> logical entry -> system entry; the screen shows the
            // system palette's colours.
            uint16_t words[256];
            ReadIndexWords(d, words);
            std::array<uint8_t, 256> map = win::PaletteMapping(pal);
            for (int v = 0; v < 256; v++)
                target.lut[size_t(v)] = map[words[v] & 255];
            const auto &sys = win::SystemPaletteColors();
            for (int i = 0; i < 256; i++)
                colors[i] = sys[size_t(i)];
        } else {
            for (int v = 0; v < 256; v++) {
                target.lut[size_t(v)] = uint8_t(v);
                colors[v] = qRgb(d->palette[v].red, d->palette[v].green, d->palette[v].blue);
            }
        }
        frame.setColorTable(colors);
    }
    const bool drawn = PaintImageRows(d, g, target, &frame, area.top(), area.bottom() + 1);
    ImageUnlock(d);

    QPainter p(Client());
    if (drawn) {
        // Only the rows the rule fills are the picture's; the rest stays the white background.
        QRect shown(0, 0, g.displayWidth, g.shownHeight);
        QRect r = area & shown;
        if (!r.isEmpty())
            p.drawImage(r.topLeft(), frame, r);
    }
    sizeCaptions_.clear();
    if ((d->flags & IMG_SHOWSIZE) && !isMinimized()) {
        sizeCaptions_.push_back(QString::asprintf("File: %d x %d", int(d->width), int(d->height)));
        sizeCaptions_.push_back(
            QString::asprintf("Screen: %d x %d", int(g.displayWidth), int(g.displayHeight)));
        p.setPen(Qt::black);
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(Qt::white);
        const int lineH = p.fontMetrics().height();
        p.drawText(QRect(5, 2, clientW, lineH), Qt::AlignLeft | Qt::AlignTop, sizeCaptions_[0]);
        p.drawText(QRect(5, 18, clientW, lineH), Qt::AlignLeft | Qt::AlignTop, sizeCaptions_[1]);
    }
}

bool ImageWindow::eventFilter(QObject *watched, QEvent *e) {
    if (watched == Client()) {
        if (e->type() == QEvent::Paint) {
            OnPaint(static_cast<QPaintEvent *>(e)->rect());
            return true;
        }
        if (e->type() == QEvent::Resize) {
            QSize s = static_cast<QResizeEvent *>(e)->size();
            Send(win::WM_SIZE, 0, win::LPARAM(s.width() | (s.height() << 16)));
        }
    }
    return win::Window::eventFilter(watched, e);
}

bool ImageWindow::event(QEvent *e) {
    if (e->type() == QEvent::WindowActivate)
        Send(win::WM_ACTIVATE, 1);
    else if (e->type() == QEvent::WindowDeactivate)
        Send(win::WM_ACTIVATE, 0);
    return win::Window::event(e);
}

win::LRESULT ImageWindow::WndProc(unsigned msg, win::WPARAM wp, win::LPARAM lp) {
    ImageDesc *d = image_.get();
    switch (msg) {
    case win::WM_DESTROY:
        OnDestroy();
        return 0;
    case win::WM_SIZE:
        OnSize(int(lp & 0xffff), int((lp >> 16) & 0xffff));
        return DefWindowProc(msg, wp, lp);
    case win::WM_ACTIVATE:
        if (wp && gDisplay.bitsPerPixel < 9)
            Client()->update();
        return DefWindowProc(msg, wp, lp);
    case win::WM_COMMAND:
        OnCommand(int(wp));
        return 0;
    case win::WM_QUERYNEWPALETTE:
        return 1;
    case win::WM_PALETTECHANGED:
        // Another window took system entries: this one is drawn through the nearest colours
        // of the new system palette at its next paint.
        if (d && wp != win::WPARAM(uintptr_t(this))) {
            d->flags |= IMG_REALIZE;
            Client()->update();
        }
        return 0;
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONUP:
        return 0;
    case win::KV_PALETTE_CLOSED:
        OnPaletteEditorClosed(reinterpret_cast<QWidget *>(wp), lp == 1);
        return 0;
    case win::KV_USE_AVERAGE:
        if (d) {
            RestoreColors();
            d->flags |= IMG_SYSPALETTE;
            Realize();
            d->flags |= IMG_REALIZE;
            Client()->update();
        }
        return 0;
    case win::KV_USE_OWN:
        if (d) {
            if (d->flags & IMG_SYSPALETTE) {
                d->flags &= uint16_t(~IMG_SYSPALETTE);
                RestoreColors();
            }
            d->flags |= IMG_REALIZE;
            Realize();
            Client()->update();
        }
        return 0;
    case win::KV_FOCUS_REPAINT:
        raise();
        activateWindow();
        Client()->setFocus(Qt::OtherFocusReason);
        Client()->update();
        return 0;
    default:
        return DefWindowProc(msg, wp, lp);
    }
}

void ImageWindow::OnCommand(int id) {
    if (!image_)
        return;
    RunImageCommand(*this, id);
}

} // namespace kivo::ui
