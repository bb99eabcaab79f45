/*
 * Runs the convert, compress, decompress and information commands on the files selected in the
 * main window's list. A command passes its work function to RunFileCommand, which takes the
 * selection first and tidies the list afterwards. The three writing commands show one dialog per
 * run, whose answers stay in the global gFileRequest and serve the remaining files. The codec is
 * then picked from the file type, while a FileStatus scope feeds the status line from the codec's
 * polling. Those three refill the file list so that new files appear.
 */
#include "ui/main_commands.h"

#include "ui/app_state.h"
#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/settings_dialogs.h"
#include "ui/win/escape_poll.h"
#include "ui/win/message_box.h"

#include "compress/compress.h"
#include "formats/convert.h"
#include "formats/file_info.h"
#include "host/clock.h"
#include "host/file.h"
#include "host/hooks.h"
#include "image/return_codes.h"

namespace kivo::ui {

using namespace win;

std::vector<SelectedFile> SelectedFiles(const MainWindow &window) {
    std::vector<SelectedFile> out;
    const std::string dir = MainWindow::CurrentDirectory();
    // The selection yields indexes into the window's table, which a refill may change, so names
    // and paths are copied out here, while the indexes still fit.
    for (int e : window.SelectedEntries(MAX_SELECTED_FILES)) {
        const std::string name = window.Table()[e].name;
        out.push_back({name, JoinPath(dir, name)});
    }
    return out;
}

// The work functions can count on at least one file, because an empty selection ends in the
// message instead. DecompressFiles relies on this when it reads files[0].
void RunFileCommand(MainWindow &window, FileCommandWork work) {
    const std::vector<SelectedFile> files = SelectedFiles(window);
    if (files.empty())
        ShowMessage(&window, "Please select image(s)");
    else
        work(window, files);
    // Runs after the work, so it also clears the list that the work has refilled, and it runs when
    // nothing was selected too.
    window.FileList()->ClearSelection();
    window.FocusItem(IDC_FILELIST);
}

// The row count is clamped to 0..totalRows, so a count outside the range never shows: with 480
// rows, -3 gives "row 0 of 480" and 500 gives "row 480 of 480".
std::string ProgressText(const std::string &text, const std::string &name, int32_t rowsDone,
                         int32_t totalRows) {
    std::string s = text + name;
    if (totalRows > 0)
        s += " (row " + std::to_string(std::min(std::max(rowsDone, 0), totalRows)) + " of " +
             std::to_string(totalRows) + ")";
    return s;
}

// Text and name are copied into the hook because it runs later, from inside the codec; the window
// is held by reference and must outlive this object.
FileStatus::FileStatus(MainWindow &window, const std::string &text, const std::string &name,
                       int32_t totalRows)
    : window_(window) {
    window.SetStatus(text + name);
    // The drivers poll between bands; each poll shows the job's row count and lets the window
    // repaint.
    SetPollProgressHook([&window, text, name, totalRows] {
        // The job is looked up at each poll, not once, because its output height may still be
        // unknown when this object is made. Until then ProgressText gets 0 and leaves the row part
        // out.
        const CodecJob &job = Job();
        window.SetStatus(
            ProgressText(text, name, job.rowsDone, totalRows > 0 ? totalRows : job.outHeight));
    });
}

// Installs an empty hook, not the one that was there before, so these scopes must not be nested:
// the inner one would end the progress of the outer one.
FileStatus::~FileStatus() {
    SetPollProgressHook({});
    window_.SetStatus("");
}

// The codes can't be computed from the depth. BMP at 4, 8 and 24 bits gives 4, 5 and 24, while the
// OS/2 form gives 104, 108 and 124. PCX and GIF have one code each and ignore the depth.
int DecompressCode(int type, int bits) {
    switch (type) {
    case FT_PCX:
        return 9;
    case FT_GIF:
        return 10;
    case FT_TIF:
        return bits == 8 ? 7 : bits == 24 ? 8 : -1;
    case FT_TGA:
        return bits == 8 ? 0 : bits == 16 ? 1 : bits == 24 ? 2 : bits == 32 ? 3 : -1;
    case FT_BMP:
        return bits == 4 ? 4 : bits == 8 ? 5 : bits == 24 ? 24 : -1;
    case FT_BMP_OS2:
        return bits == 4 ? 104 : bits == 8 ? 108 : bits == 24 ? 124 : -1;
    default:
        return -1;
    }
}

int DecompressToType(const std::string &source, const std::string &target, int type, int bits) {
    // May be -1 for a depth the type doesn't list. It is still handed to the entry point, which
    // has to refuse it; only an unknown type is answered here.
    const int code = DecompressCode(type, bits);
    const char *s = source.c_str(), *t = target.c_str();
    switch (type) {
    case FT_PCX:
        return DecompressToPcx(s, t, code);
    case FT_GIF:
        return DecompressToGif(s, t, code);
    case FT_TIF:
        return DecompressToTif(s, t, code);
    case FT_TGA:
        return DecompressToTga(s, t, code);
    case FT_BMP:
    case FT_BMP_OS2:
        return DecompressToBmp(s, t, code);
    default:
        return IMG_ERR_TYPE;
    }
}

// The lowest set bit wins: flags 10 (bits 1 and 3) give code 1. Flags without any of the low five
// bits also give 0, so a caller that must tell "none" from code 0 has to test the flags itself.
int CompressedTypeCode(uint16_t typeFlags) {
    for (int code = 0; code < 5; code++)
        if (typeFlags & (1u << code))
            return code;
    return 0;
}

int CompressedFileType(uint16_t typeFlags) {
    // KIVO files are of type 5, JFIF and K_JFIF files 10, JTIF and K_JTIF files 11.
    static const int FILE_TYPE[5] = {FT_KIVO, FT_JFIF, FT_JTIF, FT_JFIF, FT_JTIF};
    // The mask keeps the five known flags and separates "no type" from code 0. Flags 8 give code 3
    // and so the JFIF file type, while flags 32 give 0.
    return typeFlags & 31 ? FILE_TYPE[CompressedTypeCode(typeFlags)] : 0;
}

// The file sizes are read from disk here, so call it only once the compressor has returned. Type
// and QFactor come from the current global setting, which must still be the one the compression
// used.
CompressionReport CompressionReportFor(const std::string &source, const std::string &target,
                                       int32_t t0, int32_t t1) {
    CompressionReport r;
    r.sourceSize = host::FileSizeOf(source);
    r.compressedSize = host::FileSizeOf(target);
    r.ratioTenths = CompressionRatioTenths(r.sourceSize, r.compressedSize);
    r.typeCode = int16_t(CompressedTypeCode(gCurrentQFactor.typeFlags));
    r.qFactor = gCurrentQFactor.value;
    r.elapsed = host::ElapsedHundredths(t0, t1);
    r.name = host::PathFileName(target);
    return r;
}

namespace {

// Tells sources that must go through a decompressor from those that ConvertImageFile reads.
bool IsCompressedType(int type) {
    return type == FT_KIVO || type == FT_JFIF || type == FT_JTIF;
}

// --- Convert ---------------------------------------------------------------------------------

// The "SaveAsBit" dialog for the first recognised file; false when the whole command ends
// (several files, a new size, and No to the question).
bool AskConvertSettings(MainWindow &window, const SelectedFile &f, const ImageFileInfo &info,
                        bool several) {
    FileRequest &r = gFileRequest;
    r.caption = "Convert Selected Files";
    r.directory.clear();
    r.type = uint8_t(info.fileType);
    r.bitsPerPixel = uint8_t(info.bitsPerPixel);
    // With several files the size starts at 0 by 0, so a nonzero width or height after the dialog
    // means that one was entered, and the question below is asked.
    r.width = several ? 0 : int16_t(info.width);
    r.height = several ? 0 : int16_t(info.height);
    r.name = NameForType(several ? std::string() : f.name, info.fileType);
    r.patternAllowed = 1;
    r.result = uint16_t(SaveAsDlg(&window, SA_SAVE_AS_BIT));
    if (several && r.result && (r.width || r.height) &&
        !AskQuestion(&window, "Convert all files to\nspecified width and height?"))
        return false;
    // Also reached when the dialog was cancelled; the caller sees that by r.result being 0.
    return true;
}

void ConvertFiles(MainWindow &window, const std::vector<SelectedFile> &files) {
    const bool several = files.size() > 1;
    bool asked = false;
    for (const SelectedFile &f : files) {
        ImageFileInfo info;
        if (GetImageFileInfo(f.path.c_str(), &info) != IMG_OK) {
            ShowMessage(&window, "Conversion canceled");
            continue;
        }
        // The first recognised file supplies the dialog's defaults. Unrecognised files before it
        // do not use up the one question.
        if (!asked) {
            asked = true;
            if (!AskConvertSettings(window, f, info, several))
                break;
        }
        const FileRequest &r = gFileRequest;
        // After a cancelled dialog the result stays 0 and nobody asks again, so no file is
        // converted, though the loop still reports unrecognised ones.
        if (!r.result)
            continue;
        // Made after the dialog, so the busy cursor covers only the conversion.
        host::ScopedCursor busy(host::CURSOR_BUSY);
        FileStatus status(window, "Converting ", f.name);
        const std::string target = TargetPath(r.directory, r.name, f.name);
        // The result is not reported: with several files a failure would stop nobody.
        if (!IsCompressedType(info.fileType))
            (void)ConvertImageFile(f.path.c_str(), info.fileType, target.c_str(), r.type, r.width,
                                   r.height, r.bitsPerPixel);
        else if (!SameFile(f.path, target)) // it streams: never into its own source
            (void)DecompressToType(f.path, target, r.type, r.bitsPerPixel);
    }
    window.SetStatus("");
    window.FillFileList();
}

// --- Compress --------------------------------------------------------------------------------

void AskCompressSettings(MainWindow &window, const SelectedFile &f, const ImageFileInfo &info,
                         bool several) {
    FileRequest &r = gFileRequest;
    r.caption = "Compress Selected Files";
    r.directory.clear();
    const int type = CompressedFileType(gCurrentQFactor.typeFlags);
    const std::string base = several && info.bitsPerPixel >= 8 ? std::string() : f.name;
    // With no compressed type flag set there is no extension to propose, so the file's own name
    // stands, or "*.*" when there is no base name.
    r.name = type ? NameForType(base, type) : (base.empty() ? "*.*" : base);
    r.patternAllowed = 1;
    r.result = uint16_t(SaveAsDlg(&window, SA_SAVE_AS_COMP));
}

// The compress entry point of the source's type; -9 for a source that no entry point takes
// (a compressed file).
int CompressByType(int sourceType, const std::string &source, const std::string &target) {
    // Read from the globals on every call, so a change to gCurrentQFactor or gFileRequest between
    // two files affects the next one.
    const int code = CompressedTypeCode(gCurrentQFactor.typeFlags);
    const int q = gCurrentQFactor.value, pal = gFileRequest.paletteChoice;
    const char *s = source.c_str(), *t = target.c_str();
    switch (sourceType) {
    case FT_PCX:
        return CompressPcx(s, t, code, q, pal);
    case FT_GIF:
        return CompressGif(s, t, code, q, pal);
    case FT_TIF:
        return CompressTif(s, t, code, q, pal);
    case FT_TGA:
        return CompressTga(s, t, code, q, pal);
    case FT_BMP:
        return CompressBmp(s, t, code, q, pal);
    default:
        return IMG_ERR_FORMAT;
    }
}

void CompressFiles(MainWindow &window, const std::vector<SelectedFile> &files) {
    const bool several = files.size() > 1;
    bool asked = false;
    for (const SelectedFile &f : files) {
        ImageFileInfo info;
        if (GetImageFileInfo(f.path.c_str(), &info) != IMG_OK)
            continue;
        if (!asked) {
            asked = true;
            AskCompressSettings(window, f, info, several);
        }
        // Tests the depth the image has once loaded, which can differ from the depth in the file.
        // With several files such a file is passed over silently.
        if (LoadedBitsPerPixel(info) < 8) {
            if (!several)
                ShowMessage(&window, "KIVOView does not currently support\ncompressing images "
                                     "with less than \n8 bits per pixel.");
            continue;
        }
        // One cancel ends the whole run, so the message appears once and not per file.
        if (!gFileRequest.result) {
            ShowMessage(&window, "Compression canceled");
            break;
        }
        const std::string target = TargetPath(gFileRequest.directory, gFileRequest.name, f.name);
        int rc;
        int32_t t0, t1;
        {
            // The inner block ends the busy cursor and the status line before a message or the
            // report is shown.
            host::ScopedCursor busy(host::CURSOR_BUSY);
            FileStatus status(window, "Compressing ", f.name, info.height);
            t0 = host::TimeOfDayHundredths();
            // The compressor reads the source band by band while it writes the target:
            // creating the target over the source would empty it first.
            rc = SameFile(f.path, target) ? IMG_ERR_CREATE
                                          : CompressByType(info.fileType, f.path, target);
            t1 = host::TimeOfDayHundredths();
        }
        if (rc != IMG_OK) {
            // A failure is reported even among several files, and the loop goes on with the next;
            // the report of sizes is for a single file only.
            ShowMessage(&window, QString("Compression FAILED! (RC=%1)").arg(rc));
        } else if (!several) {
            const CompressionReport report = CompressionReportFor(f.path, target, t0, t1);
            CompDataDlg(&window, report);
        }
    }
    window.SetStatus("");
    window.FillFileList();
}

// --- Decompress ------------------------------------------------------------------------------

void DecompressFiles(MainWindow &window, const std::vector<SelectedFile> &files) {
    const bool several = files.size() > 1;
    FileRequest &r = gFileRequest;
    r.patternAllowed = 1;
    r.caption = "Decompress Selected Files";
    r.name = NameForType(several ? std::string() : files[0].name, FT_TGA);
    r.bitsPerPixel = 24;
    r.type = FT_TGA;
    // A cancelled dialog clears both target bits, so the loop below decompresses nothing.
    if (!SaveDecompDlg(&window, SD_SAVE_DECOMP))
        r.result = 0;
    for (const SelectedFile &f : files) {
        host::ScopedCursor busy(host::CURSOR_BUSY);
        // The two bits are independent: with both set the file is decompressed twice, first into a
        // window and then into the target file.
        if (r.result & FR_TO_SCREEN) {
            FileStatus status(window, "Decompressing ", f.name);
            DecompressToScreen(window, f);
        }
        if (r.result & FR_TO_FILE) {
            int rc;
            {
                FileStatus status(window, "Decompressing ", f.name);
                const std::string target = TargetPath(r.directory, r.name, f.name);
                // Decompression streams too: the source must not be its own target.
                rc = SameFile(f.path, target)
                         ? IMG_ERR_CREATE
                         : DecompressToType(f.path, target, r.type, r.bitsPerPixel);
            }
            if (!several)
                ShowMessage(&window,
                            rc == IMG_OK ? "Decompress successfull" : "Decompress FAILED!");
        }
        window.SetStatus("");
        // Refilled after each file, so finished targets show up while later files are still
        // waiting.
        window.FillFileList();
    }
}

// --- Information -----------------------------------------------------------------------------

void InformationFiles(MainWindow &window, const std::vector<SelectedFile> &files) {
    for (const SelectedFile &f : files) {
        ImageFileInfo info;
        if (GetImageFileInfo(f.path.c_str(), &info) != IMG_OK) {
            ShowMessage(&window, "Unknown bitmap type\n");
            continue;
        }
        FileInfoReport report;
        report.type = uint8_t(info.fileType);
        report.name = f.name;
        report.width = int16_t(info.width);
        report.height = int16_t(info.height);
        report.bitsPerPixel = int16_t(info.bitsPerPixel);
        // Computed from the dimensions in info, not from the 16-bit copies kept in the report.
        report.imageSize = ImageSizeBytes(info.width, info.height, info.bitsPerPixel);
        FileInfoDlg(&window, report);
    }
}

} // namespace

// The four commands differ only in the work function they pass; selection, focus and the empty
// case belong to RunFileCommand.
void ConvertCommand(MainWindow &window) {
    RunFileCommand(window, ConvertFiles);
}
void CompressCommand(MainWindow &window) {
    RunFileCommand(window, CompressFiles);
}
void DecompressCommand(MainWindow &window) {
    RunFileCommand(window, DecompressFiles);
}
void InformationCommand(MainWindow &window) {
    RunFileCommand(window, InformationFiles);
}

} // namespace kivo::ui
