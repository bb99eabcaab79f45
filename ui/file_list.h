#pragma once
// The main window's file table: the image files of the current directory that match the
// pattern, one entry per file and checked group, sorted by group and name, and the text of
// each line of the file list.
#include "ui/profile.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace kivo::ui {

// The file groups in listing order; the index is the entry's group index.
enum FileGroup {
    FG_OTHER = 0, // "OTHER:" - the match pattern as typed
    FG_TGA = 1,
    FG_TIF = 2,
    FG_PCX = 3,
    FG_GIF = 4,
    FG_BMP = 5,
    FG_CMP = 6,
    FG_JFIF = 7,
    FG_JTIF = 8,
    FG_COUNT = 9 // number of groups
};

// The check box of each group, in group order.
extern const int FILE_GROUP_CHECKBOX[FG_COUNT];
// The profile group (extension) of each group; -1 for OTHER.
extern const int FILE_GROUP_PROFILE[FG_COUNT];

// Entries the table holds at most.
inline constexpr int FILE_TABLE_SIZE = 500;
// Longest name kept (the host's last path component).
inline constexpr int FILE_NAME_MAX = 255;

// One file of the list.
struct FileEntry {
    char name[FILE_NAME_MAX + 1]; // file name in full, zero-terminated
    int16_t group;                // FileGroup of the search that found it
    int64_t size;                 // file size in bytes
    uint8_t month;                // 1..12
    uint8_t day;                  // 1..31
    uint8_t year;                 // year - 1900
    int16_t hour;                 // 0..23
    int16_t minute;               // 0..59
    int16_t second;               // 0..58, even
};

// The search pattern of a group: the match pattern itself for OTHER; for a type group the part
// after the last "." replaced by the extension, or the extension appended when there is no ".".
std::string GroupSearchPattern(const std::string &match, const char *extension);

// Fills an entry's date and time from a modification time (local time, seconds rounded down to
// even as a directory entry keeps them).
void SetEntryTime(FileEntry *e, std::time_t modified);

// Adds the normal files of dir that match pattern, until the table holds max entries; returns
// the new count. Directories and hidden files (a leading ".") are not listed.
int AddMatchingFiles(FileEntry *table, int count, int max, const std::string &dir,
                     const std::string &pattern, int16_t group);

// The number of files of dir that AddMatchingFiles would list for the pattern, with no limit.
int CountMatchingFiles(const std::string &dir, const std::string &pattern);

// The status line text of a listing that the table cut short ("500 of 602 files shown"), or
// empty when every matching file is listed.
std::string FilesShownText(int listed, int matching);

// Exchange sort by group index, then name.
void SortFileTable(FileEntry *table, int count);

// The line of the file list for an entry: name, size, date (month/day/year) and time, tab
// separated.
std::string FormatFileLine(const FileEntry &e);

// Tab stops of a line, in pixels from the tab origin, and the tab origin.
inline constexpr int FILE_LINE_TABS[3] = {80, 160, 250};
inline constexpr int FILE_LINE_TAB_ORIGIN = 100;

} // namespace kivo::ui
