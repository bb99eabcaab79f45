// Image storage: geometry, the three storage kinds (one memory block, a swap file with a
// 32 KiB cache, direct reads from the source file), locking, freeing and clearing.
#include <algorithm>
#include <cstring>
#include <limits>

#include "host/buffered_writer.h"
#include "host/file.h"
#include "host/memory.h"
#include "host/temp_names.h"
#include "image/image_desc.h"
#include "image/swap_io.h"

namespace kivo {

namespace {

// Prefix of swap file names; a decimal sequence number follows it.
constexpr const char *kSwapPrefix = "KD";
// Longest name part of a swap file (prefix and number).
constexpr size_t kSwapNameLength = 8;

// True for the format codes whose readers offer direct access to the file.
bool AllowsDirectAccess(int fileType) {
    return fileType == FILE_PCX || fileType == FILE_GIF || fileType == FILE_TIFF ||
           fileType == FILE_TGA || fileType == FILE_BMP;
}

// Forgets what the cache holds (the bytes themselves are left alone).
void ResetCacheState(ImageDesc *desc) {
    desc->cacheStart = 0;
    desc->cacheValid = 0;
    desc->cacheServed = 0;
    desc->cacheDirty = 0;
}

// Takes the fixed 32 KiB cache block; false (and no cache) when memory cannot be had.
bool AllocateCache(ImageDesc *desc) {
    desc->cacheBits = static_cast<uint8_t *>(host::MemoryAllocate(IMG_CACHE_SIZE));
    desc->cacheSize = desc->cacheBits ? IMG_CACHE_SIZE : 0;
    ResetCacheState(desc);
    return desc->cacheBits != nullptr;
}

void FreeCache(ImageDesc *desc) {
    host::MemoryFree(desc->cacheBits);
    desc->cacheBits = nullptr;
    desc->cacheSize = 0;
    ResetCacheState(desc);
}

// The swap kind of ImageAllocate: a new file KD<n> in the temporary directory, given its full
// size in zero bytes. Its name is removed as soon as it is open: the file lives on behind the
// handle until ImageFree closes it, and a program that is killed leaves nothing in the folder.
int AllocateSwapFile(ImageDesc *desc) {
    std::string path;
    std::string dir = host::TempDirectory();
    host::File file = host::CreateUniqueFile(dir, kSwapPrefix, "", &path, kSwapNameLength);
    if (!file.IsOpen()) {
        // Said as what it is: the memory was refused and no swap file could be made there.
        host::NoteFileError("no swap file in " + dir, host::LastFileError().error);
        return IMG_ERR_MEMORY;
    }
    (void)host::FileDelete(path);
    desc->swapFileName = path; // the name it had, for reports; no file of that name remains
    desc->storageHandle = file.Release();
    desc->flags |= IMG_SWAPFILE;
    desc->rowOffset = 0;
    desc->rowIndex = 0;
    AllocateCache(desc);
    // The zero fill goes through the cache; an image that got no cache still needs a file of
    // its full size, or every row read before it is written would fail as a short read.
    // Errors of the fill are not reported: the image is usable as far as the file reaches.
    if (ImageClear(desc) == IMG_ERR_NOCACHE)
        host::SetHandleLength(desc->storageHandle, desc->imageSize);
    return IMG_OK;
}

} // namespace

bool IsImageDepth(int bits) {
    switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

int64_t PackedRowBytes(int32_t width, int bitsPerPixel) {
    return (int64_t(width) * bitsPerPixel + 7) / 8;
}

int ImageSetGeometry(ImageDesc *desc, int32_t width, int32_t height, int bitsPerPixel) {
    if (!IsImageDepth(bitsPerPixel))
        return bitsPerPixel;
    // A stride rounded up to a multiple of 4 bytes, as device-independent bitmaps store rows.
    int64_t stride = (PackedRowBytes(width, bitsPerPixel) + 3) / 4 * 4;
    // Negative sizes and strides the 32-bit row fields cannot hold are refused untouched.
    if (width < 0 || height < 0 || stride > std::numeric_limits<int32_t>::max())
        return IMG_ERR_TYPE;
    desc->width = width;
    desc->height = height;
    desc->bitsPerPixel = bitsPerPixel;
    desc->bytesPerRow = int32_t(stride);
    desc->imageSize = stride * height;
    desc->flags = 0;
    desc->colorCount = bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0;
    desc->rowOffset = 0;
    desc->rowIndex = 0;
    desc->originX = 0;
    desc->originY = 0;
    desc->paletteHandle = 0;
    desc->rowOrigin = 2;
    return desc->colorCount;
}

int ImageAllocate(ImageDesc *desc, int mode) {
    if (mode & IMG_MODE_DIRECT) {
        if (!AllowsDirectAccess(desc->fileType))
            return IMG_ERR_DIRECT;
        desc->flags |= IMG_DIRECT;
        desc->rowOffset = 0;
        desc->rowIndex = 0;
        if (!AllocateCache(desc)) {
            desc->flags &= ~IMG_DIRECT; // no storage at all, so nothing to free later
            return IMG_ERR_MEMORY;
        }
        return IMG_OK;
    }
    void *block = host::MemoryAllocate(size_t(desc->imageSize));
    if (!block)
        return AllocateSwapFile(desc);
    desc->memoryBlock = static_cast<uint8_t *>(block);
    desc->lockedBits = nullptr;
    desc->flags |= IMG_MEMORY;
    desc->flags &= ~IMG_LOCKED;
    desc->rowOffset = 0;
    desc->rowIndex = 0;
    return IMG_OK;
}

void ImageWidenDirectCache(ImageDesc *desc, uint32_t bytes) {
    if (!(desc->flags & IMG_DIRECT) || !desc->cacheBits || desc->cacheSize >= bytes)
        return;
    auto *wide = static_cast<uint8_t *>(host::SpeedBufferAllocate(bytes));
    if (!wide)
        return;
    host::MemoryFree(desc->cacheBits);
    desc->cacheBits = wide;
    desc->cacheSize = bytes;
    ResetCacheState(desc);
}

int ImageLock(ImageDesc *desc) {
    if (!(desc->flags & IMG_MEMORY))
        return 0;
    if (!(desc->flags & IMG_LOCKED)) {
        desc->lockedBits = desc->memoryBlock;
        desc->flags |= IMG_LOCKED;
    }
    return 1;
}

void ImageUnlock(ImageDesc *desc) {
    if ((desc->flags & IMG_MEMORY) && (desc->flags & IMG_LOCKED)) {
        desc->flags &= ~IMG_LOCKED;
        desc->lockedBits = nullptr;
    }
}

void ImageFree(ImageDesc *desc) {
    if (desc->flags & IMG_DIRECT) {
        FreeCache(desc);
        if (desc->storageHandle >= 0 && desc->sourceClose)
            desc->sourceClose(desc->storageHandle, desc->sourceData);
        host::MemoryFree(desc->sourceData);
        desc->sourceData = nullptr;
        desc->sourceOpen = nullptr;
        desc->sourceRead = nullptr;
        desc->sourceClose = nullptr;
        desc->storageHandle = -1;
        desc->flags &= ~IMG_DIRECT;
    } else if (desc->flags & IMG_MEMORY) {
        ImageUnlock(desc);
        host::MemoryFree(desc->memoryBlock);
        desc->memoryBlock = nullptr;
        desc->flags &= ~IMG_MEMORY;
    } else if (desc->flags & IMG_SWAPFILE) {
        FreeCache(desc); // rows still dirty in the cache are discarded with the file
        // The file has no name any more (AllocateSwapFile removed it): closing it frees it,
        // and a file that took the name since is left alone.
        host::CloseHandle(desc->storageHandle);
        desc->storageHandle = -1;
        desc->swapFileName.clear();
        desc->flags &= ~IMG_SWAPFILE;
    }
}

int ImageClear(ImageDesc *desc) {
    if (desc->flags & IMG_MEMORY) {
        void *zeroRow = BlockAlloc(uint32_t(desc->bytesPerRow));
        if (!zeroRow)
            return IMG_ERR_MEMORY;
        // The caller's lock is kept as it was: a reader that locked the image before clearing
        // it still holds a valid lockedBits afterwards.
        bool wasLocked = desc->flags & IMG_LOCKED;
        ImageLock(desc);
        for (int32_t r = 0; r < desc->height; r++)
            (void)ImagePutRow(desc, zeroRow, r, desc->bytesPerRow); // cannot fail in memory
        if (!wasLocked)
            ImageUnlock(desc);
        BlockFree(zeroRow);
        return IMG_OK;
    }
    if (desc->flags & IMG_SWAPFILE) {
        if (desc->storageHandle < 0)
            return IMG_ERR_NOFILE;
        if (!desc->cacheBits)
            return IMG_ERR_NOCACHE;
        // The zeroed cache is written over the whole file, so it no longer holds file data.
        std::memset(desc->cacheBits, 0, desc->cacheSize);
        ResetCacheState(desc);
        desc->rowOffset = 0;
        desc->rowIndex = 0;
        int rc = SwapPosition(desc->storageHandle, 0);
        if (rc != IMG_OK)
            return rc;
        int64_t left = desc->imageSize;
        while (left > 0) {
            int64_t n = std::min<int64_t>(left, desc->cacheSize);
            if (SwapWrite(desc->storageHandle, desc->cacheBits, size_t(n)) != n)
                return IMG_ERR_WRITE;
            left -= n;
        }
        (void)SwapPosition(desc->storageHandle, 0);
        return IMG_OK;
    }
    return IMG_ERR_NOSTORAGE;
}

void ImageCopyDesc(ImageDesc *dst, const ImageDesc *src) {
    if (dst != src)
        *dst = *src;
}

void ImageSetOrigin(ImageDesc *desc, int32_t x, int32_t y) {
    desc->originX = x;
    desc->originY = y;
}

} // namespace kivo
