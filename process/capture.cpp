#include "process/capture.h"

#include "host/screen_source.h"
#include "image/image_desc.h"
#include "process/row_io.h"

namespace kivo {

namespace {

// Depth of a true-colour capture: red, green, blue bytes.
constexpr int kTrueColorBits = 24;

// The depth of the image that holds a capture of a display of `bits` bits per pixel, or 0.
int CaptureDepth(int bits) {
    if (bits > 8)
        return kTrueColorBits;
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 ? bits : 0;
}

// Copies the rows of the rectangle into the allocated image.
int CopyRows(host::ScreenSource *screen, ImageDesc *desc, int32_t x, int32_t y) {
    uint8_t *row = static_cast<uint8_t *>(BlockAlloc(uint32_t(desc->bytesPerRow) + 1));
    if (!row)
        return IMG_ERR_MEMORY;
    int rc = IMG_OK;
    {
        proc::ImageLockScope lock(desc);
        for (int32_t i = 0; i < desc->height && rc == IMG_OK; ++i) {
            if (!screen->ReadStrip(x, y + i, desc->width, row))
                rc = IMG_NONE;
            else
                rc = proc::WriteRow(desc, row, i, desc->bytesPerRow);
        }
    }
    BlockFree(row);
    return rc;
}

} // namespace

int CaptureScreen(ImageDesc *desc, int32_t x, int32_t y, int32_t width, int32_t height, int bits) {
    if (width < 0 || height < 0)
        return IMG_NONE; // no rectangle
    const int depth = CaptureDepth(bits);
    if (depth == 0)
        return IMG_ERR_TYPE;
    (void)ImageSetGeometry(desc, width, height, depth);
    if (int rc = ImageAllocate(desc, 0); rc != IMG_OK)
        return rc;
    desc->rowOrigin = 2;
    desc->colorOrder = 0;

    host::ScreenSource *screen = host::GetScreenSource();
    if (!screen) {
        ImageFree(desc);
        return IMG_NONE;
    }
    // The system palette gives the pixels of a palette display their colours; a true-colour
    // capture carries it too when the display has one.
    uint8_t rgb[256 * 3];
    if (screen->SystemPalette(rgb)) {
        for (int i = 0; i < 256; ++i) { // the fourth byte of each entry is left as it was
            desc->palette[i].blue = rgb[3 * i + 2];
            desc->palette[i].green = rgb[3 * i + 1];
            desc->palette[i].red = rgb[3 * i];
        }
    } else if (depth != kTrueColorBits) {
        ImageFree(desc);
        return IMG_NONE;
    }

    const int rc = CopyRows(screen, desc, x, y);
    if (rc != IMG_OK)
        ImageFree(desc);
    return rc;
}

} // namespace kivo
