#include "cli/staged_output.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/jobs.h"
#include "host/file.h"
#include "host/temp_names.h"
#include "image/return_codes.h"

namespace kivo::cli {

namespace {

// Longest part of the target's name kept in a hidden name, so that the hidden name stays
// within the 255 bytes a name may have.
constexpr size_t TEMP_NAME_KEEP = 200;
// Most symbolic links followed from one name (as the kernel's own limit).
constexpr int MAX_LINKS = 40;
// Bytes moved at a time when copying a scratch file or a source.
constexpr size_t COPY_CHUNK = 1 << 16;

std::mutex registryLock;        // guards registry
std::set<std::string> registry; // named temporary files held by running jobs

void Register(const std::string &path) {
    std::lock_guard<std::mutex> g(registryLock);
    registry.insert(path);
}

void Unregister(const std::string &path) {
    std::lock_guard<std::mutex> g(registryLock);
    registry.erase(path);
}

// The folder part of a path, "." for a bare name.
std::string FolderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file systems that cannot make unnamed files say so with one of these.
bool NoUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// An unnamed file in dir (O_TMPFILE), -1 with errno when the folder refuses it.
int OpenUnnamed(const std::string &dir, mode_t mode) {
    return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// A hidden file beside the target, for folders on file systems without unnamed files.
int OpenHidden(const std::string &dir, const std::string &target, std::string *named) {
    std::string name = host::PathFileName(target).substr(0, TEMP_NAME_KEEP);
    // A hidden name that says whose it is: ".out.tga.kvtool0.part".
    host::File f = host::CreateUniqueFile(dir, "." + name + ".kvtool", ".part", named, 250);
    return f.Release();
}

// Closes a handle and forgets it.
void CloseFd(int *fd) {
    host::CloseHandle(*fd);
    *fd = -1;
}

// Copies everything from `in` (from its position) to `out`. A read or write that a signal
// interrupts ends the copy when the run is being cancelled; other interruptions are retried.
// False with errno on a failure.
bool CopyAll(int in, int out) {
    char buf[COPY_CHUNK];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR && !CancelRequested())
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR && !CancelRequested())
                continue;
            if (w <= 0) {
                if (w == 0)
                    errno = EIO;
                return false;
            }
            done += w;
        }
    }
}

// A scratch file in the temporary folder: unnamed, or named and removed at once (it is reached
// through its handle). -1 with the reason noted when the folder refuses files.
int OpenScratchFile() {
    std::string dir = host::TempDirectory();
    int fd = OpenUnnamed(dir, 0600);
    if (fd < 0 && NoUnnamedFiles(errno)) {
        std::string named;
        fd = OpenHidden(dir, "kvtool", &named);
        if (fd >= 0)
            host::FileDelete(named);
    }
    if (fd < 0)
        host::NoteFileError("no scratch file in " + dir, errno);
    return fd;
}

} // namespace

StagedOutput::~StagedOutput() {
    Discard();
}

bool StagedOutput::OpenTempFile() {
    fd_ = OpenScratchFile();
    return fd_ >= 0;
}

bool StagedOutput::OpenScratch() {
    Discard();
    if (!OpenTempFile())
        return false;
    kind_ = Kind::Scratch;
    path_ = host::HandOverHandle(fd_);
    return true;
}

bool StagedOutput::Open(const std::string &target) {
    Discard();
    bool ok = false;
    if (target.empty()) {
        host::NoteFileError(target, ENOENT);
    } else if (target == "-") {
        destFd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        kind_ = Kind::Copy;
        ok = destFd_ >= 0 && OpenTempFile();
    } else {
        target_ = ResolveLinks(target);
        struct stat st;
        if (::stat(target_.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                host::NoteFileError(target, EISDIR);
            } else if (!S_ISREG(st.st_mode)) {
                ok = OpenExisting(target);
            } else if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
                // Replacing needs only the folder's permission; the user must be able to write
                // the file itself too, as a shell's redirection would need.
                host::NoteFileError(target, errno);
            } else {
                keepMode_ = true;
                mode_ = st.st_mode & 07777;
                uid_ = st.st_uid;
                gid_ = st.st_gid;
                ok = OpenBeside(target);
            }
        } else if (errno != ENOENT) {
            host::NoteFileError(target, errno);
        } else {
            ok = OpenBeside(target);
        }
    }
    if (!ok) {
        Discard();
        return false;
    }
    path_ = host::HandOverHandle(fd_);
    return true;
}

// A device or FIFO: written in place when it can be positioned, else through a scratch file.
bool StagedOutput::OpenExisting(const std::string &target) {
    int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        host::NoteFileError(target, errno);
        return false;
    }
    if (::lseek(fd, 0, SEEK_CUR) >= 0) {
        kind_ = Kind::Direct;
        fd_ = fd;
        return true;
    }
    kind_ = Kind::Copy;
    destFd_ = fd;
    return OpenTempFile();
}

// A new file in the target's folder, unnamed where the file system allows it.
bool StagedOutput::OpenBeside(const std::string &target) {
    std::string dir = FolderOf(target_);
    kind_ = Kind::Unnamed;
    fd_ = OpenUnnamed(dir, 0666);
    if (fd_ < 0 && NoUnnamedFiles(errno)) {
        kind_ = Kind::Named;
        fd_ = OpenHidden(dir, target_, &named_);
        if (fd_ >= 0)
            Register(named_);
    }
    if (fd_ < 0) {
        host::NoteFileError(target, errno);
        return false;
    }
    if (keepMode_) {
        // The replaced file's permission bits, and for root (who may) its owner as well.
        (void)::fchmod(fd_, mode_);
        if (::geteuid() == 0 && ::fchown(fd_, uid_, gid_) == 0)
            (void)::fchmod(fd_, mode_); // a change of owner clears the set-id bits
    }
    return true;
}

int64_t StagedOutput::Length() const {
    struct stat st;
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
}

// Links the unnamed file onto the target: directly when the name is free, else under a hidden
// name that is then renamed over the older file (a rename replaces in one step).
int StagedOutput::LinkIntoPlace() {
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return IMG_OK;
    if (errno != EEXIST) {
        host::NoteFileError(target_, errno);
        return IMG_ERR_CREATE;
    }
    std::string dir = FolderOf(target_) + "/";
    std::string base(1, '.');
    base.append(host::PathFileName(target_), 0, TEMP_NAME_KEEP).append(".kvtool");
    for (unsigned n = 0; n < 1000; ++n) {
        std::string hidden = dir + base + std::to_string(n) + ".part";
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        if (::rename(hidden.c_str(), target_.c_str()) == 0)
            return IMG_OK;
        int error = errno;
        ::unlink(hidden.c_str());
        errno = error;
        break;
    }
    host::NoteFileError(target_, errno);
    return IMG_ERR_CREATE;
}

int StagedOutput::Commit() {
    int rc = IMG_OK;
    switch (kind_) {
    case Kind::None:
        rc = IMG_ERR_CREATE;
        break;
    case Kind::Unnamed:
        rc = LinkIntoPlace();
        break;
    case Kind::Named:
        if (!host::FileRename(named_, target_)) {
            host::NoteFileError(target_, errno);
            rc = IMG_ERR_CREATE;
        } else {
            Unregister(named_);
            named_.clear();
        }
        break;
    case Kind::Copy:
        if (::lseek(fd_, 0, SEEK_SET) != 0 || !CopyAll(fd_, destFd_)) {
            host::NoteFileError(target_.empty() ? "standard output" : target_, errno);
            rc = IMG_ERR_WRITE;
        }
        break;
    case Kind::Direct:
    case Kind::Scratch:
        break;
    }
    Discard();
    return rc;
}

void StagedOutput::Discard() {
    if (!path_.empty())
        host::WithdrawHandle(path_);
    path_.clear();
    CloseFd(&fd_);
    CloseFd(&destFd_);
    if (!named_.empty()) {
        host::FileDelete(named_);
        Unregister(named_);
        named_.clear();
    }
    kind_ = Kind::None;
    keepMode_ = false;
}

SourceInput::~SourceInput() {
    if (fd_ >= 0)
        host::WithdrawHandle(path_);
    CloseFd(&fd_);
}

bool SourceInput::Open(const std::string &source) {
    path_ = source;
    int in = -1;
    if (source == "-") {
        in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    } else {
        struct stat st;
        // Regular files, folders and missing names are the readers' to open and report.
        if (::stat(source.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
            return true;
        in = ::open(source.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (in < 0) {
        host::NoteFileError(source, errno);
        return false;
    }
    fd_ = OpenScratchFile();
    bool ok = fd_ >= 0 && CopyAll(in, fd_);
    if (!ok && fd_ >= 0)
        host::NoteFileError(source, errno);
    host::CloseHandle(in);
    if (!ok) {
        CloseFd(&fd_);
        return false;
    }
    path_ = host::HandOverHandle(fd_);
    return true;
}

void RemoveStagedOutputs() {
    std::lock_guard<std::mutex> g(registryLock);
    for (const std::string &path : registry)
        unlink(path.c_str());
    registry.clear();
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ResolveLinks(const std::string &path) {
    std::string p = path;
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return p;
        std::string link(buf, size_t(n));
        std::string next = link[0] == '/' ? link : FolderOf(p) + "/" + link;
        // A link the kernel follows although its text names no path (a pipe or socket behind
        // /dev/stdout or /proc/self/fd/N, "pipe:[1234]") stays as it is: it can be opened.
        struct stat reached;
        if (::lstat(next.c_str(), &st) != 0 && ::stat(p.c_str(), &reached) == 0)
            return p;
        p = next;
    }
    return p;
}

} // namespace kivo::cli
