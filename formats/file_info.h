#pragma once
// File type detection by content and the small file-information record.
#include <cstdint>

namespace kivo {

// What GetImageFileInfo reports about a file.
struct ImageFileInfo {
    int fileType = 0;     // format code (FILE_...), 0 until recognised
    char name[256] = {};  // the caller's own use; GetImageFileInfo never touches it
    int32_t width = 0;    // pixels per row
    int32_t height = 0;   // rows
    int bitsPerPixel = 0; // as the header states it (3 or 5 for some GIF files)
    int64_t fileSize = 0; // length of the file in bytes
};

// Bytes of the file's start that the header tests look at.
inline constexpr int FILE_INFO_PROBE_BYTES = 1000;
// The highest PCX version byte of ZSoft's header (0, 2, 3, 4 and 5 are all in use).
inline constexpr int PCX_LAST_VERSION = 5;

// Decides the file's format from its contents (TGA, BMP, PCX, TIFF, GIF, KIVO, JFIF, tried in
// that order) and fills info. Returns 1; -10 when the file cannot be opened, -7 when it is
// empty, -9 when no format matched. The file is closed in every case.
[[nodiscard]] int GetImageFileInfo(const char *fileName, ImageFileInfo *info);

// The depth the file's reader loads it at: the stated one, but for GIF files, whose colour
// tables of 3 bits load as 4-bit images and of 5 to 7 bits as 8-bit ones.
int LoadedBitsPerPixel(const ImageFileInfo &info);

} // namespace kivo
