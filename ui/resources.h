#pragma once
// KV's resources kept as data: the menus, the accelerator table and the command ids.
#include "ui/win/accelerators.h"
#include "ui/win/menus.h"

namespace kivo::ui {

// Command ids of the main window ("DemoMenu") and the image window ("BitmapMenu").
enum CommandId {
    CMD_LOAD = 102,
    CMD_CONVERT = 104,
    CMD_COMPRESS = 105,
    CMD_DECOMPRESS = 106,
    CMD_VIDEO = 108,
    CMD_QFACTOR = 109,
    CMD_SAVE = 110,
    CMD_FLIP = 111,
    CMD_REVERSE = 112,
    CMD_EXIT = 113,
    CMD_HELP = 115,
    CMD_HELP_KEYS = 116,
    CMD_HELP_INDEX = 117,
    CMD_HELP_HELP = 118,
    CMD_ABOUT = 119,
    CMD_INFORMATION = 120,
    CMD_CAPTURE = 121,
    CMD_RENAME = 123,
    CMD_COPY = 124,
    CMD_DELETE = 125,
    CMD_SHOW_SIZE = 126,
    CMD_PALETTE = 127,
    CMD_PROFILE = 128,
    CMD_BRIGHTNESS = 129,
    CMD_ROTATE = 130,
    CMD_AVERAGE_PALETTE = 131,
    CMD_FOCUS_IMAGES = 132,
};

// Help context numbers in "KIVOHELP.HLP".
enum HelpContext {
    HC_KIVOVIEW = 2, // the main window
    HC_BITMAP = 3,   // the image window
    HC_KEYS = 25,    // the keys
    HC_ABOUT = 27,   // about KIVOView
};

// The main window's menu "DemoMenu".
const win::MenuTemplate &DemoMenu();
// The image window's menu "BitmapMenu".
const win::MenuTemplate &BitmapMenu();
// The accelerators of the image-window commands, for the active image window.
const win::AccelTable &BitmapAccelerators();
// The accelerator table "AccelTable".
const win::AccelTable &AccelTableResource();

} // namespace kivo::ui
