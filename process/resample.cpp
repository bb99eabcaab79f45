#include "process/resample.h"

#include <algorithm>
#include <cstring>

#include "host/hooks.h"
#include "host/memory.h"
#include "process/row_io.h"

namespace kivo {

ResampleAxis ResampleAxisFor(int32_t size, int32_t newSize) {
    ResampleAxis a;
    if (size <= 0 || newSize <= 0)
        return a;
    // The scale is cut to 1/256 steps: effective = ((newSize x 256) / size x size) / 256.
    const int64_t scaled = int64_t(newSize) * 256 / size;
    a.effective = int32_t(scaled * size / 256);
    if (a.effective == 0)
        return a;
    a.repeat = a.effective / size;
    const int64_t part = int64_t(a.effective % size) * 256;
    a.fraction = int32_t(part / size);
    if (part % size > size / 2)
        ++a.fraction;
    return a;
}

void ResamplePattern(int32_t fraction, uint8_t flags[256]) {
    std::memset(flags, 0, 256);
    if (fraction <= 0)
        return;
    const uint32_t step = 65280u / uint32_t(fraction);
    for (uint32_t i = 0; i < uint32_t(fraction); ++i) {
        const uint32_t v = step * i;
        flags[(v >> 8) + ((v >> 7) & 1)] = 1;
    }
}

namespace {

// Builds one destination row of `newWidth` pixels from a source row: source pixel x is written
// repeat + pattern[x mod 256] times until `effective` pixels are written; the rest of the row
// repeats the last source pixel written. 32-bit pixels copy their first three bytes only. No
// division per pixel: the extra copy comes from the pattern table, indexed by the column's low
// eight bits.
void ScaleRow(const uint8_t *src, int32_t width, uint8_t *dst, int32_t newWidth,
              const ResampleAxis &ax, const uint8_t *pattern, int bits) {
    const int bytes = bits == 32 ? 3 : bits / 8;
    int32_t d = 0;
    int32_t last = -1; // last source pixel written
    for (int32_t x = 0; x < width && d < ax.effective; ++x) {
        const int32_t copies = ax.repeat + pattern[x & 255];
        for (int32_t c = 0; c < copies && d < ax.effective; ++c)
            proc::CopyPixel(dst, d++, src, x, bits, bytes);
        if (copies > 0)
            last = x;
    }
    if (last < 0)
        last = 0;
    for (; d < newWidth; ++d)
        proc::CopyPixel(dst, d, src, last, bits, bytes);
}

int Resample(ImageDesc *source, ImageDesc *destination) {
    const int32_t W = source->width, H = source->height;
    const int32_t W2 = destination->width, H2 = destination->height;
    const ResampleAxis ax = ResampleAxisFor(W, W2);
    const ResampleAxis ay = ResampleAxisFor(H, H2);
    if (ax.effective == 0 || ay.effective == 0)
        return IMG_ERR_ROW;
    uint8_t px[256], py[256];
    ResamplePattern(ax.fraction, px);
    ResamplePattern(ay.fraction, py);

    const int bits = source->bitsPerPixel;
    const int32_t dstBytes = std::max<int32_t>(4 * W2, destination->bytesPerRow);
    host::Block dstRow{size_t(dstBytes)};
    host::Block srcRow(size_t(source->bytesPerRow));
    if (!dstRow || !srcRow)
        return IMG_ERR_MEMORY;

    int32_t k = 0; // next destination row
    for (int32_t y = 0; y < H && k < ay.effective; ++y) {
        const int32_t copies = ay.repeat + py[y & 255];
        if (copies == 0)
            continue;
        if (int rc = proc::ReadRow(source, srcRow.data(), y, source->bytesPerRow); rc < 0)
            return rc;
        ScaleRow(srcRow.data(), W, dstRow.data(), W2, ax, px, bits);
        for (int32_t c = 0; c < copies && k < ay.effective; ++c, ++k)
            if (int rc = proc::WriteRow(destination, dstRow.data(), k, destination->bytesPerRow);
                rc < 0)
                return rc;
    }
    // Rows past the effective height repeat the last row made, as columns past the effective
    // width repeat the last pixel (a picture with no row made stays black).
    if (k == 0)
        std::memset(dstRow.data(), 0, size_t(dstBytes));
    for (; k < H2; ++k)
        if (int rc = proc::WriteRow(destination, dstRow.data(), k, destination->bytesPerRow);
            rc < 0)
            return rc;
    return IMG_OK;
}

} // namespace

int ResampleImage(ImageDesc *source, ImageDesc *destination) {
    host::ScopedCursor cursor(host::CURSOR_RESIZE);
    proc::ImageLockScope sourceLock(source);
    proc::ImageLockScope destinationLock(destination);
    destination->colorOrder = source->colorOrder;
    destination->rowOrigin = source->rowOrigin;
    destination->fileType = source->fileType;
    destination->originX = source->originX;
    destination->originY = source->originY;
    std::copy(std::begin(source->palette), std::end(source->palette),
              std::begin(destination->palette));

    const int rc = Resample(source, destination);
    if (rc == IMG_OK)
        destination->bytesPerRow = proc::RowStride(destination->width, destination->bitsPerPixel);
    return rc;
}

int ImageResize(ImageDesc *desc, int32_t newWidth, int32_t newHeight) {
    if (newWidth == desc->width && newHeight == desc->height)
        return IMG_OK;
    if (newWidth <= 0 || newHeight <= 0)
        return IMG_ERR_ROW; // a scale of nothing, refused before any storage is made
    ImageDesc local;
    if (ImageSetGeometry(&local, newWidth, newHeight, desc->bitsPerPixel) < 0 ||
        local.bitsPerPixel != desc->bitsPerPixel)
        return IMG_ERR_TYPE;
    if (int rc = ImageAllocate(&local, 0); rc != IMG_OK)
        return rc;
    local.rowOrigin = desc->rowOrigin;
    std::copy(std::begin(desc->palette), std::end(desc->palette), std::begin(local.palette));
    const int rc = ResampleImage(desc, &local);
    if (rc != IMG_OK) {
        ImageFree(&local);
        return rc;
    }
    ImageFree(desc);
    ImageCopyDesc(desc, &local);
    return IMG_OK;
}

} // namespace kivo
