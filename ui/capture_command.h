#pragma once
// Capture Window (121): the "CaptureVGA" dialog chooses the clipboard and/or a file, then the
// user drags a rectangle over the main window with the left button. The rubber band is drawn
// over the main window (inverting what lies under it); on button up the rectangle's picture
// goes to the clipboard as an image and/or through CaptureScreen to a file of the chosen type.
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <string>

namespace kivo::win {
class Window;
}

namespace kivo::ui {

class MainWindow;
class RubberBand;

// The capture state the main window keeps between the command and the button-up message.
struct CaptureState {
    bool armed = false;         // the next left button press starts a rectangle
    bool dragging = false;      // the button is down and the rectangle follows the mouse
    bool toClipboard = false;   // the rectangle goes to the clipboard
    bool toFile = false;        // the rectangle goes to a file
    QPoint first;               // the corner where the button went down (client coordinates)
    QPoint second;              // the corner drawn last
    RubberBand *band = nullptr; // the overlay that draws the band and takes the mouse
};

// The rectangle of two corners: left and top the smaller coordinates, width |x0 - x1|, height
// |y0 - y1| (so a rectangle dragged either way is the same).
QRect CaptureRect(QPoint first, QPoint last);

// The command: runs the dialog and arms the capture.
void CaptureCommand(MainWindow &window);
// The main window's mouse messages (WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP) at (x, y) in
// client coordinates; true when the capture used them.
bool CaptureMouse(MainWindow &window, unsigned msg, int x, int y);
// Ends an armed capture without capturing (Escape).
void CancelCapture(MainWindow &window);

// Writes the rectangle of the main window's client area to the file of the dialog's type and
// depth; returns 1, "Invalid file type"'s 0, or the code of CaptureScreen or of the writer.
int CaptureToFile(MainWindow &window, const QRect &rect, const std::string &target, int type,
                  int bits);

} // namespace kivo::ui
