/*
 * Builds the program's two menus and two accelerator tables as constant data. Each one is a
 * function-local static, so it is constructed on the first call and later calls return a reference
 * to the same object. A menu entry holds its label, a command id and its nested entries. The part
 * of a label after the tab only shows the key; the key itself works through an accelerator entry
 * with the same command id, so the two have to be changed together. TranslateAccelerator takes the
 * first entry that matches a character code, which makes the order of a table matter when a code
 * occurs twice.
 */
#include "ui/resources.h"

namespace kivo::ui {

// An "&" marks the mnemonic letter of a label. The shortcut text pairs with AccelTableResource:
// "Ctrl+L" is shown for CMD_LOAD here, and the entry {12, CMD_LOAD} there makes it work, L being
// the 12th letter.
const win::MenuTemplate &DemoMenu() {
    static const win::MenuTemplate menu{
        "DemoMenu",
        {{"&File",
          0,
          {{"&Load\tCtrl+L", CMD_LOAD, {}},
           {"Con&vert\tCtrl+V", CMD_CONVERT, {}},
           {"&Compress\tCtrl+C", CMD_COMPRESS, {}},
           {"&Decompress\tCtrl+D", CMD_DECOMPRESS, {}},
           {nullptr, 0, {}},
           {"&Information\tCtrl+I", CMD_INFORMATION, {}},
           {"Ren&ame\tCtrl+A", CMD_RENAME, {}},
           {"Cop&y\tCtrl+Y", CMD_COPY, {}},
           {"D&elete\tCtrl+E", CMD_DELETE, {}},
           {nullptr, 0, {}},
           {"E&xit\tCtrl+X", CMD_EXIT, {}}}},
         {"&Options",
          0,
          {{"Video Da&ta\tCtrl+T", CMD_VIDEO, {}},
           {"&QFactor\tCtrl+Q", CMD_QFACTOR, {}},
           {"Capture &Window\tCtrl+W", CMD_CAPTURE, {}},
           {"&Profile\tCtrl+P", CMD_PROFILE, {}},
           {"&Use average palette\tCtrl+U", CMD_AVERAGE_PALETTE, {}}}},
         {"&Help",
          0,
          {{"&Help for KIVOVIEW", CMD_HELP, {}},
           {"Help for Keys", CMD_HELP_KEYS, {}},
           {"Help Index", CMD_HELP_INDEX, {}},
           {"Help for Help", CMD_HELP_HELP, {}},
           {nullptr, 0, {}},
           {"About", CMD_ABOUT, {}}}}}};
    return menu;
}

// Compress, Information, Exit and the help commands use the same ids as in DemoMenu, so the window
// that receives the command decides what it applies to. Compress, Information and Exit show no key
// because BitmapAccelerators has no entry for them.
const win::MenuTemplate &BitmapMenu() {
    static const win::MenuTemplate menu{"BitmapMenu",
                                        {{"&Bitmap",
                                          0,
                                          {{"Sa&ve\tCtrl+S", CMD_SAVE, {}},
                                           {"&Compress", CMD_COMPRESS, {}},
                                           {"&Information", CMD_INFORMATION, {}},
                                           {nullptr, 0, {}},
                                           {"&Flip\tCtrl+F", CMD_FLIP, {}},
                                           {"&Reverse\tCtrl+R", CMD_REVERSE, {}},
                                           {"R&otate\tCtrl+O", CMD_ROTATE, {}},
                                           {"Adjust &Brightness\tCtrl+B", CMD_BRIGHTNESS, {}},
                                           {"&Palette\tCtrl+P", CMD_PALETTE, {}},
                                           {"Show si&ze\tCtrl+Z", CMD_SHOW_SIZE, {}},
                                           {nullptr, 0, {}},
                                           {"E&xit", CMD_EXIT, {}}}},
                                         {"&Help",
                                          0,
                                          {{"&Help for Bitmap", CMD_HELP, {}},
                                           {"Help for &Keys", CMD_HELP_KEYS, {}},
                                           {"Help &Index", CMD_HELP_INDEX, {}},
                                           {"Help &for Help", CMD_HELP_HELP, {}},
                                           {nullptr, 0, {}},
                                           {"&About", CMD_ABOUT, {}}}}}};
    return menu;
}

const win::AccelTable &BitmapAccelerators() {
    // Ctrl+S, F, R, O, B, Z and P typed in an image window run that window's commands.
    static const win::AccelTable table{"BitmapAccel",
                                       {{19, CMD_SAVE},
                                        {6, CMD_FLIP},
                                        {18, CMD_REVERSE},
                                        {15, CMD_ROTATE},
                                        {2, CMD_BRIGHTNESS},
                                        {26, CMD_SHOW_SIZE},
                                        {16, CMD_PALETTE}}};
    return table;
}

// Code 16 (Ctrl+P) is listed twice. The search stops at the first match, so it sends CMD_PROFILE;
// moving the CMD_PALETTE entry above it would change what Ctrl+P does in the main window.
const win::AccelTable &AccelTableResource() {
    // Character codes: Ctrl+A is 1 ... Ctrl+Z is 26. The image-window commands at the end go to
    // the main window too, which does not handle them.
    static const win::AccelTable table{
        "AccelTable",
        {{12, CMD_LOAD},       {22, CMD_CONVERT},         {3, CMD_COMPRESS},   {4, CMD_DECOMPRESS},
         {9, CMD_INFORMATION}, {1, CMD_RENAME},           {25, CMD_COPY},      {5, CMD_DELETE},
         {24, CMD_EXIT},       {20, CMD_VIDEO},           {17, CMD_QFACTOR},   {23, CMD_CAPTURE},
         {16, CMD_PROFILE},    {21, CMD_AVERAGE_PALETTE}, {19, CMD_SAVE},      {6, CMD_FLIP},
         {18, CMD_REVERSE},    {15, CMD_ROTATE},          {2, CMD_BRIGHTNESS}, {26, CMD_SHOW_SIZE},
         {16, CMD_PALETTE}}};
    return table;
}

} // namespace kivo::ui
