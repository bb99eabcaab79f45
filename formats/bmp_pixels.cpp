/*
 * Converts rows between the pixel formats of BMP files and images. For reading, the channel masks
 * are reduced once to shifts and maxima, which then scale each pixel to 24 bits. For writing, rows
 * are either expanded to blue, green, red or repacked at a palette depth, through a brightness
 * table when the depth shrinks.
 */
#include "formats/bmp_pixels.h"

#include <bit>

namespace kivo {

bool BmpPixelLayoutFromMasks(int bits, bool fields, const uint32_t masks[4],
                             BmpPixelLayout *layout) {
    uint32_t red = masks[0], green = masks[1], blue = masks[2], alpha = masks[3];
    if (!fields) {
        red = bits == 16 ? 0x7C00 : 0xFF0000;
        green = bits == 16 ? 0x03E0 : 0x00FF00;
        blue = bits == 16 ? 0x001F : 0x0000FF;
        alpha = 0;
    }
    // Both refusals come before the first store, so a failed call leaves the layout as it was.
    if ((red | green | blue) == 0)
        return false;
    if (bits == 16 && ((red | green | blue) >> 16) != 0)
        return false;
    layout->fileBits = bits;
    // Only the plain 5-5-5 layout without alpha is a 16-bit image of the model.
    bool plain555 = bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F && alpha == 0;
    layout->imageBits = plain555 ? 16 : 24;
    const uint32_t channel[3] = {blue, green, red};
    for (int c = 0; c < 3; ++c) {
        // Green 0x03E0 gives shift 5 and maximum 31; a zero mask gets shift 0, since counting its
        // zeros would give 32, an invalid shift.
        layout->shift[c] = channel[c] ? std::countr_zero(channel[c]) : 0;
        layout->max[c] = channel[c] >> layout->shift[c];
    }
    return true;
}

void ConvertBmpFieldRow(const BmpPixelLayout &layout, const uint8_t *in, uint8_t *out,
                        int32_t width) {
    const int bytes = layout.fileBits / 8;
    for (int32_t x = 0; x < width; ++x, in += bytes, out += 3) {
        uint32_t v = bytes == 2 ? uint32_t(in[0] | in[1] << 8)
                                : uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 |
                                      uint32_t(in[3]) << 24;
        for (int c = 0; c < 3; ++c) {
            uint64_t m = layout.max[c];
            // 64 bits, because a wide mask times 255 would overflow 32.
            uint64_t value = (v >> layout.shift[c]) & m;
            // Rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. An absent channel is 0 and
            // avoids dividing by zero.
            out[c] = m ? uint8_t((value * 255 + m / 2) / m) : 0;
        }
    }
}

void RowToBgr24(const ImageDesc &img, uint8_t *in, uint8_t *out, bool reorder16) {
    const int32_t w = img.width;
    const int bits = img.bitsPerPixel;
    if (bits <= 8) {
        // Widened in place to one byte per pixel, so each byte can index the palette.
        ConvertRowBits(in, 8, bits, w);
        for (int32_t x = 0; x < w; ++x, out += 3) {
            const PaletteEntry &e = img.palette[in[x]];
            out[0] = e.blue;
            out[1] = e.green;
            out[2] = e.red;
        }
        return;
    }
    bool swap = img.colorOrder == 0;
    const int step = bits == 32 ? 4 : 3;
    if (bits == 16) {
        // The words become 3-byte pixels in place, which is why step is 3 for them too.
        ConvertPixelSize(in, w, 2, 3);
        swap = swap && reorder16;
    }
    for (int32_t x = 0; x < w; ++x, in += step, out += 3) {
        out[0] = swap ? in[2] : in[0];
        out[1] = in[1];
        out[2] = swap ? in[0] : in[2];
    }
}

int PaletteBrightness(const PaletteEntry &e) {
    // The weights sum to 256 and 128 rounds, so white gives 255.
    return (77 * e.red + 150 * e.green + 29 * e.blue + 128) >> 8;
}

PackedRowConverter::PackedRowConverter(const ImageDesc &img, int bits)
    : width_(img.width), fromBits_(img.bitsPerPixel), toBits_(bits),
      byColour_(bits < img.bitsPerPixel), level_() {
    if (!byColour_)
        return;
    // Each level is stored so that the plain narrowing of 8-bit values keeps the wanted bits:
    // 255 or 0 for one bit (8 -> 1 tests the upper four bits), the level in the upper nibble
    // for four bits (8 -> 4 keeps it).
    for (int i = 0; i < 256; ++i) {
        const int b = PaletteBrightness(img.palette[i]);
        level_[i] = uint8_t(bits == 1 ? (b >= 128 ? 255 : 0) : (b & 0xF0));
    }
}

void PackedRowConverter::Convert(uint8_t *row) const {
    if (!byColour_) {
        ConvertRowBits(row, toBits_, fromBits_, width_);
        return;
    }
    // One index byte per pixel is needed for the lookup, so a 4-bit row bound for 1 bit goes
    // through 8.
    ConvertRowBits(row, 8, fromBits_, width_);
    for (int32_t x = 0; x < width_; ++x)
        row[x] = level_[row[x]];
    ConvertRowBits(row, toBits_, 8, width_);
}

} // namespace kivo
