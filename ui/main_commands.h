#pragma once
// The main window's commands on the selected files (Load, Convert, Compress, Decompress,
// Information, Copy, Rename, Delete), their common frame, and the pieces they share with
// drag and drop: loading files into image windows and decompressing to a chosen format.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::win {
class Window;
}

namespace kivo::ui {

class MainWindow;

// Most files one command works on.
inline constexpr int MAX_SELECTED_FILES = 100;

// One selected file: its name and its full path in the current directory.
struct SelectedFile {
    std::string name; // the file's name
    std::string path; // the current directory joined with the name
};

// The files of the selected lines, at most MAX_SELECTED_FILES, taken before the command's
// work starts (a refill of the list during the work does not change them).
std::vector<SelectedFile> SelectedFiles(const MainWindow &window);

// The common frame: with no line selected says "Please select image(s)"; otherwise runs the
// command's work on the selected files. Afterwards every line is deselected and the file list
// gets the focus.
using FileCommandWork = void (*)(MainWindow &window, const std::vector<SelectedFile> &files);
void RunFileCommand(MainWindow &window, FileCommandWork work);

// The status line of a file's work: the text and the name, and while a compression or
// decompression polls for Escape, how many rows it has done; cleared when the scope ends.
class FileStatus {
public:
    // totalRows 0: the decompression's own output height, known once its header is read.
    FileStatus(MainWindow &window, const std::string &text, const std::string &name,
               int32_t totalRows = 0);
    ~FileStatus();
    FileStatus(const FileStatus &) = delete;
    FileStatus &operator=(const FileStatus &) = delete;

private:
    MainWindow &window_; // whose status line it is
};

// The text the status line shows while a file's rows are worked on: "Compressing SUNSET.TGA
// (row 120 of 480)"; without a known total only the text and the name.
std::string ProgressText(const std::string &text, const std::string &name, int32_t rowsDone,
                         int32_t totalRows);

// Decompresses a compressed file to the file type and depth of a dialog (1 PCX, 2 GIF, 3 TIFF
// 8 or 24, 4 TGA 8, 16, 24, 32, 6 BMP 4, 8, 24, 14 the same in OS/2 form) through the entry
// point of that type with its format code. Returns the entry point's result (-23 for a depth
// it does not list, -13 for another type).
int DecompressToType(const std::string &source, const std::string &target, int type, int bits);
// The format code of the decompress entry point for a type and depth; -1 when none.
int DecompressCode(int type, int bits);

// The compressed type code 0 KIVO, 1 JFIF, 2 JTIF, 3 K_JFIF, 4 K_JTIF of the first type flag
// set (0 when none), and the file type of its files (5, 10, 11; 0 when no flag is set).
int CompressedTypeCode(uint16_t typeFlags);
int CompressedFileType(uint16_t typeFlags);

struct CompressionReport;
// The report of a compression of source into target with the current QFactor that started
// at t0 and ended at t1 (hundredths of the day): the two file sizes, their ratio, the type,
// the QFactor, the time taken (across midnight too) and the target's name.
CompressionReport CompressionReportFor(const std::string &source, const std::string &target,
                                       int32_t t0, int32_t t1);

// True when both names lead to one existing file (the same device and inode).
bool SameFile(const std::string &a, const std::string &b);

// Copies one file in blocks of 10240 bytes. When the target exists, asks "Replace %s?" first
// (No: 0). Returns 1; -10 when the source cannot be opened, -14 when the target cannot be
// created (or is the source itself), -5 on a read or write error; a failed copy leaves no
// target behind.
int CopyOneFile(win::Window *owner, const std::string &source, const std::string &target);

// Loads files as Load does: bitmap files are read by their image windows, compressed files
// decompressed into theirs, cascaded from (0, 0); the average palette is applied afterwards
// when it is in use. Files that are not recognised are skipped.
void LoadFiles(MainWindow &window, const std::vector<SelectedFile> &files);

// Decompresses a file into a new image window titled " Decompress" at (0, 0), sized to the
// image; says "Decompression FAILED!" when that fails.
void DecompressToScreen(MainWindow &window, const SelectedFile &file);

// The commands.
void LoadCommand(MainWindow &window);
void ConvertCommand(MainWindow &window);
void CompressCommand(MainWindow &window);
void DecompressCommand(MainWindow &window);
void InformationCommand(MainWindow &window);
void CopyCommand(MainWindow &window);
void RenameCommand(MainWindow &window);
void DeleteCommand(MainWindow &window);

} // namespace kivo::ui
