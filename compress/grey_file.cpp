// Headers and palettes of the 8-bit grey files the decompress driver writes row by row.
#include "compress/grey_file.h"

#include "formats/bmp_header.h"
#include "formats/formats.h"
#include "formats/tiff.h"

namespace kivo {

namespace {

// Bytes of the TGA header: 18 bytes, then a colour map of 256 entries of blue, green, red.
constexpr size_t kTgaHeadBytes = 18 + 3 * 256;

// The TGA header of a colour-mapped 8-bit file (TGA image type 1), origin 0, bottom row first.
size_t MakeTgaHead(uint8_t *head, int32_t width, int32_t height) {
    for (size_t i = 0; i < kTgaHeadBytes; ++i)
        head[i] = 0;
    head[1] = 1; // a colour map is present
    head[2] = 1; // uncompressed colour-mapped pixels
    PutLe16(head + 5, 256);
    head[7] = 24; // bits of a colour-map entry
    PutLe16(head + 12, uint32_t(width));
    PutLe16(head + 14, uint32_t(height));
    head[16] = 8; // bits of a pixel
    for (int i = 0; i < 256; ++i)
        head[18 + 3 * i] = head[19 + 3 * i] = head[20 + 3 * i] = uint8_t(i);
    return kTgaHeadBytes;
}

// The BMP headers and grey palette: 4-byte entries (blue, green, red, 0) in the Windows layout,
// 3-byte entries in the OS/2 one.
size_t MakeBmpHead(uint8_t *head, int layout, int32_t width, int32_t height) {
    size_t n = MakeBmpHeaders(head, layout, width, height, 8, 256);
    const bool windows = layout == BMP_LAYOUT_WINDOWS;
    const size_t entry = windows ? 4 : 3;
    for (int i = 0; i < 256; ++i, n += entry) {
        head[n] = head[n + 1] = head[n + 2] = uint8_t(i);
        if (windows)
            head[n + 3] = 0;
    }
    return n;
}

} // namespace

int StartGreyFile(host::File *file, int kind, int bmpLayout, int32_t width, int32_t height,
                  bool topFirst, host::RowRunWriter *rows) {
    // Every header here holds both sizes in 16 bits, but the Windows BMP one.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return IMG_ERR_TYPE;
    uint8_t
        head[BMP_MAX_HEADERS + 4 * 256 > kTgaHeadBytes ? BMP_MAX_HEADERS + 4 * 256 : kTgaHeadBytes];
    int64_t dataStart = 0, rowBytes = width;
    bool descending = topFirst; // TGA and BMP files hold the bottom row first
    if (kind == GREY_FILE_TIFF) {
        uint8_t rgb[768];
        for (int i = 0; i < 768; ++i)
            rgb[i] = uint8_t(i / 3);
        if (const int rc = WriteTiffHeader(file, width, height, 8, rgb, &dataStart); rc != IMG_OK)
            return rc;
        descending = !topFirst;
    } else {
        const size_t n = kind == GREY_FILE_TGA ? MakeTgaHead(head, width, height)
                                               : MakeBmpHead(head, bmpLayout, width, height);
        if (WriteAll(file, head, n) != IMG_OK)
            return IMG_ERR_WRITE;
        dataStart = int64_t(n);
        if (kind == GREY_FILE_BMP)
            rowBytes = BmpRowBytes(width, 8);
    }
    rows->Start(file->Handle(), dataStart, rowBytes, height, descending);
    return IMG_OK;
}

} // namespace kivo
