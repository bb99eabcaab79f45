// The file table: search patterns of the groups, dates and times, the listing of a folder with
// its cap, the sort and the text of a line.
#include "gui_support.h"

#include "ui/file_list.h"

#include <cstring>
#include <ctime>
#include <vector>

using namespace kivo::ui;

namespace {

FileEntry Entry(const char *name, int group) {
    FileEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.group = int16_t(group);
    return e;
}

long LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return long(std::mktime(&tm));
}

} // namespace

TEST(FileList, GroupSearchPatterns) {
    struct Case {
        const char *match, *ext, *pattern;
    } cases[] = {
        {"*.*", "TGA", "*.TGA"},
        {"A*", "TGA", "A*TGA"}, // no dot: the extension is appended directly
        {"SUN*.BMP", "TIF", "SUN*.TIF"},
        {"a.b.*", "GIF", "a.b.GIF"}, // cut at the last dot
        {"", "PCX", "PCX"},
        {"X.", "JFI", "X.JFI"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GroupSearchPattern(c.match, c.ext), c.pattern) << c.match;
}

TEST(FileList, LineShowsNameSizeDateAndTime) {
    FileEntry e = Entry("SUNSET.TGA", FG_TGA);
    e.size = 12345;
    SetEntryTime(&e, std::time_t(LocalTime(1992, 3, 7, 14, 5, 33)));
    EXPECT_EQ(e.year, 92);
    EXPECT_EQ(e.second, 32); // kept in two-second steps
    EXPECT_EQ(FormatFileLine(e), "SUNSET.TGA\t12345    \t03/07/92\t14:05        ");

    FileEntry late = Entry("a-rather-long-file-name.bmp", FG_BMP);
    late.size = 7;
    SetEntryTime(&late, std::time_t(LocalTime(2026, 12, 1, 9, 0, 0)));
    EXPECT_EQ(late.year, 126);
    // Names in full; the year shows its last two digits.
    EXPECT_EQ(FormatFileLine(late),
              "a-rather-long-file-name.bmp\t7        \t12/01/26\t09:00        ");
}

TEST(FileList, SortsByGroupThenName) {
    std::vector<FileEntry> t = {Entry("ZEBRA.BMP", FG_BMP), Entry("b.tga", FG_TGA),
                                Entry("Apple.bmp", FG_BMP), Entry("C.TGA", FG_TGA),
                                Entry("a.tga", FG_TGA),     Entry("OTHER.TXT", FG_OTHER)};
    SortFileTable(t.data(), int(t.size()));
    const char *order[] = {"OTHER.TXT", "a.tga", "b.tga", "C.TGA", "Apple.bmp", "ZEBRA.BMP"};
    for (size_t i = 0; i < t.size(); i++)
        EXPECT_STREQ(t[i].name, order[i]) << i;
}

TEST(FileList, ListsMatchingNormalFilesOnly) {
    kvtest::TempDir dir;
    for (const char *n : {"sunset.tga", "SUNSET2.TGA", "notes.txt", ".hidden.tga", "ab.TgA"})
        kvtest::MakeFile(dir.file(n), 3);
    std::filesystem::create_directory(dir.path() / "pics.tga");
    std::vector<FileEntry> t(10);
    int n = AddMatchingFiles(t.data(), 0, 10, dir.path().string(), "*.TGA", FG_TGA);
    ASSERT_EQ(n, 3); // any case; no directory, no hidden file
    SortFileTable(t.data(), n);
    EXPECT_STREQ(t[0].name, "ab.TgA");
    EXPECT_STREQ(t[1].name, "sunset.tga");
    EXPECT_STREQ(t[2].name, "SUNSET2.TGA");
    EXPECT_EQ(t[0].size, 3);
    EXPECT_EQ(t[0].group, FG_TGA);
}
