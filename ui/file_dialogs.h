#pragma once
// The file-name dialogs: SAVEASDLG (templates "SaveAsBit", "SaveAsComp", "CopyFile",
// "RenameFile") and SAVEDECOMPDLG ("SaveDecomp", "CaptureVGA"). Both are modal, read their
// input from the one FileRequest record and write their result into it, let the user browse
// directories in a list, check the name, ask before replacing a file, and put the current
// directory back however they end. Also the name helpers the commands use for targets.
#include "ui/win/dialog.h"

#include <cstdint>
#include <string>

namespace kivo::ui {

// File type codes of the viewer (the detection codes, plus 14 for the OS/2 bitmap header).
enum FileTypeCode : uint8_t {
    FT_PCX = 1,      // PCX
    FT_GIF = 2,      // GIF
    FT_TIF = 3,      // TIFF
    FT_TGA = 4,      // TGA
    FT_KIVO = 5,     // KIVO compressed file (extension of the CMP group)
    FT_BMP = 6,      // BMP, Windows header
    FT_JFIF = 10,    // JFIF
    FT_JTIF = 11,    // JTIF
    FT_BMP_OS2 = 14, // BMP with the OS/2 bitmap header (a choice of the dialogs)
};

// Destination bits of FileRequest::result after SAVEDECOMPDLG.
inline constexpr uint16_t FR_TO_FILE = 0x80;   // to a file
inline constexpr uint16_t FR_TO_SCREEN = 0x40; // to the screen (Decompress) or clipboard (Capture)

// What a command asks of a file dialog and what the dialog answers.
struct FileRequest {
    std::string caption;        // the dialog caption the command sets before opening it
    std::string directory;      // out: the target directory, ending in "/"; in: listed first
                                // (empty: the current directory)
    std::string name;           // in: suggested name or pattern (may hold "*"); out: name typed
    uint8_t type = 0;           // file type code; in: suggested, out: chosen
    uint8_t bitsPerPixel = 0;   // in: suggested, out: chosen
    int16_t height = 0;         // in: suggested (0 for several files); out: the number typed
    int16_t width = 0;          // in: suggested (0 for several files); out: the number typed
    uint16_t result = 0;        // 0 cancelled; 1 accepted (name dialogs); FR_TO_* bits (decompress)
    uint8_t paletteChoice = 0;  // 1 when "&Save Palette" was checked in "SaveAsComp", else 0
    uint8_t patternAllowed = 0; // 1: the name may be a pattern (SAVEDECOMPDLG reads it)
};

// The record shared by the commands, the image windows and the file dialogs.
extern FileRequest gFileRequest;

// The templates of SAVEASDLG.
enum SaveAsKind {
    SA_SAVE_AS_BIT,  // "SaveAsBit": Convert, Save
    SA_SAVE_AS_COMP, // "SaveAsComp": Compress
    SA_COPY_FILE,    // "CopyFile": Copy
    SA_RENAME_FILE,  // "RenameFile": Rename
};
// The templates of SAVEDECOMPDLG.
enum SaveDecompKind {
    SD_SAVE_DECOMP, // "SaveDecomp": Decompress
    SD_CAPTURE_VGA, // "CaptureVGA": Capture Window
};

// Runs SAVEASDLG on gFileRequest with the template; 1 accepted, 0 cancelled.
int SaveAsDlg(win::Window *owner, SaveAsKind which);
// Runs SAVEDECOMPDLG on gFileRequest with the template; 1 accepted, 0 cancelled.
int SaveDecompDlg(win::Window *owner, SaveDecompKind which);

// The extension of a file type from the profile ("TGA", "CMP", ...); empty for other types.
std::string TypeExtension(int type);
// The name with the extension of the type: cut at its last "." and given "." and the type's
// extension (only "." for types without one); an empty name counts as "*.". So SUNSET.TGA for
// KIVO becomes SUNSET.CMP and "" becomes *.CMP.
std::string NameForType(const std::string &name, int type);
// The target path for one source file: with a wildcard in name, base and extension come from
// the name unless that part holds a wildcard, in which case from the source file's name (*.CMP
// with SUNSET.TGA gives SUNSET.CMP, NEW.* gives NEW.TGA); otherwise the name as it is. Joined
// to the directory with "/" unless it ends in one.
std::string TargetPath(const std::string &directory, const std::string &name,
                       const std::string &sourceName);

} // namespace kivo::ui
