#pragma once
// Sequential output in large pieces: a writer's many small writes (headers, rows, 255-byte GIF
// sub-blocks) gathered into one buffer and handed to the system a megabyte at a time, and
// positioned writes of several pieces in one call.
#include <cstddef>
#include <cstdint>
#include <sys/uio.h>

#include "host/file.h"

namespace kivo::host {

// Bytes gathered before the buffer goes to the file.
inline constexpr size_t BUFFERED_WRITE_SIZE = size_t(1) << 20;
// Memory that must stay free under a cap after a buffer that only speeds work up is taken.
inline constexpr uint64_t SPEED_BUFFER_HEADROOM = uint64_t(16) << 20;

// A block of size bytes for a buffer the work can do without (large writes, a wide read
// window): null when refused, and also when a memory cap would be left with less than
// SPEED_BUFFER_HEADROOM, so that a tight cap goes to the blocks the work needs, as before.
void *SpeedBufferAllocate(size_t size);

// Buffers writes to an open file, in order from its current position. The first write that
// falls short (a full disk, an error) fails this and every later call; nothing is written after
// it. Bytes still buffered when the writer goes away are dropped: a writer that succeeds ends
// with Flush. With a capacity of 0, or when no buffer can be had (SpeedBufferAllocate), every
// write goes straight to the file.
class BufferedWriter {
public:
    explicit BufferedWriter(File *file, size_t capacity = BUFFERED_WRITE_SIZE);
    ~BufferedWriter();
    BufferedWriter(const BufferedWriter &) = delete;
    BufferedWriter &operator=(const BufferedWriter &) = delete;

    // Appends count bytes; false when they (or earlier bytes) could not all be written.
    bool Write(const void *data, size_t count);
    // Hands every buffered byte to the file; false when any write fell short.
    bool Flush();
    bool Failed() const { return failed_; }

private:
    // Writes count bytes straight to the file; false (and failed) when short.
    bool WriteThrough(const void *data, size_t count);

    File *file_;          // the output, not owned
    uint8_t *buffer_;     // MemoryAllocate block, null when none could be had
    size_t capacity_;     // size of buffer_ (0 without one)
    size_t used_ = 0;     // bytes waiting in buffer_
    bool failed_ = false; // a write fell short: nothing more is written
};

// Gathers the rows of a picture whose file rows have a fixed size and arrive one by one in
// order of place, from the first file row up or from the last one down, and writes each run of
// gathered rows in one positioned write: at most a megabyte, and the rows gathered so far when
// the last row arrives. The bytes of a file row beyond the ones delivered (padding) are zero.
// Without memory for more than a row, each row is written as it comes.
class RowRunWriter {
public:
    RowRunWriter() = default;
    ~RowRunWriter();
    RowRunWriter(const RowRunWriter &) = delete;
    RowRunWriter &operator=(const RowRunWriter &) = delete;

    // Starts a picture of fileRows rows of rowBytes bytes in fd from dataStart on; descending
    // when the first row delivered is the last row of the file. Takes the gathering buffer.
    void Start(int fd, int64_t dataStart, int64_t rowBytes, int32_t fileRows, bool descending);
    // Delivers count rows of packed bytes (packed <= rowBytes), stride bytes apart in rows;
    // false when a write fell short (then and for every later call). Rows past the last are
    // refused by the caller.
    bool Add(const uint8_t *rows, int64_t stride, int64_t packed, int32_t count);
    // Writes the rows gathered so far; false when the write fell short.
    bool Flush();
    // Frees the buffer; rows not yet written are dropped (Flush first to keep them).
    void End();

private:
    // Writes one row of packed bytes and its zero padding straight to the file.
    bool WriteRowNow(const uint8_t *row, int64_t packed);
    // Place in the file of the n-th row delivered.
    int64_t FileRow(int64_t n) const { return descending_ ? fileRows_ - 1 - n : n; }

    int fd_ = -1;               // the output, not owned
    int64_t dataStart_ = 0;     // file offset of file row 0
    int64_t rowBytes_ = 0;      // bytes of one file row
    int32_t fileRows_ = 0;      // rows of the picture
    bool descending_ = false;   // rows arrive from the last file row down
    uint8_t *buffer_ = nullptr; // MemoryAllocate block of capacity_ rows, null without one
    int32_t capacity_ = 0;      // rows the buffer holds
    int32_t gathered_ = 0;      // rows waiting in the buffer
    int32_t delivered_ = 0;     // rows delivered in all (written or waiting)
    bool failed_ = false;       // a write fell short: nothing more is written
};

// Writes the pieces of iov, in order, as one run of bytes from offset: one pwritev for up to
// IOV_MAX pieces, retried until every byte is written. Returns the bytes written (short on a
// full disk), or -1 when the first call fails.
int64_t WriteVectorAt(int fd, int64_t offset, const iovec *iov, int count);

} // namespace kivo::host
