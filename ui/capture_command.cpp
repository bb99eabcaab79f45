#include "ui/capture_command.h"

#include "ui/app_state.h"
#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/win/cursors.h"
#include "ui/win/message_box.h"
#include "ui/win/screen_source.h"

#include "formats/convert.h"
#include "host/hooks.h"
#include "image/image_desc.h"
#include "image/return_codes.h"
#include "process/capture.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

namespace kivo::ui {

using namespace win;

// The overlay over the main window's client area while a capture is armed: it takes the mouse
// (also outside the window, as a captured mouse does), hands the left button's press, moves and
// release to the main window as its mouse messages, and draws the band by inverting the pixels
// under its four lines.
class RubberBand : public QWidget {
public:
    explicit RubberBand(MainWindow &owner) : QWidget(owner.Client()), owner_(owner) {
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(owner.Client()->rect());
        setFocusPolicy(Qt::StrongFocus);
        show();
        raise();
        setFocus();
        grabMouse(GetCursor(KC_CROSS));
    }
    ~RubberBand() override { releaseMouse(); }

    // Draws the band through the two corners (a point at first); Erase takes it away.
    void Draw(QPoint a, QPoint b) {
        band_ = QRect(a, b).normalized();
        drawn_ = true;
        update();
    }
    void Erase() {
        drawn_ = false;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!drawn_)
            return;
        QPainter p(this);
        // White XOR inverts each channel: drawing the band again at the same place restores
        // the picture.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(band_);
    }
    void mousePressEvent(QMouseEvent *e) override { Forward(WM_LBUTTONDOWN, e); }
    void mouseMoveEvent(QMouseEvent *e) override { Forward(WM_MOUSEMOVE, e); }
    void mouseReleaseEvent(QMouseEvent *e) override { Forward(WM_LBUTTONUP, e); }
    void keyPressEvent(QKeyEvent *e) override {
        if (e->key() == Qt::Key_Escape)
            CancelCapture(owner_);
    }

private:
    void Forward(unsigned msg, QMouseEvent *e) {
        if (msg != WM_MOUSEMOVE && e->button() != Qt::LeftButton)
            return;
        const QPoint p = e->position().toPoint();
        owner_.Send(msg, 0,
                    LPARAM(uint16_t(int16_t(p.x()))) | (LPARAM(uint16_t(int16_t(p.y()))) << 16));
    }

    MainWindow &owner_;  // the window captured from
    QRect band_;         // the band's rectangle
    bool drawn_ = false; // the band is on the screen
};

QRect CaptureRect(QPoint first, QPoint last) {
    return QRect(std::min(first.x(), last.x()), std::min(first.y(), last.y()),
                 std::abs(first.x() - last.x()), std::abs(first.y() - last.y()));
}

namespace {

// Ends the armed state: the overlay goes, the mouse is free, the cursor normal.
void Disarm(CaptureState &c) {
    c.armed = c.dragging = false;
    if (c.band) {
        c.band->Erase();
        c.band->releaseMouse(); // the boxes and dialogs that follow take the mouse again
        c.band->hide();
        c.band->deleteLater();
        c.band = nullptr;
    }
    ShowCursor(KC_ARROW);
}

// True for the file types a capture can be written as.
bool IsWriterType(int type) {
    return type == FT_PCX || type == FT_GIF || type == FT_TIF || type == FT_TGA || type == FT_BMP ||
           type == FT_BMP_OS2;
}

void ToClipboard(MainWindow &window, const QRect &rect) {
    host::ScopedCursor busy(host::CURSOR_BUSY);
    const QImage picture = WidgetScreenSource(window.Client()).Snapshot().copy(rect);
    if (rect.isEmpty() || picture.isNull()) {
        ShowMessage(&window, "Can not create bitmap!");
        return;
    }
    QGuiApplication::clipboard()->setImage(picture);
    ShowMessage(&window, "Copied to clipboard");
}

void ToFile(MainWindow &window, const QRect &rect) {
    host::ScopedCursor busy(host::CURSOR_BUSY);
    const std::string target = TargetPath(gFileRequest.directory, gFileRequest.name, "");
    const int rc =
        CaptureToFile(window, rect, target, gFileRequest.type, gFileRequest.bitsPerPixel);
    window.FillFileList();
    if (rc == 1)
        ShowMessage(&window, "Copied to file");
    else
        ShowMessage(&window, QString("Capture failed. RC = %1").arg(rc));
}

} // namespace

int CaptureToFile(MainWindow &window, const QRect &rect, const std::string &target, int type,
                  int bits) {
    // A display described as one of 256 colours gives 8-bit captures with its system palette;
    // every other depth captures the true-colour rendering.
    WidgetScreenSource screen(window.Client(),
                              gDisplay.paletteDevice && gDisplay.bitsPerPixel == 8);
    ScopedScreenSource installed(&screen);
    ImageDesc image;
    int rc = CaptureScreen(&image, rect.x(), rect.y(), rect.width(), rect.height(),
                           screen.BitsPerPixel());
    if (rc != 1)
        return rc;
    if (IsWriterType(type)) {
        rc = WriteByType(target.c_str(), &image, type, bits);
    } else {
        ShowMessage(&window, "Invalid file type");
        rc = IMG_NONE;
    }
    ImageUnlock(&image);
    ImageFree(&image);
    return rc;
}

void CaptureCommand(MainWindow &window) {
    CaptureState &c = window.Capture();
    if (c.armed)
        return; // only one capture can be armed
    {
        host::ScopedCursor busy(host::CURSOR_BUSY);
        gFileRequest.caption = "Capture";
        gFileRequest.patternAllowed = 0;
        if (!SaveDecompDlg(&window, SD_CAPTURE_VGA))
            gFileRequest.result = 0;
    }
    c.toClipboard = gFileRequest.result & FR_TO_SCREEN;
    c.toFile = gFileRequest.result & FR_TO_FILE;
    if (!c.toClipboard && !c.toFile) {
        ShowMessage(&window, "Capture cancelled");
        return;
    }
    ShowCursor(KC_CROSS);
    c.band = new RubberBand(window);
    c.armed = true;
}

bool CaptureMouse(MainWindow &window, unsigned msg, int x, int y) {
    CaptureState &c = window.Capture();
    const QPoint at(x, y);
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (!c.armed || c.dragging)
            return false;
        c.dragging = true;
        c.first = c.second = at;
        c.band->Draw(c.first, c.second);
        return true;
    case WM_MOUSEMOVE:
        if (!c.dragging)
            return false;
        c.second = at;
        c.band->Draw(c.first, c.second);
        return true;
    case WM_LBUTTONUP: {
        if (!c.dragging)
            return false;
        // The band is erased before anything is read, so it is not part of the picture.
        Disarm(c);
        const QRect rect = CaptureRect(c.first, at);
        if (c.toClipboard)
            ToClipboard(window, rect);
        if (c.toFile)
            ToFile(window, rect);
        ShowCursor(KC_ARROW);
        return true;
    }
    default:
        return false;
    }
}

void CancelCapture(MainWindow &window) {
    Disarm(window.Capture());
}

} // namespace kivo::ui
