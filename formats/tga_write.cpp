// The TGA writer: uncompressed, colour-mapped 8-bit or true colour of 16, 24 or 32 bits, bottom
// row first.
#include <cstring>

#include "formats/bmp_pixels.h"
#include "formats/formats.h"
#include "host/buffered_writer.h"
#include "host/memory.h"

namespace kivo {

namespace {

// Sets the fourth byte of each of `pixels` 4-byte pixels to 255 (opaque).
void SetOpaque(uint8_t *p, int32_t pixels) {
    for (int32_t x = 0; x < pixels; ++x)
        p[4 * x + 3] = 255;
}

} // namespace

int WriteTgaFile(const char *fileName, const ImageDesc *desc, int bits) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return IMG_ERR_TYPE;
    // The header holds width and height in 16 bits.
    if (desc->width > 0xFFFF || desc->height > 0xFFFF)
        return IMG_ERR_TYPE;
    host::File file;
    WriterImage writer;
    int rc = writer.Open(fileName, &file, desc, bits);
    if (rc != IMG_OK)
        return rc;
    ImageDesc *img = writer.image();
    host::BufferedWriter output(&file);
    const int32_t w = img->width;

    uint8_t head[18 + 768] = {};
    size_t headBytes = 18;
    const bool mapped = bits == 8;
    head[1] = mapped ? 1 : 0;
    head[2] = mapped ? 1 : 2;
    PutLe16(head + 5, mapped ? 256 : 0);
    head[7] = mapped ? 24 : 0;
    PutLe16(head + 12, uint32_t(w));
    PutLe16(head + 14, uint32_t(img->height));
    head[16] = uint8_t(bits);
    if (mapped) {
        for (int i = 0; i < 256; ++i) {
            head[18 + 3 * i] = img->palette[i].blue;
            head[19 + 3 * i] = img->palette[i].green;
            head[20 + 3 * i] = img->palette[i].red;
        }
        headBytes += 768;
    }
    if (!output.Write(head, headBytes))
        return IMG_ERR_WRITE;

    const int o = bits / 8;                    // output bytes per pixel
    const int s = (img->bitsPerPixel + 7) / 8; // source bytes per pixel
    host::Block in(size_t(4) * w + 12);
    host::Block bgr(size_t(3) * w + 12);
    host::Block out(size_t(4) * w + 12);
    if (!in || !bgr || !out)
        return IMG_ERR_MEMORY;
    const bool topFirst = RowZeroIsTop(*img);
    for (int32_t i = 0; i < img->height; ++i) {
        int32_t r = topFirst ? img->height - 1 - i : i;
        int got = ImageGetRow(img, in.data(), r, img->bytesPerRow);
        if (got < 0)
            return got;
        const uint8_t *data = out.data();
        if (s == o && img->bitsPerPixel <= 16) {
            // Palette indices (widened to bytes) and 16-bit words go out as they are.
            ConvertRowBits(in.data(), 8, img->bitsPerPixel, w);
            data = in.data();
        } else if (o == 3 && img->bitsPerPixel == 24 && img->colorOrder == 1) {
            // Blue, green, red already: the row goes out as it is stored.
            data = in.data();
        } else if (img->bitsPerPixel == 16) {
            // A 16-bit word widens field by field, without reordering.
            std::memcpy(out.data(), in.data(), size_t(2) * w);
            ConvertPixelSize(out.data(), w, 2, o);
            if (o == 4)
                SetOpaque(out.data(), w);
        } else if (img->bitsPerPixel == 32 && o == 4) {
            // A 32-bit image keeps its own fourth byte.
            const bool swap = img->colorOrder == 0;
            const uint8_t *p = in.data();
            uint8_t *q = out.data();
            for (int32_t x = 0; x < w; ++x, p += 4, q += 4) {
                q[0] = swap ? p[2] : p[0];
                q[1] = p[1];
                q[2] = swap ? p[0] : p[2];
                q[3] = p[3];
            }
        } else {
            RowToBgr24(*img, in.data(), bgr.data(), false);
            const uint8_t *p = bgr.data();
            uint8_t *q = out.data();
            for (int32_t x = 0; x < w; ++x, p += 3, q += o) {
                if (o == 2) {
                    PutLe16(q, uint32_t((p[2] / 8) << 10 | (p[1] / 8) << 5 | (p[0] / 8)));
                } else {
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    if (o == 4)
                        q[3] = 255; // made from fewer bits: opaque
                }
            }
        }
        if (!output.Write(data, size_t(o) * w))
            return IMG_ERR_WRITE;
    }
    return output.Flush() ? IMG_OK : IMG_ERR_WRITE;
}

} // namespace kivo
