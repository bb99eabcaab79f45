#include "host/file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kivo::host {

namespace {

std::mutex handedLock;                // guards handed
std::map<std::string, int> handed;    // names handed over and the handles behind them
thread_local FileError lastFileError; // the last failure of this thread's file services

// A duplicate of the handle handed over under that name, or -1 when the name is no such name.
int HandedDuplicate(const std::string &path) {
    std::lock_guard<std::mutex> g(handedLock);
    auto it = handed.find(path);
    return it == handed.end() ? -1 : ::fcntl(it->second, F_DUPFD_CLOEXEC, 0);
}

// Runs one POSIX transfer call until count bytes have moved, retrying interrupted and partial
// transfers; op(done) moves bytes from position `done` on. Returns the bytes moved (short at end
// of file or on a full disk), or -1 when the first call fails.
template <class Op> int64_t TransferAll(size_t count, Op op) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = op(done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            NoteFileError("", errno);
            return done ? int64_t(done) : -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return int64_t(done);
}

} // namespace

File &File::operator=(File &&o) noexcept {
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

bool File::Open(const std::string &path, FileAccess access) {
    Close();
    int flags = access == FILE_READ ? O_RDONLY : access == FILE_WRITE ? O_WRONLY : O_RDWR;
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd_ < 0) {
        NoteFileError(path, errno);
        return false;
    }
    struct stat st;
    // A directory opens under POSIX but is no file to read.
    if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        NoteFileError(path, EISDIR);
        Close();
    }
    return fd_ >= 0;
}

bool File::Create(const std::string &path) {
    Close();
    fd_ = HandedDuplicate(path);
    if (fd_ >= 0) {
        // Created again (a writer that starts over): emptied as a new file would be. A file
        // that is still empty is left alone, since truncating makes some file systems write
        // the file back on close.
        struct stat st;
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            (void)::ftruncate(fd_, 0);
        (void)::lseek(fd_, 0, SEEK_SET);
        return true;
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        NoteFileError(path, errno);
    return fd_ >= 0;
}

bool File::CreateNew(const std::string &path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0)
        NoteFileError(path, errno);
    return fd_ >= 0;
}

int File::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void File::Close() {
    CloseHandle(fd_);
    fd_ = -1;
}

int64_t File::Read(void *buffer, size_t count) {
    return ReadHandle(fd_, buffer, count);
}

int64_t File::Write(const void *buffer, size_t count) {
    return WriteHandle(fd_, buffer, count);
}

int64_t File::Seek(int64_t offset, SeekOrigin origin) {
    return SeekHandle(fd_, offset, origin);
}

int64_t File::Tell() const {
    return ::lseek(fd_, 0, SEEK_CUR);
}

int64_t File::Length() const {
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

int64_t File::ReadVectorAt(const iovec *parts, int count, int64_t offset) const {
    int64_t done = 0; // bytes read into the buffers before part i
    int i = 0;
    while (i < count) {
        const int piece = count - i < IOV_MAX ? count - i : IOV_MAX;
        const ssize_t n = ::preadv(fd_, parts + i, piece, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            NoteFileError("", errno);
            return done ? done : -1;
        }
        if (n == 0)
            break;
        // Step over the buffers filled whole; one filled in part is finished by a read of its
        // own, which is short only at the end of the file.
        size_t left = size_t(n);
        for (; left > 0 && left >= parts[i].iov_len; ++i) {
            left -= parts[i].iov_len;
            done += int64_t(parts[i].iov_len);
        }
        if (left == 0)
            continue;
        const size_t rest = parts[i].iov_len - left;
        const int64_t got = ReadAt(fd_, offset + done + int64_t(left),
                                   static_cast<uint8_t *>(parts[i].iov_base) + left, rest);
        done += int64_t(left) + (got > 0 ? got : 0);
        if (got != int64_t(rest))
            return done;
        ++i;
    }
    return done;
}

int64_t ReadAt(int fd, int64_t offset, void *buffer, size_t count) {
    auto *p = static_cast<uint8_t *>(buffer);
    return TransferAll(count, [&](size_t done) {
        return ::pread(fd, p + done, count - done, off_t(offset + int64_t(done)));
    });
}

int64_t WriteAt(int fd, int64_t offset, const void *buffer, size_t count) {
    auto *p = static_cast<const uint8_t *>(buffer);
    return TransferAll(count, [&](size_t done) {
        return ::pwrite(fd, p + done, count - done, off_t(offset + int64_t(done)));
    });
}

int64_t ReadHandle(int fd, void *buffer, size_t count) {
    auto *p = static_cast<uint8_t *>(buffer);
    return TransferAll(count, [&](size_t done) { return ::read(fd, p + done, count - done); });
}

int64_t WriteHandle(int fd, const void *buffer, size_t count) {
    auto *p = static_cast<const uint8_t *>(buffer);
    return TransferAll(count, [&](size_t done) { return ::write(fd, p + done, count - done); });
}

int64_t SeekHandle(int fd, int64_t offset, SeekOrigin origin) {
    int whence = origin == SEEK_FROM_START     ? SEEK_SET
                 : origin == SEEK_FROM_CURRENT ? SEEK_CUR
                                               : SEEK_END;
    return ::lseek(fd, off_t(offset), whence);
}

bool SetHandleLength(int fd, int64_t length) {
    return ::ftruncate(fd, off_t(length)) == 0;
}

void CloseHandle(int fd) {
    if (fd >= 0)
        ::close(fd);
}

bool FileDelete(const std::string &path) {
    return ::unlink(path.c_str()) == 0;
}

bool FileRename(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSizeOf(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return st.st_size;
}

std::string PathFileName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string HandOverHandle(int fd) {
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    std::lock_guard<std::mutex> g(handedLock);
    handed[name] = fd;
    return name;
}

void WithdrawHandle(const std::string &name) {
    std::lock_guard<std::mutex> g(handedLock);
    handed.erase(name);
}

void NoteFileError(const std::string &path, int error) {
    lastFileError = FileError{path, error};
}

FileError LastFileError() {
    return lastFileError;
}

void ClearFileError() {
    lastFileError = FileError{};
}

} // namespace kivo::host
