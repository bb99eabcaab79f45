#pragma once
// Find first / find next over one directory with DOS-style wildcards.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace kivo::host {

// DOS matching: name and pattern are split at their last "." into base and extension; "*"
// matches any run and "?" one character within each part; "*.*" matches every name. The
// comparison ignores case.
bool DosMatch(const std::string &pattern, const std::string &name);

// One directory entry found.
struct FoundFile {
    std::string name;     // last path component, in full
    bool isDirectory;     // true for a directory
    int64_t size;         // size in bytes (0 for directories)
    std::time_t modified; // modification time
};

// Iterates the entries of a directory whose names match a DOS pattern.
class FileFinder {
public:
    FileFinder();
    ~FileFinder();
    FileFinder(const FileFinder &) = delete;
    FileFinder &operator=(const FileFinder &) = delete;

    // Starts a search of dir for pattern; false when nothing matches or dir cannot be read.
    // "." and ".." are reported only when includeDots is set.
    bool FindFirst(const std::string &dir, const std::string &pattern, FoundFile *out,
                   bool includeDots = false);
    // The next match; false when there is none.
    bool FindNext(FoundFile *out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kivo::host
