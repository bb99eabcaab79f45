#include "process/brightness.h"

#include <algorithm>

#include "host/memory.h"
#include "host/palette_hooks.h"
#include "process/row_io.h"

namespace kivo {

namespace {

// One colour of 8-bit channels.
struct Color {
    int r; // red
    int g; // green
    int b; // blue
};

// Adds `add` to the luminance of a colour: to Y, Cb, Cr with integer weights scaled by 1000,
// Y grows by 1000 x add, and back with weights scaled by 1000000 (rounded, clamped).
Color Brighten(Color in, int add) {
    const int64_t y = 299 * in.r + 587 * in.g + 114 * in.b + 1000 * int64_t(add);
    const int64_t cb = -169 * in.r - 331 * in.g + 500 * in.b;
    const int64_t cr = 500 * in.r - 419 * in.g - 81 * in.b;
    auto back = [](int64_t v) { return int(std::clamp<int64_t>(v / 1000000, 0, 255)); };
    return {back(1000 * y + 1402 * cr + 500000), back(1000 * y - 344 * cb - 714 * cr + 500000),
            back(1000 * y + 1772 * cb + 500000)};
}

} // namespace

void BrightenRow(uint8_t *row, int32_t width, int bits, int colorOrder, int add) {
    // Byte or field positions of red and blue; green is always in the middle.
    const int redAt = colorOrder == 1 ? 2 : 0;
    const int blueAt = 2 - redAt;
    if (bits == 16) {
        for (int32_t i = 0; i < width; ++i, row += 2) {
            const unsigned w = unsigned(row[0]) | unsigned(row[1]) << 8;
            const int f[3] = {int(w & 31) * 8, int((w >> 5) & 31) * 8, int((w >> 10) & 31) * 8};
            const Color c = Brighten({f[redAt], f[1], f[blueAt]}, add);
            int out[3];
            out[redAt] = c.r / 8;
            out[1] = c.g / 8;
            out[blueAt] = c.b / 8;
            const unsigned nw =
                (w & 0x8000u) | unsigned(out[2]) << 10 | unsigned(out[1]) << 5 | unsigned(out[0]);
            row[0] = uint8_t(nw);
            row[1] = uint8_t(nw >> 8);
        }
    } else if (bits == 24 || bits == 32) {
        const int step = bits / 8;
        for (int32_t i = 0; i < width; ++i, row += step) {
            const Color c = Brighten({row[redAt], row[1], row[blueAt]}, add);
            row[redAt] = uint8_t(c.r);
            row[1] = uint8_t(c.g);
            row[blueAt] = uint8_t(c.b);
        }
    }
}

int ChangeBrightness(ImageDesc *desc, int amount) {
    const int add = amount / 4;
    if (desc->bitsPerPixel <= 8) {
        // The palette entries are adjusted as 32-bit pixels in blue, green, red order.
        uint8_t rgb[256 * 3];
        for (int i = 0; i < 256; ++i) {
            PaletteEntry &e = desc->palette[i];
            uint8_t px[4] = {e.blue, e.green, e.red, e.reserved};
            BrightenRow(px, 1, 32, 1, add);
            e.blue = px[0], e.green = px[1], e.red = px[2];
            rgb[3 * i] = e.red, rgb[3 * i + 1] = e.green, rgb[3 * i + 2] = e.blue;
        }
        host::AnimatePalette(desc->paletteHandle, 0, 256, rgb);
        return IMG_OK;
    }
    proc::ImageLockScope lock(desc);
    host::Block row(size_t(desc->bytesPerRow) + 1);
    if (!row)
        return IMG_ERR_MEMORY;
    for (int32_t r = 0; r < desc->height; ++r) {
        int rc = proc::ReadRow(desc, row.data(), r, desc->bytesPerRow);
        if (rc == IMG_OK) {
            BrightenRow(row.data(), desc->width, desc->bitsPerPixel, desc->colorOrder, add);
            rc = proc::WriteRow(desc, row.data(), r, desc->bytesPerRow);
        }
        if (rc != IMG_OK)
            return rc;
    }
    return IMG_OK;
}

} // namespace kivo
