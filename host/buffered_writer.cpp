#include "host/buffered_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "host/memory.h"

namespace kivo::host {

void *SpeedBufferAllocate(size_t size) {
    const uint64_t limit = MemoryLimit();
    if (limit && MemoryInUse() + size + SPEED_BUFFER_HEADROOM > limit)
        return nullptr;
    return MemoryAllocate(size);
}

BufferedWriter::BufferedWriter(File *file, size_t capacity)
    : file_(file),
      buffer_(capacity ? static_cast<uint8_t *>(SpeedBufferAllocate(capacity)) : nullptr),
      capacity_(buffer_ ? capacity : 0) {}

BufferedWriter::~BufferedWriter() {
    MemoryFree(buffer_);
}

bool BufferedWriter::WriteThrough(const void *data, size_t count) {
    if (count && file_->Write(data, count) != int64_t(count))
        failed_ = true;
    return !failed_;
}

bool BufferedWriter::Write(const void *data, size_t count) {
    if (failed_)
        return false;
    if (count == 0)
        return true;
    if (count <= capacity_ - used_) {
        std::memcpy(buffer_ + used_, data, count);
        used_ += count;
        return true;
    }
    // The piece does not fit: what is waiting goes first, then a piece as large as the buffer
    // goes straight to the file rather than through it.
    if (!Flush())
        return false;
    if (count >= capacity_)
        return WriteThrough(data, count);
    std::memcpy(buffer_, data, count);
    used_ = count;
    return true;
}

bool BufferedWriter::Flush() {
    if (failed_)
        return false;
    const size_t n = used_;
    used_ = 0;
    return WriteThrough(buffer_, n);
}

RowRunWriter::~RowRunWriter() {
    End();
}

void RowRunWriter::Start(int fd, int64_t dataStart, int64_t rowBytes, int32_t fileRows,
                         bool descending) {
    End();
    fd_ = fd;
    dataStart_ = dataStart;
    rowBytes_ = rowBytes;
    fileRows_ = fileRows;
    descending_ = descending;
    failed_ = false;
    gathered_ = delivered_ = 0;
    // A megabyte of whole rows (a row at least), never more rows than the picture has. The
    // block is zero-filled: the padding of every row stays zero.
    const int64_t rows = std::clamp<int64_t>(int64_t(BUFFERED_WRITE_SIZE) / rowBytes, 1, fileRows);
    if (rows > 1)
        buffer_ = static_cast<uint8_t *>(SpeedBufferAllocate(size_t(rows * rowBytes)));
    capacity_ = buffer_ ? int32_t(rows) : 0;
}

bool RowRunWriter::WriteRowNow(const uint8_t *row, int64_t packed) {
    // Zero bytes for the padding of a row written without the buffer.
    static const uint8_t kZeros[64] = {};
    const int64_t padding = rowBytes_ - packed;
    iovec pieces[2] = {{const_cast<uint8_t *>(row), size_t(packed)},
                       {const_cast<uint8_t *>(kZeros), size_t(padding)}};
    if (padding > int64_t(sizeof kZeros))
        return false; // padding of more than a few bytes is no row of a file we write
    const int count = padding > 0 ? 2 : 1;
    const int64_t at = dataStart_ + FileRow(delivered_) * rowBytes_;
    return WriteVectorAt(fd_, at, pieces, count) == rowBytes_;
}

bool RowRunWriter::Add(const uint8_t *rows, int64_t stride, int64_t packed, int32_t count) {
    for (int32_t i = 0; i < count && !failed_; ++i, rows += stride) {
        if (!buffer_) {
            if (!WriteRowNow(rows, packed))
                failed_ = true;
            ++delivered_;
            continue;
        }
        // The buffer holds its rows in file order: a descending run fills it from the end.
        const int32_t slot = descending_ ? capacity_ - 1 - gathered_ : gathered_;
        std::memcpy(buffer_ + int64_t(slot) * rowBytes_, rows, size_t(packed));
        ++gathered_;
        ++delivered_;
        if (gathered_ == capacity_ || delivered_ == fileRows_)
            Flush();
    }
    return !failed_;
}

bool RowRunWriter::Flush() {
    if (failed_)
        return false;
    if (gathered_ == 0)
        return true;
    // The run's lowest file row: the first row of an ascending run, the last of a descending.
    const int64_t first = descending_ ? FileRow(delivered_ - 1) : FileRow(delivered_ - gathered_);
    const int32_t slot = descending_ ? capacity_ - gathered_ : 0;
    const int64_t bytes = int64_t(gathered_) * rowBytes_;
    gathered_ = 0;
    if (WriteAt(fd_, dataStart_ + first * rowBytes_, buffer_ + int64_t(slot) * rowBytes_,
                size_t(bytes)) != bytes)
        failed_ = true;
    return !failed_;
}

void RowRunWriter::End() {
    MemoryFree(buffer_);
    buffer_ = nullptr;
    capacity_ = gathered_ = 0;
}

int64_t WriteVectorAt(int fd, int64_t offset, const iovec *iov, int count) {
    int64_t done = 0;
    int first = 0;        // the piece being written
    size_t firstSkip = 0; // bytes of it already written
    while (first < count) {
        // pwritev takes at most IOV_MAX pieces; a partly written piece starts later.
        iovec part[IOV_MAX];
        const int n = std::min(count - first, int(IOV_MAX));
        std::copy(iov + first, iov + first + n, part);
        part[0].iov_base = static_cast<uint8_t *>(part[0].iov_base) + firstSkip;
        part[0].iov_len -= firstSkip;
        ssize_t wrote = ::pwritev(fd, part, n, off_t(offset + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0) {
            NoteFileError("", errno);
            return done ? done : -1;
        }
        if (wrote == 0)
            break;
        done += wrote;
        // Steps over the pieces now written whole.
        size_t left = size_t(wrote);
        while (first < count && left >= iov[first].iov_len - firstSkip) {
            left -= iov[first].iov_len - firstSkip;
            firstSkip = 0;
            ++first;
        }
        firstSkip += left;
    }
    return done;
}

} // namespace kivo::host
