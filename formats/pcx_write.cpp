// The PCX writer: version 5, one plane of 1, 4 or 8 bits, run-length encoded, top row first.
#include <algorithm>
#include <cstring>

#include "formats/bmp_pixels.h"
#include "formats/formats.h"
#include "formats/pcx_rle.h"
#include "host/buffered_writer.h"
#include "host/memory.h"

namespace kivo {

int WritePcxFile(const char *fileName, const ImageDesc *desc, int bits) {
    if (bits != 1 && bits != 4 && bits != 8)
        return IMG_ERR_TYPE;
    // The header holds the last column and row and the bytes per line in 16 bits.
    if (desc->width > 0xFFFF || desc->height > 0xFFFF ||
        ((PackedRowBytes(desc->width, bits) + 1) & ~int64_t(1)) > 0xFFFF)
        return IMG_ERR_TYPE;
    host::File file;
    WriterImage writer;
    int rc = writer.Open(fileName, &file, desc, bits);
    if (rc != IMG_OK)
        return rc;
    ImageDesc *img = writer.image();
    host::BufferedWriter output(&file);
    const int32_t w = img->width;
    // Bytes per line: the packed row rounded up to an even count.
    const int32_t packed = int32_t(PackedRowBytes(w, bits));
    const int32_t lineBytes = (packed + 1) & ~1;

    uint8_t h[128] = {};
    h[0] = 10; // manufacturer
    h[1] = 5;  // version
    h[2] = 1;  // run-length encoding
    h[3] = uint8_t(bits);
    PutLe16(h + 8, uint32_t(w - 1));
    PutLe16(h + 10, uint32_t(img->height - 1));
    // Header palette (red, green, blue): black and white for pixels reduced by colour to 1
    // bit, 16 grey levels for pixels reduced to 4 bits, else the image's first 16 entries (a
    // 1-bit image keeps its own two colours). Many readers draw 1-bit PCX files in black and
    // white whatever the palette says, so a 1-bit image whose first colour is the brighter one
    // is written with its bits inverted and its two colours swapped: the darker one is 0.
    const PackedRowConverter pixels(*img, bits);
    const bool invert = img->bitsPerPixel == 1 && bits == 1 &&
                        PaletteBrightness(img->palette[0]) > PaletteBrightness(img->palette[1]);
    uint8_t *pal = h + 16;
    if (pixels.byColour() && bits == 1) {
        std::memset(pal + 3, 255, 3);
    } else if (pixels.byColour() && bits == 4) {
        for (int i = 0; i < 16; ++i)
            std::memset(pal + 3 * i, 17 * i, 3);
    } else {
        for (int i = 0; i < 16; ++i) {
            const PaletteEntry &e = img->palette[invert && i < 2 ? 1 - i : i];
            pal[3 * i] = e.red;
            pal[3 * i + 1] = e.green;
            pal[3 * i + 2] = e.blue;
        }
    }
    h[65] = 1; // planes
    PutLe16(h + 66, uint32_t(lineBytes));
    PutLe16(h + 68, 1); // palette information: colour
    if (!output.Write(h, sizeof h))
        return IMG_ERR_WRITE;

    host::Block line(size_t(std::max<int64_t>(w + 2, img->bytesPerRow)) + 4);
    host::Block out(size_t(2) * w + 4 + 4);
    if (!line || !out)
        return IMG_ERR_MEMORY;
    const bool topFirst = RowZeroIsTop(*img);
    for (int32_t i = 0; i < img->height; ++i) {
        int32_t r = topFirst ? i : img->height - 1 - i;
        int got = ImageGetRow(img, line.data(), r, img->bytesPerRow);
        if (got < 0)
            return got;
        pixels.Convert(line.data());
        if (invert)
            for (int32_t k = 0; k < packed; ++k)
                line.data()[k] = uint8_t(~line.data()[k]);
        // The even-count pad byte carries nothing.
        std::memset(line.data() + packed, 0, size_t(lineBytes - packed));
        int32_t n = RleEncodeLine(line.data(), out.data(), lineBytes);
        if (!output.Write(out.data(), size_t(n)))
            return IMG_ERR_WRITE;
    }
    if (bits == 8) {
        uint8_t tail[769];
        tail[0] = 12;
        for (int i = 0; i < 256; ++i) {
            tail[1 + 3 * i] = img->palette[i].red;
            tail[2 + 3 * i] = img->palette[i].green;
            tail[3 + 3 * i] = img->palette[i].blue;
        }
        if (!output.Write(tail, sizeof tail))
            return IMG_ERR_WRITE;
    }
    return output.Flush() ? IMG_OK : IMG_ERR_WRITE;
}

} // namespace kivo
