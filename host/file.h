#pragma once
// Files by handle: the platform file services the library uses (POSIX underneath).
#include <cstddef>
#include <cstdint>
#include <string>

struct iovec; // <sys/uio.h>

namespace kivo::host {

// Access modes of File::Open.
enum FileAccess {
    FILE_READ = 0,      // read only
    FILE_WRITE = 1,     // write only, existing file
    FILE_READWRITE = 2, // read and write, existing file
};

// Origins of File::Seek, as lseek's.
enum SeekOrigin { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

// An open file; closed when the holder goes away. Moves, never copies.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    ~File() { Close(); }
    File(File &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    File &operator=(File &&o) noexcept;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Opens an existing file; false when it cannot be opened.
    bool Open(const std::string &path, FileAccess access);
    // Creates a file, or truncates an existing one, for reading and writing.
    bool Create(const std::string &path);
    // Creates a new file only when no file of that name exists (O_EXCL).
    bool CreateNew(const std::string &path);

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    // Gives up ownership of the handle without closing it.
    int Release();
    void Close();

    // Reads up to count bytes; returns the number read (short at end of file), -1 on error.
    // Retries interrupted and partial reads so that a short count means end of file.
    int64_t Read(void *buffer, size_t count);
    // Writes count bytes; returns the number written (short on a full disk), -1 on error.
    int64_t Write(const void *buffer, size_t count);
    // Moves the file position; returns the new position, or -1.
    int64_t Seek(int64_t offset, SeekOrigin origin = SEEK_FROM_START);
    // Current position, or -1.
    int64_t Tell() const;
    // Length of the file in bytes, or -1.
    int64_t Length() const;
    // Reads the bytes from `offset` on into the `count` buffers in turn (preadv, in pieces of at
    // most IOV_MAX buffers), leaving the file position alone. Retries interrupted and partial
    // reads; returns the bytes read (short at end of file), -1 when the first read fails.
    int64_t ReadVectorAt(const iovec *parts, int count, int64_t offset) const;

private:
    int fd_ = -1; // POSIX descriptor, -1 when closed
};

// Positioned reads and writes on a raw handle (for holders that keep only a handle).
int64_t ReadAt(int fd, int64_t offset, void *buffer, size_t count);
int64_t WriteAt(int fd, int64_t offset, const void *buffer, size_t count);

// Sequential services on a raw handle, for records that keep a file only by its handle (the
// swap file of an image). Read and write retry interrupted and partial transfers, so a short
// count means end of file or a full disk; -1 on error.
int64_t ReadHandle(int fd, void *buffer, size_t count);
int64_t WriteHandle(int fd, const void *buffer, size_t count);
// Moves the position of a handle; returns the position reached, or -1.
int64_t SeekHandle(int fd, int64_t offset, SeekOrigin origin = SEEK_FROM_START);
// Sets the length of the file behind a handle (new bytes read as zero); true on success.
bool SetHandleLength(int fd, int64_t length);
// Closes a raw handle (negative handles are ignored).
void CloseHandle(int fd);

// Deletes a file; true on success.
bool FileDelete(const std::string &path);
// Renames a file; true on success.
bool FileRename(const std::string &from, const std::string &to);
// True when a file (or directory) of that name exists.
bool FileExists(const std::string &path);
// True when the path names a directory.
bool IsDirectory(const std::string &path);
// Size of a named file, or -1.
int64_t FileSizeOf(const std::string &path);

// The last path component ("/" separates directories).
std::string PathFileName(const std::string &path);

// Handles handed to the library under a name. The library's writers and readers take a path and
// open it themselves; a caller that already holds the file (an unnamed output linked into place
// later, a device written directly, a copy of standard input) hands over its handle and gets a
// name for it ("/proc/self/fd/N"). File::Create of that name uses a duplicate of the handle
// from position 0 (no new file; truncated only when it holds bytes already); File::Open of it opens
// the file anew through /proc, with a position of its own. The caller keeps the handle and
// withdraws the name before closing it.
std::string HandOverHandle(int fd);
void WithdrawHandle(const std::string &name);

// The last failed system call of this thread's file services: the path it was about (empty
// when only a handle was known) and its errno. Callers clear it before a piece of work and read
// it afterwards to add the system's reason to a failure.
struct FileError {
    std::string path; // the file or folder concerned, may be empty
    int error = 0;    // errno of the failure, 0 when none was noted
};
void NoteFileError(const std::string &path, int error);
FileError LastFileError();
void ClearFileError();

} // namespace kivo::host
