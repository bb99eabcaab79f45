#pragma once
// Fixtures of the installer's tests: a console that plays a script of keys and records bells,
// and small archives written with libarchive.
#include "install/screen.h"

#include <deque>
#include <string>
#include <vector>

namespace kvtest {

// A Console that hands out scripted keys and counts what the routines asked of it. Installed
// for the test's lifetime; when the script runs out, reading a key fails the test.
class ScriptedConsole : public kivo::Console {
public:
    explicit ScriptedConsole(std::vector<int> keys = {});
    ~ScriptedConsole() override;
    void Show(const kivo::ShadowScreen &) override { shows++; }
    int ReadKey() override;
    void Bell() override { bells++; }
    void Sleep(int ms) override { sleptMs += ms; }
    void Add(std::vector<int> keys);

    int shows = 0;   // Show calls
    int bells = 0;   // Bell calls
    int sleptMs = 0; // milliseconds waited in total

private:
    std::deque<int> keys_;
};

// The text of a screen row from a column on (code page 437 codes as chars).
std::string RowText(int row, int col = 0, int count = kivo::SCREEN_COLS);

// Keys for a text typed character by character.
std::vector<int> Typed(const std::string &text);

// A whole file as text (empty when it cannot be read).
std::string ReadText(const std::string &path);

// One member of a test archive.
struct ArchiveMember {
    std::string name;     // path inside the archive
    char type = 'f';      // 'f' file, 'd' directory, 'l' symbolic link, 'h' hard link, 'c' device
    std::string data;     // file contents, or the link target
    unsigned mode = 0644; // permission bits
};

// Writes a gzip-compressed tar holding the members.
void WriteArchive(const std::string &path, const std::vector<ArchiveMember> &members);

} // namespace kvtest
