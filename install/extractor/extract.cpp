#include "install/extractor/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace kivo {

namespace {

// True when a path has a ".." component.
bool StepsUp(const std::string &p) {
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        if (p.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

ArchiveEntryKind KindOf(archive_entry *e) {
    if (archive_entry_hardlink(e))
        return ENTRY_HARDLINK;
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
        return ENTRY_FILE;
    case AE_IFDIR:
        return ENTRY_DIRECTORY;
    case AE_IFLNK:
        return ENTRY_SYMLINK;
    default:
        return ENTRY_SPECIAL;
    }
}

// The reason of the last error: the system's words when a system call failed ("No space left
// on device"), else libarchive's message, else a plain statement.
std::string ErrorText(archive *a) {
    const char *s = archive_error_string(a);
    int error = archive_errno(a);
    std::string system = error > 0 ? std::strerror(error) : "";
    if (!s || !*s)
        return system.empty() ? "the archive library gave no reason" : system;
    if (system.empty() || std::string(s).find(system) != std::string::npos)
        return s;
    return std::string(s) + ": " + system;
}

struct ReadCloser {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive *a) const { archive_write_free(a); }
};

// Copies the entry's data from the reader to the disk writer block by block. Returns null, or
// the side that failed (the reader: a damaged or cut archive; the writer: the disk).
archive *CopyData(archive *in, archive *out) {
    for (;;) {
        const void *buf;
        size_t size;
        la_int64_t offset;
        int r = archive_read_data_block(in, &buf, &size, &offset);
        if (r == ARCHIVE_EOF)
            return nullptr;
        if (r < ARCHIVE_OK)
            return in;
        if (archive_write_data_block(out, buf, size, offset) < ARCHIVE_OK)
            return out;
    }
}

} // namespace

const char *CheckEntry(const std::string &name, ArchiveEntryKind kind,
                       const std::string &linkTarget) {
    if (name.empty())
        return "empty name";
    if (name[0] == '/')
        return "absolute path";
    if (StepsUp(name))
        return "path leaves the directory";
    switch (kind) {
    case ENTRY_SPECIAL:
        return "device, pipe or socket";
    case ENTRY_SYMLINK:
        // A relative target without ".." resolves below the link's own folder whatever the
        // other links inside are, so no chain of such links can lead out.
        if (linkTarget.empty() || linkTarget[0] == '/' || StepsUp(linkTarget))
            return "link leaves the directory";
        return nullptr;
    case ENTRY_HARDLINK:
        if (linkTarget.empty() || linkTarget[0] == '/' || StepsUp(linkTarget))
            return "link leaves the directory";
        return nullptr;
    default:
        return nullptr;
    }
}

int ExtractArchive(const std::string &archivePath,
                   const std::function<void(const std::string &)> &log, ExtractReport *report) {
    ExtractReport local;
    ExtractReport &rep = report ? *report : local;
    rep = ExtractReport{};
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    if (!in || !out)
        return 2;
    archive_read_support_filter_all(in.get());
    archive_read_support_format_all(in.get());
    // libarchive's own guards stay on behind CheckEntry: nothing is written through a symbolic
    // link already on disk, and no name may be absolute or hold "..". Owners and set-id bits
    // are not restored.
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                       ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 10240) != ARCHIVE_OK) {
        log("kivo: cannot read " + archivePath + ": " + ErrorText(in.get()));
        return 2;
    }
    for (;;) {
        archive_entry *e;
        int r = archive_read_next_header(in.get(), &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            log(std::string("kivo: damaged archive: ") + ErrorText(in.get()));
            rep.failed++;
            break;
        }
        const char *p = archive_entry_pathname(e);
        std::string name = p ? p : "";
        ArchiveEntryKind kind = KindOf(e);
        const char *link = kind == ENTRY_HARDLINK  ? archive_entry_hardlink(e)
                           : kind == ENTRY_SYMLINK ? archive_entry_symlink(e)
                                                   : nullptr;
        if (const char *why = CheckEntry(name, kind, link ? link : "")) {
            log("kivo: refused " + name + ": " + why);
            rep.refused++;
            continue;
        }
        log("  extracting: " + name);
        archive *failed = nullptr;
        bool created = false; // the entry's file exists on disk now
        if (archive_write_header(out.get(), e) < ARCHIVE_WARN) {
            failed = out.get();
        } else {
            created = kind == ENTRY_FILE;
            if (archive_entry_size(e) > 0)
                failed = CopyData(in.get(), out.get());
            if (!failed && archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
                failed = out.get();
        }
        if (failed) {
            log("kivo: cannot write " + name + ": " + ErrorText(failed));
            // A file that did not get its contents goes: a cut entry would otherwise stay at
            // the size its header claims, filled with nothing.
            if (created) {
                (void)archive_write_finish_entry(out.get());
                ::unlink(name.c_str());
            }
            rep.failed++;
            continue;
        }
        rep.extracted++;
    }
    archive_write_close(out.get());
    return rep.refused || rep.failed ? 1 : 0;
}

} // namespace kivo
