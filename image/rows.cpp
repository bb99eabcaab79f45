// Row access: ImageGetRow and ImagePutRow over the three storage kinds. Swap-file and direct
// images move data through one 32 KiB window (the cache) so that walking the rows in either
// direction costs one file transfer per window.
#include <algorithm>
#include <cstring>

#include "image/image_desc.h"
#include "image/stats.h"
#include "image/swap_io.h"

namespace kivo {

namespace {

// Locates row r from the row last addressed: the same row, or a neighbour by one addition;
// any other row by one multiplication. Returns the row's byte offset.
int64_t LocateRow(ImageDesc *desc, int32_t r, int64_t rowSize) {
    if (r == desc->rowIndex + 1)
        desc->rowOffset += rowSize;
    else if (r == desc->rowIndex - 1)
        desc->rowOffset -= rowSize;
    else if (r != desc->rowIndex)
        desc->rowOffset = int64_t(r) * rowSize;
    desc->rowIndex = r;
    return desc->rowOffset;
}

// A memory image's row offset, recomputed when the remembered one would put the copy outside
// the block (a descriptor whose row fields were changed behind the row operations).
int64_t LocateMemoryRow(ImageDesc *desc, int32_t r, int32_t count) {
    int64_t offset = LocateRow(desc, r, desc->bytesPerRow);
    if (offset < 0 || offset + count > desc->imageSize) {
        offset = int64_t(r) * desc->bytesPerRow;
        desc->rowOffset = offset;
    }
    return offset;
}

// Writes a dirty cache back to the swap file. On failure the cache stays as it was (dirty).
int WriteBack(ImageDesc *desc) {
    if (!desc->cacheDirty)
        return IMG_OK;
    int rc = SwapPosition(desc->storageHandle, desc->cacheStart);
    if (rc != IMG_OK)
        return rc;
    if (SwapWrite(desc->storageHandle, desc->cacheBits, desc->cacheValid) !=
        int64_t(desc->cacheValid))
        return IMG_ERR_WRITE;
    desc->cacheDirty = 0;
    return IMG_OK;
}

// Marks the window [start, start + valid) as held by the cache; the bytes after the valid
// ones are zeroed so that nothing stale can reach a row or the file.
void SetWindow(ImageDesc *desc, int64_t start, int64_t valid) {
    desc->cacheStart = start;
    desc->cacheValid = uint32_t(valid);
    std::memset(desc->cacheBits + valid, 0, desc->cacheSize - size_t(valid));
}

// Loads the window that starts at `start` from the swap file. Called only with a clean cache.
// A failed position leaves the cache as it was; a failed read leaves it empty.
int FillFromSwap(ImageDesc *desc, int64_t start) {
    int rc = SwapPosition(desc->storageHandle, start);
    if (rc != IMG_OK)
        return rc;
    int64_t n = SwapRead(desc->storageHandle, desc->cacheBits, desc->cacheSize);
    if (n < 0) {
        desc->cacheValid = 0;
        return IMG_ERR_READ;
    }
    SetWindow(desc, start, n);
    return IMG_OK;
}

// Loads the window that starts at `start` through the reader's source callback, which places
// the bytes at that offset of the source's row data.
int FillFromSource(ImageDesc *desc, int64_t start) {
    CountImageTransfer();
    int64_t n = desc->sourceRead(desc->storageHandle, start, desc->cacheBits, desc->cacheSize,
                                 desc->sourceData);
    if (n < 0) {
        desc->cacheValid = 0;
        return IMG_ERR_READ;
    }
    SetWindow(desc, start, std::min<int64_t>(n, desc->cacheSize));
    return IMG_OK;
}

using FillFn = int (*)(ImageDesc *, int64_t);

// True when the byte at `offset` lies in the cache's valid bytes.
bool InWindow(const ImageDesc *desc, int64_t offset) {
    return offset >= desc->cacheStart && offset < desc->cacheStart + desc->cacheValid;
}

// Start of the window loaded on a miss for a span of `span` bytes at `offset`: a span after
// the old window starts the new one, so a forward walk fills whole windows; a span before it
// (or an empty cache) ends the new one, so a backward walk from the last row does too. The
// start is never below 0 and never after the span's own start; a walk from row 0 gets the
// window at 0 either way.
int64_t MissWindowStart(const ImageDesc *desc, int64_t offset, int64_t span) {
    if (desc->cacheValid > 0 && offset >= desc->cacheStart)
        return offset;
    return std::clamp<int64_t>(offset + span - desc->cacheSize, 0, offset);
}

// Cached read of count bytes at `offset` (swap and direct kinds). A row that runs past the
// window is completed from the next window, which follows the valid bytes. Bytes the data
// does not reach are delivered as zero; returns the number of bytes that came from the data.
int CachedGet(ImageDesc *desc, uint8_t *out, int64_t offset, int32_t count, int64_t rowSize,
              FillFn fill) {
    if (count == 0)
        return 0;
    if (!InWindow(desc, offset)) {
        int rc = WriteBack(desc);
        if (rc != IMG_OK)
            return rc;
        rc = fill(desc, MissWindowStart(desc, offset, std::max<int64_t>(count, rowSize)));
        if (rc != IMG_OK)
            return rc;
    }
    int32_t done = 0;
    while (done < count && InWindow(desc, offset + done)) {
        int64_t at = offset + done - desc->cacheStart;
        int32_t n = int32_t(std::min<int64_t>(count - done, desc->cacheValid - at));
        std::memcpy(out + done, desc->cacheBits + at, size_t(n));
        done += n;
        // A window shorter than the cache ends the data: there is no next window to read.
        if (done == count || desc->cacheValid < desc->cacheSize)
            break;
        int rc = WriteBack(desc);
        if (rc == IMG_OK)
            rc = fill(desc, desc->cacheStart + desc->cacheValid);
        if (rc != IMG_OK)
            return rc;
    }
    std::memset(out + done, 0, size_t(count - done));
    desc->cacheServed = uint32_t(done);
    return done;
}

// Cached write of count bytes at `offset` into a swap image. The file has its full size, so
// every window is read before it is changed and written back whole.
int CachedPut(ImageDesc *desc, const uint8_t *in, int64_t offset, int32_t count) {
    if (count == 0)
        return 0;
    if (!InWindow(desc, offset)) {
        int rc = WriteBack(desc);
        if (rc != IMG_OK)
            return rc;
        rc = FillFromSwap(desc, MissWindowStart(desc, offset, count));
        if (rc != IMG_OK)
            return rc;
    }
    int32_t done = 0;
    for (;;) {
        int64_t at = offset + done - desc->cacheStart;
        int32_t n = int32_t(std::min<int64_t>(count - done, desc->cacheSize - at));
        std::memcpy(desc->cacheBits + at, in + done, size_t(n));
        desc->cacheValid = uint32_t(std::max<int64_t>(desc->cacheValid, at + n));
        desc->cacheDirty = 1;
        done += n;
        if (done == count)
            break;
        // The row runs past the window: write the full window back, go on in the next one.
        int rc = WriteBack(desc);
        if (rc == IMG_OK)
            rc = FillFromSwap(desc, desc->cacheStart + desc->cacheValid);
        if (rc != IMG_OK)
            return rc;
    }
    desc->cacheServed = uint32_t(count);
    return count;
}

// A swap image without a cache: positions the file at the row and moves count bytes with
// `move`; returns count, the positioning failure, or shortCode when fewer bytes moved.
template <class Move>
int UncachedSwap(const ImageDesc *desc, int64_t offset, int32_t count, int shortCode, Move move) {
    int rc = SwapPosition(desc->storageHandle, offset);
    if (rc != IMG_OK)
        return rc;
    return move() == count ? count : shortCode;
}

} // namespace

int ImageGetRow(ImageDesc *desc, void *buffer, int32_t row, int32_t count) {
    if (row < 0 || row >= desc->height)
        return IMG_ERR_ROW;
    count = std::max(count, 0);
    auto *out = static_cast<uint8_t *>(buffer);
    if (desc->flags & IMG_DIRECT) {
        if (!desc->cacheBits || !desc->sourceRead)
            return IMG_ERR_MEMORY;
        int64_t offset = LocateRow(desc, row, desc->sourceRowBytes);
        return CachedGet(desc, out, offset, count, desc->sourceRowBytes, FillFromSource);
    }
    // Memory and swap rows are never longer than the stride.
    count = std::min(count, desc->bytesPerRow);
    if (desc->flags & IMG_MEMORY) {
        if (!desc->memoryBlock)
            return IMG_ERR_MEMORY;
        std::memcpy(out, desc->memoryBlock + LocateMemoryRow(desc, row, count), size_t(count));
        return count;
    }
    if (desc->flags & IMG_SWAPFILE) {
        if (desc->storageHandle < 0)
            return IMG_ERR_MEMORY;
        int64_t offset = LocateRow(desc, row, desc->bytesPerRow);
        if (desc->cacheBits)
            return CachedGet(desc, out, offset, count, desc->bytesPerRow, FillFromSwap);
        return UncachedSwap(desc, offset, count, IMG_ERR_READ,
                            [&] { return SwapRead(desc->storageHandle, out, size_t(count)); });
    }
    return IMG_ERR_MEMORY;
}

int ImagePutRow(ImageDesc *desc, const void *buffer, int32_t row, int32_t count) {
    if (row < 0 || row >= desc->height)
        return IMG_ERR_ROW;
    count = std::clamp(count, 0, desc->bytesPerRow);
    auto *in = static_cast<const uint8_t *>(buffer);
    if (desc->flags & IMG_MEMORY) {
        if (!desc->memoryBlock)
            return IMG_ERR_MEMORY;
        std::memcpy(desc->memoryBlock + LocateMemoryRow(desc, row, count), in, size_t(count));
        return count;
    }
    if (desc->flags & IMG_SWAPFILE) {
        if (desc->storageHandle < 0)
            return IMG_ERR_MEMORY;
        int64_t offset = LocateRow(desc, row, desc->bytesPerRow);
        if (desc->cacheBits)
            return CachedPut(desc, in, offset, count);
        return UncachedSwap(desc, offset, count, IMG_ERR_WRITE,
                            [&] { return SwapWrite(desc->storageHandle, in, size_t(count)); });
    }
    return IMG_ERR_MEMORY; // direct images are read-only; others have no storage
}

} // namespace kivo
