// TIFF writer: little-endian files with one uncompressed strip (TIFF 6.0 baseline).
#include <algorithm>
#include <cstring>

#include "formats/bmp_pixels.h"
#include "formats/formats.h"
#include "formats/tiff.h"
#include "formats/tiff_dir.h"
#include "host/buffered_writer.h"
#include "host/memory.h"

namespace kivo {

namespace {

// Resolution written in both directions: 150 pixels per unit.
constexpr uint32_t kResolution = 150;
// Bytes of the largest written colour map: 3 x 256 16-bit values.
constexpr int kColorMapBytes = 1536;
// PhotometricInterpretation values (TIFF 6.0 section 3, 4, 5 and 6).
constexpr uint16_t TIFF_PHOTOMETRIC_WHITE_IS_ZERO = 0; // 1-bit: 0 is white
constexpr uint16_t TIFF_PHOTOMETRIC_BLACK_IS_ZERO = 1; // grey or 1-bit: 0 is black
constexpr uint16_t TIFF_PHOTOMETRIC_RGB = 2;           // red, green, blue samples
constexpr uint16_t TIFF_PHOTOMETRIC_PALETTE = 3;       // indices into ColorMap

// One directory entry: tag, type, count, and the value (SHORT values in the field's low two
// bytes) or an offset.
uint8_t *PutEntry(uint8_t *p, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutLe16(p, tag);
    PutLe16(p + 2, type);
    PutLe32(p + 4, count);
    PutLe32(p + 8, value);
    return p + 12;
}

// Swaps the first and third byte of each 3-byte pixel.
void SwapRedBlue(uint8_t *p, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i, p += 3)
        std::swap(p[0], p[2]);
}

} // namespace

void PaletteToRgb(const ImageDesc &desc, uint8_t *rgb) {
    for (int i = 0; i < 256; ++i) {
        rgb[3 * i] = desc.palette[i].red;
        rgb[3 * i + 1] = desc.palette[i].green;
        rgb[3 * i + 2] = desc.palette[i].blue;
    }
}

namespace {

// PhotometricInterpretation of a file of `bits` with the given palette (or none), and whether
// it needs a colour map. 24 bits are RGB; 8 bits with a palette and 1 bit of two colours other
// than black and white are palette images; 8 bits without a palette are grey; 1 bit is black
// is zero, or white is zero when the palette holds white, then black.
uint16_t TiffPhotometric(int bits, const uint8_t *rgb, bool *colorMap) {
    *colorMap = false;
    if (bits == 24)
        return TIFF_PHOTOMETRIC_RGB;
    if (!rgb)
        return TIFF_PHOTOMETRIC_BLACK_IS_ZERO;
    if (bits == 1) {
        auto all = [&](int entry, int v) {
            return rgb[3 * entry] == v && rgb[3 * entry + 1] == v && rgb[3 * entry + 2] == v;
        };
        if (all(0, 0) && all(1, 255))
            return TIFF_PHOTOMETRIC_BLACK_IS_ZERO;
        if (all(0, 255) && all(1, 0))
            return TIFF_PHOTOMETRIC_WHITE_IS_ZERO;
    }
    *colorMap = true;
    return TIFF_PHOTOMETRIC_PALETTE;
}

} // namespace

int WriteTiffHeader(host::File *file, int32_t width, int32_t height, int bits,
                    const uint8_t *rgbPalette, int64_t *dataOffset) {
    bool colorMap = false;
    const uint16_t photometric = TiffPhotometric(bits, rgbPalette, &colorMap);
    const int mapEntries = colorMap ? 1 << bits : 0; // TIFF 6.0 section 5: 2^BitsPerSample
    const int entries = colorMap ? 12 : 11;
    const uint32_t next = 10 + 12 * entries; // the next-directory word
    const uint32_t bitsOffset = next + 4;    // three bits-per-sample values
    const uint32_t xResOffset = bitsOffset + 6;
    const uint32_t yResOffset = xResOffset + 8;
    const uint32_t mapOffset = yResOffset + 8;
    const uint32_t data = mapOffset + uint32_t(6 * mapEntries);

    uint8_t h[36 + 12 * 12 + kColorMapBytes] = {};
    h[0] = 'I';
    h[1] = 'I';
    PutLe16(h + 2, 42);
    PutLe32(h + 4, 8);
    PutLe16(h + 8, uint32_t(entries));
    uint8_t *p = h + 10;
    p = PutEntry(p, TIFF_TAG_SUBFILE_TYPE, TIFF_SHORT, 1, 1);
    p = PutEntry(p, TIFF_TAG_WIDTH, TIFF_SHORT, 1, uint32_t(width));
    p = PutEntry(p, TIFF_TAG_LENGTH, TIFF_SHORT, 1, uint32_t(height));
    p = bits == 24 ? PutEntry(p, TIFF_TAG_BITS, TIFF_SHORT, 3, bitsOffset)
                   : PutEntry(p, TIFF_TAG_BITS, TIFF_SHORT, 1, uint32_t(bits));
    p = PutEntry(p, TIFF_TAG_COMPRESSION, TIFF_SHORT, 1, TIFF_COMPRESSION_NONE);
    p = PutEntry(p, TIFF_TAG_PHOTOMETRIC, TIFF_SHORT, 1, photometric);
    p = PutEntry(p, TIFF_TAG_STRIP_OFFSETS, TIFF_LONG, 1, data);
    p = PutEntry(p, TIFF_TAG_SAMPLES, TIFF_SHORT, 1, bits == 24 ? 3 : 1);
    p = PutEntry(p, TIFF_TAG_XRESOLUTION, TIFF_RATIONAL, 1, xResOffset);
    p = PutEntry(p, TIFF_TAG_YRESOLUTION, TIFF_RATIONAL, 1, yResOffset);
    p = PutEntry(p, TIFF_TAG_PLANAR, TIFF_SHORT, 1, 1);
    if (colorMap)
        p = PutEntry(p, TIFF_TAG_COLORMAP, TIFF_SHORT, uint32_t(3 * mapEntries), mapOffset);
    PutLe32(h + next, 0);
    for (int i = 0; i < 3; ++i)
        PutLe16(h + bitsOffset + 2 * i, 8);
    PutLe32(h + xResOffset, kResolution);
    PutLe32(h + xResOffset + 4, 1);
    PutLe32(h + yResOffset, kResolution);
    PutLe32(h + yResOffset + 4, 1);
    if (colorMap) {
        // Each 8-bit channel spread over the full 16-bit range (x 257), so 255 is white.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < mapEntries; ++i)
                PutLe16(h + mapOffset + 2 * (mapEntries * c + i), rgbPalette[3 * i + c] * 257u);
    }
    if (int rc = WriteAll(file, h, data); rc != IMG_OK)
        return rc;
    *dataOffset = data;
    return IMG_OK;
}

int WriteTiffFile(const char *fileName, const ImageDesc *desc, int bits) {
    if (bits != 1 && bits != 8 && bits != 24)
        return IMG_ERR_TYPE;
    // ImageWidth and ImageLength are written as SHORT values.
    if (desc->width > 0xFFFF || desc->height > 0xFFFF)
        return IMG_ERR_TYPE;
    host::File file;
    WriterImage writer;
    if (int rc = writer.Open(fileName, &file, desc, bits); rc != IMG_OK)
        return rc;
    ImageDesc *img = writer.image();
    const int32_t w = img->width, h = img->height;
    const int from = img->bitsPerPixel;

    // Palette pixels keep their indices and the file its palette, unless they are reduced by
    // colour to 1 bit (black is zero).
    const PackedRowConverter pixels(*img, bits);
    uint8_t rgb[768];
    PaletteToRgb(*img, rgb);
    const bool withPalette = bits != 24 && from <= 8 && !pixels.byColour();
    int64_t dataOffset = 0;
    if (int rc = WriteTiffHeader(&file, w, h, bits, withPalette ? rgb : nullptr, &dataOffset);
        rc != IMG_OK)
        return rc;

    // The row as stored, widened in place to 8 bits or 3 bytes per pixel where needed; the
    // second buffer takes palette colours for 24-bit output.
    const size_t inBytes = size_t(std::max<int64_t>(img->bytesPerRow, int64_t(w) * 3)) + 4;
    host::Block in(inBytes);
    host::Block out(size_t(w) * 3 + 4);
    if (!in || !out)
        return IMG_ERR_MEMORY;
    // The rows follow the header, gathered into large writes.
    host::BufferedWriter output(&file);
    const bool topFirst = RowZeroIsTop(*img);
    for (int32_t n = 0; n < h; ++n) {
        int32_t r = topFirst ? n : h - 1 - n;
        if (int got = ImageGetRow(img, in.data(), r, img->bytesPerRow); got < 0)
            return got;
        const uint8_t *row = in.data();
        int64_t count = 0;
        if (bits != 24) {
            pixels.Convert(in.data());
            count = PackedRowBytes(w, bits);
        } else if (from == 24 || from == 32 || from == 16) {
            if (from == 32)
                ConvertPixelSize(in.data(), w, 4, 3);
            else if (from == 16)
                ConvertPixelSize(in.data(), w, 2, 3);
            // TIFF RGB is red, green, blue.
            if (img->colorOrder == 1)
                SwapRedBlue(in.data(), w);
            count = int64_t(w) * 3;
        } else {
            ConvertRowBits(in.data(), 8, from, w);
            uint8_t *o = out.data();
            for (int32_t i = 0; i < w; ++i) {
                const PaletteEntry &e = img->palette[in.data()[i]];
                o[3 * i] = e.red;
                o[3 * i + 1] = e.green;
                o[3 * i + 2] = e.blue;
            }
            row = o;
            count = int64_t(w) * 3;
        }
        if (!output.Write(row, size_t(count)))
            return IMG_ERR_WRITE;
    }
    return output.Flush() ? IMG_OK : IMG_ERR_WRITE;
}

} // namespace kivo
