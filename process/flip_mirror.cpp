/*
 * Reorders an image's pixels in place, holding at most two rows in work buffers. Flipping
 * exchanges whole rows from the outer edges inwards, while mirroring reads each row, reverses it
 * in memory and writes it back. Both keep the image locked throughout and stop at the first row
 * operation that fails, leaving rows already written changed.
 */
#include "process/flip_mirror.h"

#include <algorithm>
#include <utility>

#include "host/memory.h"
#include "process/row_io.h"

namespace kivo {

void MirrorRow(uint8_t *row, int32_t width, int bits) {
    if (proc::IsPackedDepth(bits)) {
        for (int32_t i = 0, j = width - 1; i < j; ++i, --j) {
            // The left value is held in a because the next write replaces it.
            const unsigned a = proc::GetPacked(row, i, bits);
            proc::SetPacked(row, i, bits, proc::GetPacked(row, j, bits));
            proc::SetPacked(row, j, bits, a);
        }
        return;
    }
    const int size = bits / 8;
    if (size <= 0)
        return;
    // Whole pixels are exchanged from both ends towards the middle.
    for (int32_t i = 0, j = width - 1; i < j; ++i, --j)
        std::swap_ranges(row + int64_t(i) * size, row + int64_t(i + 1) * size,
                         row + int64_t(j) * size);
}

int FlipImage(ImageDesc *desc) {
    proc::ImageLockScope lock(desc);
    const int32_t bytes = desc->bytesPerRow;
    host::Block upper(size_t(bytes) + 1), lower(size_t(bytes) + 1);
    if (!upper || !lower)
        return IMG_ERR_MEMORY;
    // Height 5 exchanges rows 0 and 4, then 1 and 3; row 2 stays.
    for (int32_t j = 0, i = desc->height - 1; j < i; ++j, --i) {
        int rc = proc::ReadRow(desc, upper.data(), j, bytes);
        if (rc == IMG_OK)
            rc = proc::ReadRow(desc, lower.data(), i, bytes);
        // Both rows are in memory by now, so overwriting row j loses nothing.
        if (rc == IMG_OK)
            rc = proc::WriteRow(desc, lower.data(), j, bytes);
        if (rc == IMG_OK)
            rc = proc::WriteRow(desc, upper.data(), i, bytes);
        if (rc != IMG_OK)
            return rc;
    }
    return IMG_OK;
}

int MirrorImage(ImageDesc *desc) {
    proc::ImageLockScope lock(desc);
    const int32_t bytes = desc->bytesPerRow;
    host::Block row(size_t(bytes) + 1);
    if (!row)
        return IMG_ERR_MEMORY;
    for (int32_t r = 0; r < desc->height; ++r) {
        int rc = proc::ReadRow(desc, row.data(), r, bytes);
        if (rc == IMG_OK) {
            // Bytes past the last pixel go back unmoved.
            MirrorRow(row.data(), desc->width, desc->bitsPerPixel);
            rc = proc::WriteRow(desc, row.data(), r, bytes);
        }
        if (rc != IMG_OK)
            return rc;
    }
    return IMG_OK;
}

} // namespace kivo
