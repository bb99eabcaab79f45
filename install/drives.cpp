/*
 * Builds the drive table from the environment and the defaults, and answers which drive holds a
 * directory and how a name is really spelled on disk. Table entries and the directory being looked
 * up both pass through Absolute, so links and dots are resolved alike before Holds compares them
 * component by component.
 */
#include "install/drives.h"

#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <system_error>

namespace fs = std::filesystem;

namespace kivo {

namespace {

// The path made absolute and free of "." and ".." without touching the disk beyond what
// weakly_canonical resolves.
std::string Absolute(const std::string &p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec)
        return p;
    fs::path canon = fs::weakly_canonical(abs, ec);
    return (ec ? abs.lexically_normal() : canon).string();
}

// True when `inner` is `outer` or lies below it (whole path components compared).
bool Holds(const fs::path &outer, const fs::path &inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        // A path ending in a separator has an empty last component, which must not be required of
        // the inner path.
        if (o->empty()) // a trailing separator
            continue;
        if (i == inner.end() || *o != *i)
            return false;
    }
    return true;
}

} // namespace

int DriveIndex(char letter) {
    if (letter >= 'a' && letter <= 'z')
        return letter - 'a';
    if (letter >= 'A' && letter <= 'Z')
        return letter - 'A';
    return -1;
}

std::string MatchName(const std::string &dir, const std::string &name) {
    std::error_code ec;
    if (fs::exists(fs::path(dir) / name, ec))
        return name;
    // An unreadable directory or an error during the scan ends the loop, and the name comes back
    // as given.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (strcasecmp(entry.c_str(), name.c_str()) == 0)
            return entry;
    }
    return name;
}

DriveTable LoadDriveTable(const std::string &programDir) {
    DriveTable table;
    for (int d = 0; d < DRIVE_COUNT; d++) {
        std::string var = std::string("KIVO_DRIVE_") + char('A' + d);
        const char *value = std::getenv(var.c_str());
        if (value && *value)
            table.dir[d] = Absolute(value);
    }
    std::error_code ec;
    // Defaults fill only entries the environment left empty, so a variable that is set takes
    // precedence.
    if (table.dir[0].empty() && !programDir.empty() &&
        fs::is_regular_file(fs::path(programDir) / MatchName(programDir, "KIVO.EXE"), ec))
        table.dir[0] = Absolute(programDir);
    const char *home = std::getenv("HOME");
    if (table.dir[2].empty() && home && *home)
        table.dir[2] = Absolute(home);
    return table;
}

int CurrentDriveNumber(const DriveTable &table, const std::string &cwd) {
    fs::path here = Absolute(cwd);
    int best = 0;
    size_t bestDepth = 0;
    for (int d = 0; d < DRIVE_COUNT; d++) {
        if (table.dir[d].empty())
            continue;
        fs::path root = table.dir[d];
        size_t depth = size_t(std::distance(root.begin(), root.end()));
        // Strictly deeper wins, so of two letters for one directory the earlier stays. With C: at
        // /home/u and D: at /home/u/games, a start in /home/u/games/x matches both, at depths 3
        // and 4, and gives 4 for D:.
        if (Holds(root, here) && (best == 0 || depth > bestDepth)) {
            best = d + 1;
            bestDepth = depth;
        }
    }
    return best;
}

} // namespace kivo
