#include "formats/formats.h"

#include <cstring>

#include "host/memory.h"
#include "process/display_copy.h"

namespace kivo {

namespace {

// The source record of a file read directly.
struct FileSource {
    uint32_t flag;      // the format's compression field or run-length flag
    int64_t pixelStart; // file position of the first pixel row
};

int64_t FileSourceRead(int handle, int64_t offset, uint8_t *buffer, uint32_t count, void *data) {
    auto *src = static_cast<FileSource *>(data);
    int64_t got = host::ReadAt(handle, src->pixelStart + offset, buffer, count);
    return got > 0 ? got : 0;
}

void FileSourceClose(int handle, void *) {
    host::File closing(handle);
}

void FileSourceOpen() {}

} // namespace

int OpenReaderFile(const char *fileName, host::File *file) {
    if (!fileName)
        return IMG_ERR_NONAME;
    return file->Open(fileName, host::FILE_READ) ? IMG_OK : IMG_ERR_OPEN;
}

int CreateWriterFile(const char *fileName, host::File *file) {
    return fileName && file->Create(fileName) ? IMG_OK : IMG_ERR_CREATE;
}

int WriterImage::Open(const char *fileName, host::File *file, const ImageDesc *source, int bits) {
    if (int rc = CreateWriterFile(fileName, file); rc != IMG_OK)
        return rc;
    return Open(source, bits);
}

int InstallFileSource(ImageDesc *desc, host::File *file, uint32_t flag, int64_t pixelStart,
                      int32_t rowBytes) {
    auto *src = static_cast<FileSource *>(host::MemoryAllocate(sizeof(FileSource)));
    if (!src)
        return IMG_ERR_MEMORY;
    *src = FileSource{flag, pixelStart};
    desc->sourceOpen = FileSourceOpen;
    desc->sourceRead = FileSourceRead;
    desc->sourceClose = FileSourceClose;
    desc->sourceData = src;
    desc->sourceRowBytes = rowBytes;
    desc->storageHandle = file->Release();
    return IMG_OK;
}

void ClearSourceCallbacks(ImageDesc *desc) {
    desc->sourceOpen = nullptr;
    desc->sourceRead = nullptr;
    desc->sourceClose = nullptr;
}

void SetReaderFileFields(ImageDesc *desc, const char *fileName, int64_t fileSize, int fileType,
                         int x, int y) {
    desc->fileName = host::PathFileName(fileName);
    desc->fileSize = fileSize;
    desc->fileType = fileType;
    desc->originX = x;
    desc->originY = y;
}

bool ImageFitsFile(int64_t imageSize, int64_t dataBytes) {
    if (dataBytes < 0)
        dataBytes = 0;
    return imageSize <= READER_FREE_STORAGE + dataBytes * READER_MAX_EXPANSION;
}

int ReaderStorage::Allocate(int loadFlags, int mode) {
    if (!(loadFlags & IMG_LOAD))
        return IMG_OK;
    int rc = ImageAllocate(desc_, mode);
    if (rc != IMG_OK)
        return rc;
    created_ = true;
    ImageLock(desc_);
    return IMG_OK;
}

int ReaderStorage::Finish(int rc) {
    if (rc == IMG_OK) {
        ImageUnlock(desc_);
        created_ = false;
    }
    return rc;
}

ReaderStorage::~ReaderStorage() {
    if (created_) {
        ImageUnlock(desc_);
        ImageFree(desc_);
    }
}

int WriterImage::Open(const ImageDesc *source, int bits) {
    ImageCopyDesc(&source_, source);
    // A swap-file or direct image moves its cache window as rows are read. The copy reads
    // through a cache of its own, filled as the caller's is, so that the caller's cache
    // position, contents and dirty flag still describe each other afterwards. A dirty window the
    // copy writes back holds the same bytes the caller's would.
    if (source_.cacheBits) {
        ownCache_ = static_cast<uint8_t *>(host::MemoryAllocate(source_.cacheSize));
        if (!ownCache_)
            return IMG_ERR_MEMORY;
        std::memcpy(ownCache_, source->cacheBits, source_.cacheSize);
        source_.cacheBits = ownCache_;
    }
    if (source_.bitsPerPixel > 8 && bits <= 8) {
        int rc = MakeDisplayCopy(&source_, &copy_);
        if (rc != IMG_OK)
            return rc;
        reduced_ = true;
    }
    host::SetCursor(host::CURSOR_SAVE);
    ImageLock(image());
    open_ = true;
    return IMG_OK;
}

WriterImage::~WriterImage() {
    if (open_) {
        ImageUnlock(image());
        host::SetCursor(host::CURSOR_NORMAL);
    }
    if (reduced_)
        ImageFree(&copy_);
    host::MemoryFree(ownCache_);
}

int WriteAll(host::File *file, const void *data, size_t count) {
    return file->Write(data, count) == int64_t(count) ? IMG_OK : IMG_ERR_WRITE;
}

} // namespace kivo
