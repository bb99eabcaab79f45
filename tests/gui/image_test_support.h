#pragma once
// Helpers of the image-window tests: test pictures of every depth in memory, the colours they
// should show, and a fixture that opens image windows on a display of 24 bits or an emulated
// palette display, with the message boxes recorded.
#include "gui_support.h"

#include "ui/app_state.h"
#include "ui/image_window.h"
#include "ui/win/dialog.h"
#include "ui/win/message_box.h"
#include "ui/win/palette.h"

#include <QApplication>

#include <algorithm>
#include <memory>
#include <vector>

namespace kvtest {

using namespace kivo;
using namespace kivo::ui;

// The colour a test picture has at (x, y): distinct for every pixel of pictures up to 256 wide.
inline QRgb PixelColor(int x, int y) {
    return qRgb((x * 7 + y * 3) & 255, (x + y * 11) & 255, (x * 5 + 40) & 255);
}

// A width x height image of the depth with its storage, row 0 at the top unless bottomUp.
// Pixels: up to 8 bits the value (x + y) mod 2^bits through a palette of distinct colours;
// deeper, PixelColor (5 bits per channel at 16).
inline std::unique_ptr<ImageDesc> MakeImage(int width, int height, int bits, bool bottomUp = false,
                                            int colorOrder = 1) {
    auto d = std::make_unique<ImageDesc>();
    EXPECT_GE(ImageSetGeometry(d.get(), width, height, bits), 0);
    EXPECT_EQ(ImageAllocate(d.get(), 0), 1);
    d->colorOrder = uint8_t(colorOrder);
    d->rowOrigin = bottomUp ? 0 : 2;
    d->fileType = FILE_TGA;
    if (bits <= 8)
        for (int v = 0; v < 256; v++)
            d->palette[v] = {uint8_t(v * 3), uint8_t(255 - v), uint8_t(v * 17 + 5), 0};
    std::vector<uint8_t> row(size_t(d->bytesPerRow));
    for (int y = 0; y < height; y++) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < width; x++) {
            QRgb c = PixelColor(x, y);
            int v = (x + y) % (1 << std::min(bits, 8));
            switch (bits) {
            case 1:
            case 2:
            case 4:
                row[size_t(x * bits / 8)] |= uint8_t(v << (8 - bits - (x * bits) % 8));
                break;
            case 8:
                row[size_t(x)] = uint8_t(v);
                break;
            case 16: {
                unsigned w = unsigned(qRed(c) >> 3) << 10 | unsigned(qGreen(c) >> 3) << 5 |
                             unsigned(qBlue(c) >> 3);
                row[size_t(2 * x)] = uint8_t(w);
                row[size_t(2 * x + 1)] = uint8_t(w >> 8);
                break;
            }
            default: {
                uint8_t *p = &row[size_t(x * bits / 8)];
                p[0] = uint8_t(colorOrder == 1 ? qBlue(c) : qRed(c));
                p[1] = uint8_t(qGreen(c));
                p[2] = uint8_t(colorOrder == 1 ? qRed(c) : qBlue(c));
                break;
            }
            }
        }
        const int stored = bottomUp ? height - 1 - y : y;
        EXPECT_EQ(ImagePutRow(d.get(), row.data(), stored, d->bytesPerRow), d->bytesPerRow);
    }
    return d;
}

// The colour MakeImage's picture should show at (x, y).
inline QRgb ExpectedColor(const ImageDesc &d, int x, int y) {
    if (d.bitsPerPixel <= 8) {
        const PaletteEntry &e = d.palette[(x + y) % (1 << d.bitsPerPixel)];
        return qRgb(e.red, e.green, e.blue);
    }
    QRgb c = PixelColor(x, y);
    if (d.bitsPerPixel == 16)
        return qRgb(qRed(c) & 0xf8, qGreen(c) & 0xf8, qBlue(c) & 0xf8);
    return c;
}

class ImageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDisplay = win::DisplayInfo{};
        gDisplay.screenWidth = 1024;
        gDisplay.screenHeight = 768;
        gUseAveragePalette = false;
        win::ResetSystemPalette();
        win::SetMessageBoxHook([this](const QString &text, const QString &, win::MessageBoxKind) {
            boxes_.push_back(text);
            return int(win::IDOK);
        });
    }
    void TearDown() override {
        for (win::Window *w : win::WindowsOfClass("BitmapClass"))
            w->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        win::SetMessageBoxHook({});
        win::SetDialogRunHook({});
        gDisplay = win::DisplayInfo{};
    }

    // Emulates a 256-colour palette display.
    void PaletteDisplay() {
        gDisplay.bitsPerPixel = 8;
        gDisplay.paletteDevice = true;
        gDisplay.paletteSize = 256;
    }

    // Opens an image window on the image with a client area of the given size.
    ImageWindow *Open(std::unique_ptr<ImageDesc> image, int clientW = 0, int clientH = 0) {
        ImageWindowParams p;
        p.path = "picture.tga";
        p.mode = IMAGE_MODE_TAKE;
        const int w = image->width, h = image->height;
        p.image = std::move(image);
        int ow, oh;
        ImageWindowFrameSize(w, h, &ow, &oh);
        ImageWindow *win = CreateImageWindow(&p, 0, 0, ow, oh);
        EXPECT_EQ(p.result, 1);
        if (!win)
            return nullptr;
        QApplication::setActiveWindow(win);
        if (clientW > 0)
            SetClient(win, clientW, clientH);
        QApplication::processEvents();
        return win;
    }
    static void SetClient(ImageWindow *win, int w, int h) {
        QApplication::processEvents();
        const int menu = win->height() - win->Client()->height();
        win->resize(w, h + menu);
        QApplication::processEvents();
        ASSERT_EQ(win->Client()->size(), QSize(w, h));
    }
    static QImage Shot(ImageWindow *win) {
        return win->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::vector<QString> boxes_;
};

} // namespace kvtest
