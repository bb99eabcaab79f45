#include "host/temp_names.h"

#include <cerrno>
#include <cstdlib>

namespace kivo::host {

std::string TempDirectory() {
    for (const char *var : {"TMP", "TMPDIR"}) {
        const char *v = std::getenv(var);
        if (v && *v && IsDirectory(v))
            return v;
    }
    return ".";
}

File CreateUniqueFile(const std::string &dir, const std::string &prefix, const std::string &ext,
                      std::string *path, size_t maxBase) {
    File f;
    std::string base = dir.empty() ? "." : dir;
    if (base.back() != '/')
        base += '/';
    for (unsigned long n = 0;; n++) {
        std::string num = std::to_string(n);
        if (prefix.size() + num.size() > maxBase)
            break; // every name of the allowed length is taken
        std::string candidate = base + prefix + num + ext;
        if (f.CreateNew(candidate)) {
            if (path)
                *path = candidate;
            return f;
        }
        // Only a name clash moves on to the next number. The clash is read from errno, not by
        // looking for the file afterwards: another job may delete its file in between.
        if (errno != EEXIST)
            break;
    }
    return f;
}

} // namespace kivo::host
