#pragma once
// The extractor's work: unpacking an archive (tar, compressed or not, and the other formats
// libarchive reads) into the current directory, refusing every entry that could land outside it.
#include <functional>
#include <string>

namespace kivo {

// What one extraction did.
struct ExtractReport {
    int extracted = 0; // entries written
    int refused = 0;   // entries refused as unsafe
    int failed = 0;    // entries that could not be written
};

// Entry kinds CheckEntry tells apart.
enum ArchiveEntryKind {
    ENTRY_FILE = 0,      // regular file
    ENTRY_DIRECTORY = 1, // directory
    ENTRY_SYMLINK = 2,   // symbolic link (linkTarget is its target)
    ENTRY_HARDLINK = 3,  // hard link to an earlier entry (linkTarget is that entry's name)
    ENTRY_SPECIAL = 4,   // device, pipe or socket
};

// Why an entry must not be extracted, or nullptr when it is safe: names must be relative and
// never step up with "..", symbolic links must point inside without "..", hard links must name
// an entry inside, and devices, pipes and sockets are not made.
const char *CheckEntry(const std::string &name, ArchiveEntryKind kind,
                       const std::string &linkTarget);

// Unpacks the archive into the current directory, telling each entry to `log` (one line each).
// Unsafe entries are refused and skipped; a file entry that cannot be written whole is removed
// again, and the log says why (the system's reason where there is one). Returns 0 when every entry was extracted, 1 when some
// were refused or failed, 2 when the archive could not be read at all.
int ExtractArchive(const std::string &archivePath,
                   const std::function<void(const std::string &)> &log, ExtractReport *report);

} // namespace kivo
