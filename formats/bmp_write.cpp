// The BMP writer: 4, 8 or 24 bits, Windows or OS/2 layout, bottom row first.
#include <cstring>

#include "formats/bmp_header.h"
#include "formats/bmp_pixels.h"
#include "formats/formats.h"
#include "host/buffered_writer.h"
#include "host/memory.h"

namespace kivo {

int WriteBmpFile(const char *fileName, const ImageDesc *desc, int bits, int layout) {
    if (bits != 4 && bits != 8 && bits != 24)
        return IMG_ERR_TYPE;
    // The OS/2 core header holds width and height in 16 bits.
    if (layout != BMP_LAYOUT_WINDOWS && (desc->width > 0xFFFF || desc->height > 0xFFFF))
        return IMG_ERR_TYPE;
    host::File file;
    WriterImage writer;
    int rc = writer.Open(fileName, &file, desc, bits);
    if (rc != IMG_OK)
        return rc;
    ImageDesc *img = writer.image();
    host::BufferedWriter output(&file);
    const bool windows = layout == BMP_LAYOUT_WINDOWS;
    const int colors = bits <= 8 ? 1 << bits : 0;
    const int64_t rowBytes = BmpRowBytes(img->width, bits);

    uint8_t head[BMP_MAX_HEADERS];
    size_t headBytes = MakeBmpHeaders(head, layout, img->width, img->height, bits, colors);
    if (!output.Write(head, headBytes))
        return IMG_ERR_WRITE;

    const PackedRowConverter packed(*img, bits);
    if (colors) {
        // The image's own palette, unless the pixels were reduced by colour to 4 bits: then 16
        // grey levels.
        uint8_t pal[256 * 4] = {};
        const int size = windows ? 4 : 3;
        for (int i = 0; i < colors; ++i) {
            uint8_t *e = pal + i * size;
            if (packed.byColour()) {
                std::memset(e, 16 * i, 3);
            } else {
                e[0] = img->palette[i].blue;
                e[1] = img->palette[i].green;
                e[2] = img->palette[i].red;
                if (windows)
                    e[3] = img->palette[i].reserved;
            }
        }
        if (!output.Write(pal, size_t(colors * size)))
            return IMG_ERR_WRITE;
    }

    host::Block in(size_t(4) * img->width + 4);
    host::Block out(size_t(rowBytes) + 4);
    if (!in || !out)
        return IMG_ERR_MEMORY;
    const bool topFirst = RowZeroIsTop(*img);
    // 24-bit rows stored blue, green, red are the file's rows as they stand (the image's
    // stride is the file's padded row): read straight into the output row.
    const bool asStored = bits == 24 && img->bitsPerPixel == 24 && img->colorOrder == 1;
    for (int32_t i = 0; i < img->height; ++i) {
        int32_t r = topFirst ? img->height - 1 - i : i;
        int got = ImageGetRow(img, asStored ? out.data() : in.data(), r, img->bytesPerRow);
        if (got < 0)
            return got;
        if (asStored) {
            std::memset(out.data() + 3 * int64_t(img->width), 0,
                        size_t(rowBytes - 3 * int64_t(img->width)));
        } else if (bits <= 8) {
            packed.Convert(in.data());
            int64_t packed = PackedRowBytes(img->width, bits);
            std::memcpy(out.data(), in.data(), size_t(packed));
            std::memset(out.data() + packed, 0, size_t(rowBytes - packed));
        } else {
            RowToBgr24(*img, in.data(), out.data(), true);
            std::memset(out.data() + 3 * int64_t(img->width), 0,
                        size_t(rowBytes - 3 * int64_t(img->width)));
        }
        if (!output.Write(out.data(), size_t(rowBytes)))
            return IMG_ERR_WRITE;
    }
    return output.Flush() ? IMG_OK : IMG_ERR_WRITE;
}

} // namespace kivo
