#include "process/display_copy.h"

#include <algorithm>

#include "host/hooks.h"
#include "host/memory.h"
#include "process/color_map.h"
#include "process/palette_gen.h"
#include "process/row_io.h"

namespace kivo {

namespace {

// Extra bytes of each row buffer beyond the row stride.
constexpr int32_t kRowSlack = 20;

// Sets up the copy's descriptor from the source: geometry of 8 bits, the source's row order,
// file fields and name, red-green-blue order and the reduced-copy mark.
void SetUpCopy(const ImageDesc *source, ImageDesc *copy) {
    (void)ImageSetGeometry(copy, source->width, source->height, 8);
    copy->rowOrigin = source->rowOrigin;
    proc::CopySourceFields(source, copy);
    copy->colorOrder = 0;
    copy->flags |= IMG_OPTIMIZED;
}

// Fills the display header for an 8-bit image (the image window rewrites it before painting).
void FillDisplayHeader(ImageDesc *copy) {
    DisplayHeader h;
    h.width = copy->width;
    h.height = copy->height;
    h.bitCount = 8;
    h.imageSize = uint32_t(copy->imageSize);
    copy->displayHeader = h;
}

// Counts the source's colours, chooses the palette and maps every row into the copy.
int Reduce(ImageDesc *source, ImageDesc *copy) {
    host::Block histogram(HIST_BYTES);
    host::Block srcRow(size_t(source->bytesPerRow) + kRowSlack);
    host::Block dstRow(size_t(copy->bytesPerRow) + kRowSlack);
    if (!histogram || !srcRow || !dstRow)
        return IMG_ERR_MEMORY;
    auto *counters = reinterpret_cast<uint16_t *>(histogram.data());

    const int32_t width = source->width;
    const int bits = source->bitsPerPixel;
    for (int32_t r = 0; r < source->height; ++r) {
        if (int rc = proc::ReadRow(source, srcRow.data(), r, source->bytesPerRow); rc < 0)
            return rc;
        AddRowToHistogram(srcRow.data(), width, bits, counters, source->colorOrder);
    }

    uint8_t colors[3 * PAL_MAX_COLORS] = {};
    const uint32_t threshold = uint32_t(int64_t(width) * source->height / 256);
    const int n = GeneratePalette(threshold, counters, HIST_COUNTERS, colors, PAL_MAX_COLORS);
    for (int j = 0; j < 256; ++j) // entries from n on carry no meaning: no pixel maps to them
        copy->palette[j] = PaletteEntry{colors[3 * j + 2], colors[3 * j + 1], colors[3 * j], 0};
    BuildColorMap(colors, n);

    for (int32_t r = 0; r < source->height; ++r) {
        if (int rc = proc::ReadRow(source, srcRow.data(), r, source->bytesPerRow); rc < 0)
            return rc;
        MapRow(srcRow.data(), width, bits, dstRow.data(), n, source->colorOrder);
        if (int rc = proc::WriteRow(copy, dstRow.data(), r, width); rc < 0)
            return rc;
    }
    return IMG_OK;
}

} // namespace

int MakeDisplayCopy(ImageDesc *source, ImageDesc *copy) {
    if (source->bitsPerPixel <= 8)
        return IMG_OK;
    host::ScopedCursor cursor(host::CURSOR_OPT);
    proc::ImageLockScope sourceLock(source);

    SetUpCopy(source, copy);
    if (int rc = ImageAllocate(copy, 0); rc != IMG_OK)
        return rc;
    copy->flags |= IMG_OPTIMIZED;
    FillDisplayHeader(copy);

    int rc;
    {
        proc::ImageLockScope copyLock(copy);
        rc = Reduce(source, copy);
    }
    if (rc != IMG_OK)
        ImageFree(copy);
    return rc;
}

} // namespace kivo
