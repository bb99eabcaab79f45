/*
 * Searches one directory for names that match a DOS wildcard pattern. FindFirst opens a directory
 * stream in a fresh State and goes straight on to FindNext, which reads from where the stream
 * stands, filters by DosMatch and fills the result from stat. Matches therefore come in readdir's
 * order, unsorted.
 */
#include "host/find.h"

#include <cctype>
#include <dirent.h>
#include <sys/stat.h>

namespace kivo::host {

// Wildcard match of one name part: "*" any run, "?" one character, case ignored.
static bool MatchPart(const char *p, const char *pe, const char *n, const char *ne) {
    while (p < pe) {
        if (*p == '*') {
            // Tries the longest run first; k reaches n last, so the star may also match nothing.
            for (const char *k = ne; k >= n; k--)
                if (MatchPart(p + 1, pe, k, ne))
                    return true;
            return false;
        }
        if (n == ne)
            return false;
        if (*p != '?' && std::tolower((unsigned char)*p) != std::tolower((unsigned char)*n))
            return false;
        p++;
        n++;
    }
    return n == ne;
}

bool DosMatch(const std::string &pattern, const std::string &name) {
    // Without this shortcut "*" would split into base "*" and an empty extension, and miss
    // "a.txt".
    if (pattern == "*.*" || pattern == "*")
        return true;
    // The last dot counts: "a.tar.gz" gives base "a.tar" and extension "gz".
    size_t pd = pattern.find_last_of('.');
    size_t nd = name.find_last_of('.');
    std::string pb = pd == std::string::npos ? pattern : pattern.substr(0, pd);
    std::string pe = pd == std::string::npos ? "" : pattern.substr(pd + 1);
    std::string nb = nd == std::string::npos ? name : name.substr(0, nd);
    std::string ne = nd == std::string::npos ? "" : name.substr(nd + 1);
    auto m = [](const std::string &p, const std::string &n) {
        return MatchPart(p.data(), p.data() + p.size(), n.data(), n.data() + n.size());
    };
    return m(pb, nb) && m(pe, ne);
}

struct FileFinder::State {
    DIR *dir = nullptr;  // the open directory stream
    std::string path;    // the directory searched
    std::string pattern; // the DOS pattern
    bool includeDots = false;
    ~State() {
        if (dir)
            closedir(dir);
    }
};

FileFinder::FileFinder() = default;
// Defined here, where State is complete, as unique_ptr needs to delete it.
FileFinder::~FileFinder() = default;

bool FileFinder::FindFirst(const std::string &dir, const std::string &pattern, FoundFile *out,
                           bool includeDots) {
    // Replacing the State closes the stream of an earlier search.
    state_ = std::make_unique<State>();
    state_->path = dir.empty() ? "." : dir;
    state_->pattern = pattern;
    state_->includeDots = includeDots;
    state_->dir = opendir(state_->path.c_str());
    if (!state_->dir)
        return false;
    return FindNext(out);
}

bool FileFinder::FindNext(FoundFile *out) {
    if (!state_ || !state_->dir)
        return false;
    while (struct dirent *e = readdir(state_->dir)) {
        std::string name = e->d_name;
        if ((name == "." || name == "..") && !state_->includeDots)
            continue;
        // The dot entries, when wanted, are reported whatever the pattern.
        if (name != "." && name != ".." && !DosMatch(state_->pattern, name))
            continue;
        struct stat st;
        std::string full = state_->path + "/" + name;
        // stat follows symbolic links, so a link to a directory counts as one; a dangling link is
        // skipped.
        if (::stat(full.c_str(), &st) != 0)
            continue;
        out->name = name;
        out->isDirectory = S_ISDIR(st.st_mode);
        out->size = out->isDirectory ? 0 : st.st_size;
        out->modified = st.st_mtime;
        return true;
    }
    return false;
}

} // namespace kivo::host
