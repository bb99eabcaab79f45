/*
 * Reduces the byte counts of the image row calls to one status code, and supplies source fields
 * and strides for new images.
 */
#include "process/row_io.h"

#include <cstring>

namespace kivo::proc {

int ReadRow(ImageDesc *desc, uint8_t *buffer, int32_t row, int32_t count) {
    const int got = ImageGetRow(desc, buffer, row, count);
    if (got < 0)
        return got;
    // Callers may reuse one buffer for many rows, so an unfilled tail would keep an earlier row's
    // pixels.
    if (got < count)
        std::memset(buffer + got, 0, size_t(count - got));
    return IMG_OK;
}

int WriteRow(ImageDesc *desc, const uint8_t *buffer, int32_t row, int32_t count) {
    const int put = ImagePutRow(desc, buffer, row, count);
    return put < 0 ? put : IMG_OK;
}

void CopySourceFields(const ImageDesc *src, ImageDesc *dst) {
    dst->fileType = src->fileType;
    dst->originX = src->originX;
    dst->originY = src->originY;
    dst->fileSize = src->fileSize;
    dst->fileName = src->fileName;
}

int32_t RowStride(int32_t width, int bits) {
    // Integer division drops the remainder: 5 packed bytes give 8 / 4 * 4 = 8, and 8 stay 8.
    return int32_t((PackedRowBytes(width, bits) + 3) / 4 * 4);
}

} // namespace kivo::proc
