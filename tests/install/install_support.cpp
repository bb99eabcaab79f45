/*
 * Gives the install tests a scripted keyboard, screen and file readers, and archives to unpack. A
 * ScriptedConsole makes itself the console of the kivo routines when built and takes itself out
 * when destroyed, so two should not overlap. Keys queue up from the constructor and Add and leave
 * in order through ReadKey. WriteArchive passes its members to libarchive in the order given,
 * which lets a test place a link before an entry that goes through it.
 */
#include "install_support.h"

#include "install/keys.h"

#include <archive.h>
#include <archive_entry.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace kvtest {

ScriptedConsole::ScriptedConsole(std::vector<int> keys) : keys_(keys.begin(), keys.end()) {
    kivo::SetConsole(this);
    // A handler set by an earlier test must not act in this one.
    kivo::SetInputClosedHandler(nullptr);
}

ScriptedConsole::~ScriptedConsole() {
    kivo::SetConsole(nullptr);
}

void ScriptedConsole::Add(std::vector<int> keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

int ScriptedConsole::ReadKey() {
    if (keys_.empty()) {
        // ADD_FAILURE does not stop the test, so the routine under test still gets a key code, the
        // one for closed input, and can wind down.
        ADD_FAILURE() << "a key was read after the end of the script";
        return kivo::KEY_INPUT_CLOSED;
    }
    int k = keys_.front();
    keys_.pop_front();
    return k;
}

std::string RowText(int row, int col, int count) {
    std::string s;
    for (int c = col; c < col + count && c < kivo::SCREEN_COLS; c++)
        s += char(kivo::Screen().at(row, c).ch);
    return s;
}

std::vector<int> Typed(const std::string &text) {
    std::vector<int> keys;
    // The unsigned type keeps codes from 0x80 up positive: 0xE9 becomes key 233, not -23.
    for (unsigned char c : text)
        keys.push_back(c);
    return keys;
}

std::string ReadText(const std::string &path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteArchive(const std::string &path, const std::vector<ArchiveMember> &members) {
    archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const ArchiveMember &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_perm(e, m.mode);
        switch (m.type) {
        case 'd':
            archive_entry_set_filetype(e, AE_IFDIR);
            break;
        case 'l':
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.data.c_str());
            break;
        case 'h':
            // A hard link is a regular entry with a link target and no data of its own.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, m.data.c_str());
            break;
        case 'c':
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdevmajor(e, 1);
            archive_entry_set_rdevminor(e, 3);
            break;
        default:
            archive_entry_set_filetype(e, AE_IFREG);
            // The size goes into the tar header, so it must be known before the header is written.
            archive_entry_set_size(e, la_int64_t(m.data.size()));
            break;
        }
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << m.name;
        if (m.type == 'f' && !m.data.empty())
            archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

} // namespace kvtest
