#pragma once
// Window messages: the numbers of the messages KV's window procedures handle, the command
// notifications of the controls, and the Qt event that carries a posted message.
#include <QEvent>

#include <cstdint>

namespace kivo::win {

using WPARAM = uintptr_t; // first message parameter
using LPARAM = intptr_t;  // second message parameter
using LRESULT = intptr_t; // a window procedure's answer

// Message numbers, as the windowing system of the Windows 3.0 kind numbers them.
enum : unsigned {
    WM_CREATE = 0x0001,      // the window was created
    WM_DESTROY = 0x0002,     // the window is being destroyed
    WM_SIZE = 0x0005,        // the client area changed size; lParam = width | height << 16
    WM_ACTIVATE = 0x0006,    // activated (wParam 1) or deactivated (0)
    WM_SETFOCUS = 0x0007,    // the window received the focus
    WM_PAINT = 0x000F,       // the client area needs painting
    WM_CLOSE = 0x0010,       // close request
    WM_QUIT = 0x0012,        // ends the message loop
    WM_DRAWITEM = 0x002B,    // an owner-drawn list item needs drawing; lParam = DrawItem *
    WM_VKEYTOITEM = 0x002E,  // a list box that wants keyboard input got a virtual key
    WM_CHARTOITEM = 0x002F,  // a list box that wants keyboard input got a character;
                             // wParam = character | caret line << 16, lParam = list id
    WM_KEYDOWN = 0x0100,     // a key went down; wParam = virtual key
    WM_CHAR = 0x0102,        // a character; wParam = character code
    WM_INITDIALOG = 0x0110,  // a dialog is about to be shown
    WM_COMMAND = 0x0111,     // a menu command or a control notification; wParam = id
    WM_HSCROLL = 0x0114,     // a horizontal scroll bar moved; wParam = action, lParam = id
    WM_INITMENU = 0x0116,    // a menu is about to open
    WM_MOUSEMOVE = 0x0200,   // the mouse moved; lParam = x | y << 16 (client coordinates)
    WM_LBUTTONDOWN = 0x0201, // left button pressed
    WM_LBUTTONUP = 0x0202,   // left button released
    WM_USER = 0x0400,        // first private message
};

// Private messages of KV's windows (WM_USER + n).
enum : unsigned {
    KV_CHDIR_FIELD = WM_USER + 1,      // main window: change directory from the field
    KV_CHDIR_LIST = WM_USER + 2,       // main window: change directory from the list
    KV_PALETTE_CLOSED = WM_USER + 7,   // image window: the palette editor closed
    KV_USE_AVERAGE = WM_USER + 8,      // image window: show through the shared average palette
    KV_USE_OWN = WM_USER + 9,          // image window: show through its own palette
    KV_FOCUS_REPAINT = WM_USER + 10,   // image window: take the focus and repaint
    KV_IMAGE_DESTROYED = WM_USER + 11, // main window: an image window was destroyed
};

// Notification codes carried in lParam of WM_COMMAND from a control.
enum : int {
    BN_CLICKED = 0,    // a button or check box was clicked
    LBN_SELCHANGE = 1, // the list selection changed
    LBN_DBLCLK = 2,    // a list line was double-clicked
    EN_CHANGE = 0x300, // an edit field's text changed
};

// Scroll actions carried in wParam of WM_HSCROLL.
enum : int {
    SB_LINELEFT = 0,      // arrow left
    SB_LINERIGHT = 1,     // arrow right
    SB_PAGELEFT = 2,      // page left
    SB_PAGERIGHT = 3,     // page right
    SB_THUMBPOSITION = 4, // thumb released; position in the bar
    SB_THUMBTRACK = 5,    // thumb moved
    SB_ENDSCROLL = 8,     // the action is over
};

// The Qt event that carries a posted message to a window.
class MessageEvent : public QEvent {
public:
    // The Qt event type of every posted message.
    static QEvent::Type EventType();
    MessageEvent(unsigned msg, WPARAM wp, LPARAM lp)
        : QEvent(EventType()), msg(msg), wParam(wp), lParam(lp) {}
    unsigned msg;  // message number
    WPARAM wParam; // first parameter
    LPARAM lParam; // second parameter
};

} // namespace kivo::win
