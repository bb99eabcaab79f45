/*
 * Turns directory searches into the sorted lines of a file list. A pattern from GroupSearchPattern
 * goes to AddMatchingFiles, which appends to the caller's array and returns the new count, ready
 * to be passed to the next search. SortFileTable then orders the used entries and FormatFileLine
 * prints one of them. Nothing is kept between calls, so the table, its count and its limit are the
 * caller's to hold.
 */
#include "ui/file_list.h"

#include "host/find.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kivo::ui {

// The ids do not rise with the group index: TIF, index 2, has 210 and PCX, index 3, has 209.
const int FILE_GROUP_CHECKBOX[FG_COUNT] = {207, 208, 210, 209, 211, 212, 213, 214, 215};
const int FILE_GROUP_PROFILE[FG_COUNT] = {-1,     PG_TGA, PG_TIF,  PG_PCX, PG_GIF,
                                          PG_BMP, PG_CMP, PG_JFIF, PG_JTIF};

std::string GroupSearchPattern(const std::string &match, const char *extension) {
    // Reads at most three characters, so an extension of three without a closing zero is not
    // overrun.
    std::string ext(extension, strnlen(extension, 3));
    size_t dot = match.find_last_of('.');
    if (dot == std::string::npos)
        return match + ext;
    // The dot itself is kept: "*.*" is cut to "*." and with TGA becomes "*.TGA".
    return match.substr(0, dot + 1) + ext;
}

void SetEntryTime(FileEntry *e, std::time_t modified) {
    std::tm tm{};
    localtime_r(&modified, &tm);
    // The year as a byte counted from 1900; the listing prints its last two digits.
    int year = tm.tm_year < 80 ? 80 : tm.tm_year > 255 ? 255 : tm.tm_year;
    // 2024 arrives as 124 and is stored so; years before 1980 become 80, years after 2155 become
    // 255.
    e->year = uint8_t(year);
    e->month = uint8_t(tm.tm_mon + 1);
    e->day = uint8_t(tm.tm_mday);
    e->hour = int16_t(tm.tm_hour);
    e->minute = int16_t(tm.tm_min);
    e->second = int16_t(tm.tm_sec / 2 * 2);
}

namespace {

// A found entry the list shows: a normal file whose name does not start with ".".
bool Listable(const host::FoundFile &f) {
    return !f.isDirectory && !f.name.empty() && f.name[0] != '.';
}

} // namespace

int CountMatchingFiles(const std::string &dir, const std::string &pattern) {
    host::FileFinder finder;
    host::FoundFile f;
    int n = 0;
    for (bool ok = finder.FindFirst(dir, pattern, &f); ok; ok = finder.FindNext(&f))
        n += Listable(f) ? 1 : 0;
    return n;
}

int AddMatchingFiles(FileEntry *table, int count, int max, const std::string &dir,
                     const std::string &pattern, int16_t group) {
    if (count >= max)
        return count;
    host::FileFinder finder;
    host::FoundFile f;
    for (bool ok = finder.FindFirst(dir, pattern, &f); ok && count < max;
         ok = finder.FindNext(&f)) {
        if (!Listable(f))
            continue;
        FileEntry &e = table[count];
        std::memset(&e, 0, sizeof e);
        std::snprintf(e.name, sizeof e.name, "%s", f.name.c_str());
        e.group = group;
        e.size = f.size;
        SetEntryTime(&e, f.modified);
        count++;
    }
    return count;
}

namespace {

// Name order: letters compared without case first, then byte by byte, so "apple" comes before
// "Banana" and equal-looking names still get a fixed order.
int CompareNames(const char *a, const char *b) {
    for (size_t i = 0;; i++) {
        // The casts keep bytes above 127 from turning negative, for which tolower is undefined.
        int ca = std::tolower((unsigned char)a[i]), cb = std::tolower((unsigned char)b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            break;
    }
    return std::strcmp(a, b);
}

bool Greater(const FileEntry &a, const FileEntry &b) {
    if (a.group != b.group)
        return a.group > b.group;
    return CompareNames(a.name, b.name) > 0;
}

} // namespace

// Equal entries are not exchanged, as Greater is strict; a count of 0 or 1 makes no pass.
void SortFileTable(FileEntry *table, int count) {
    // The plain exchange sort: count - 1 passes over every neighbouring pair.
    for (int i = 0; i < count - 1; i++)
        for (int j = 0; j < count - 1; j++)
            if (Greater(table[j], table[j + 1]))
                std::swap(table[j], table[j + 1]);
}

std::string FormatFileLine(const FileEntry &e) {
    // The 64 extra bytes hold the widest size, the tabs, date, time and trailing blanks, so even a
    // 255-byte name is not cut.
    char line[FILE_NAME_MAX + 64];
    std::snprintf(line, sizeof line, "%s\t%-9lld\t%02d/%02d/%02d\t%02d:%02d        ", e.name,
                  (long long)e.size, e.month, e.day, e.year % 100, e.hour, e.minute);
    return line;
}

std::string FilesShownText(int listed, int matching) {
    if (matching <= listed)
        return {};
    return std::to_string(listed) + " of " + std::to_string(matching) + " files shown";
}

} // namespace kivo::ui
