#pragma once
// KV's dialog templates kept as data: ids, kinds, texts, places and sizes in dialog units.
#include "ui/win/dialog.h"

namespace kivo::ui {

// Control ids shared by the file-name dialogs.
enum FileDialogControl {
    IDD_LABEL = 200,     // the labels
    IDD_NAME = 201,      // the name field
    IDD_DIRECTORY = 204, // the current directory
    IDD_DIRLIST = 206,   // the directory list
    IDD_TGA = 220,       // type buttons
    IDD_TIF = 224,
    IDD_PCX = 226,
    IDD_GIF = 228,
    IDD_BMP = 229,
    IDD_TGA8 = 233, // depth buttons: TGA row 233..236, TIF row 237..238, BMP row 239..241
    IDD_TGA16 = 234,
    IDD_TGA24 = 235,
    IDD_TGA32 = 236,
    IDD_TIF8 = 237,
    IDD_TIF24 = 238,
    IDD_BMP4 = 239,
    IDD_BMP8 = 240,
    IDD_BMP24 = 241,
    IDD_WIDTH = 242,     // the width field
    IDD_HEIGHT = 243,    // the height field
    IDD_SCREEN = 248,    // "&Screen" / "Clip&board"
    IDD_FILE = 249,      // "&File"
    IDD_SAVEPAL = 250,   // "&Save Palette"
    IDD_SAVEALPHA = 251, // "Save &Alpha Channel"
    IDD_OS2 = 252,       // "OS/2 Format"
    IDD_CANCEL = 300,    // Cancel in every dialog
    IDD_OK = 301,        // the default button in every dialog
    IDD_QFACTOR = 304,   // the QFactor button
};

// The file-name dialogs.
const win::DialogTemplate &SaveAsBitTemplate();
const win::DialogTemplate &SaveAsCompTemplate();
const win::DialogTemplate &CopyFileTemplate();
const win::DialogTemplate &RenameFileTemplate();
const win::DialogTemplate &SaveDecompTemplate();
const win::DialogTemplate &CaptureVgaTemplate();
// "QFactor".
const win::DialogTemplate &QFactorTemplate();
// The settings and report dialogs.
const win::DialogTemplate &VideoTemplate();
const win::DialogTemplate &ProfileTemplate();
const win::DialogTemplate &FileInfoTemplate();
const win::DialogTemplate &CompDataTemplate();
const win::DialogTemplate &IntensityTemplate();
const win::DialogTemplate &RotateTemplate();

} // namespace kivo::ui
