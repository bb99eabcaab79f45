#include "formats/formats.h"

#include "process/display_copy.h"

namespace kivo {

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

ReaderStorage::~ReaderStorage() {
    if (created_) {
        ImageUnlock(desc_);
        ImageFree(desc_);
    }
}

int WriterImage::Open(const ImageDesc *source, int bits) {
    ImageCopyDesc(&source_, source);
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
}

int WriteAll(host::File *file, const void *data, size_t count) {
    return file->Write(data, count) == int64_t(count) ? IMG_OK : IMG_ERR_WRITE;
}

} // namespace kivo
