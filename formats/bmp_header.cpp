/*
 * Builds the leading bytes of an uncompressed BMP in memory; the size fields count rows padded to
 * 4 bytes, so the rows written after them must have that padding.
 */
#include "formats/bmp_header.h"

#include <cstring>

#include "formats/formats.h"

namespace kivo {

int64_t BmpRowBytes(int32_t width, int bits) {
    // Adding 3 and clearing the low two bits rounds up: 5 pixels of 24 bits take 15 bytes and
    // become 16.
    return (PackedRowBytes(width, bits) + 3) & ~int64_t(3);
}

size_t MakeBmpHeaders(uint8_t *out, int layout, int32_t width, int32_t height, int bits,
                      int colors) {
    const bool windows = layout == BMP_LAYOUT_WINDOWS;
    const uint32_t info = windows ? 40 : 12;
    const uint32_t offset = 14 + info + uint32_t(colors) * (windows ? 4 : 3);
    const uint32_t data = uint32_t(BmpRowBytes(width, bits) * height);
    // Clearing first leaves every field not set below at 0.
    std::memset(out, 0, 14 + info);
    out[0] = 'B';
    out[1] = 'M';
    PutLe32(out + 2, offset + data);
    PutLe32(out + 10, offset);
    uint8_t *h = out + 14;
    PutLe32(h, info);
    if (windows) {
        PutLe32(h + 4, uint32_t(width));
        PutLe32(h + 8, uint32_t(height));
        PutLe16(h + 12, 1);
        PutLe16(h + 14, uint32_t(bits));
        PutLe32(h + 20, data); // compression 0 at 16; resolutions and colour counts stay 0
    } else {
        PutLe16(h + 4, uint32_t(width));
        PutLe16(h + 6, uint32_t(height));
        PutLe16(h + 8, 1);
        PutLe16(h + 10, uint32_t(bits));
    }
    return 14 + info;
}

} // namespace kivo
