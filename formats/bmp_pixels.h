#pragma once
// 16- and 32-bit BMP pixel layouts: the plain 5-5-5 layout, which the image model holds as it
// is, and every other bit-field layout, which is widened to 24-bit blue, green, red.
#include <cstdint>

#include "image/image_desc.h"

namespace kivo {

// How one file row of 16- or 32-bit pixels becomes an image row.
struct BmpPixelLayout {
    int fileBits = 0;     // bits per pixel in the file
    int imageBits = 0;    // bits per pixel of the image: 16 (plain 5-5-5) or 24, or fileBits
    int shift[3] = {};    // blue, green, red: position of the mask's lowest bit
    uint32_t max[3] = {}; // blue, green, red: the mask shifted down (0 for an absent channel)
};

// Fills the layout for 16 or 32 bits from the red, green, blue, alpha masks (fields: the file
// has bit-field data; otherwise the default masks apply). False when the masks are unusable
// (none set, or bits beyond the pixel).
bool BmpPixelLayoutFromMasks(int bits, bool fields, const uint32_t masks[4],
                             BmpPixelLayout *layout);

// Converts width pixels of a file row to 24-bit blue, green, red, each channel scaled to 8 bits
// by (value x 255 + max / 2) / max; alpha is dropped.
void ConvertBmpFieldRow(const BmpPixelLayout &layout, const uint8_t *in, uint8_t *out,
                        int32_t width);

// Turns one image row (as ImageGetRow gives it, in a buffer of at least 4 x width bytes, which
// palette rows are widened in) into width pixels of blue, green, red: palette pixels through
// their palette entries; 24- and 32-bit pixels by colorOrder (the fourth byte dropped); 16-bit
// words widened field by field (x 8, 7 added when not 0) and, when reorder16, taken as red,
// green, blue when colorOrder is 0.
void RowToBgr24(const ImageDesc &img, uint8_t *in, uint8_t *out, bool reorder16);

// The brightness of a palette colour, 0 to 255, by the ITU-R BT.601 luma weights in 1/256
// steps (77, 150, 29); a grey colour (v, v, v) gives v.
int PaletteBrightness(const PaletteEntry &e);

// Turns rows of a palette image (1, 2, 4 or 8 bits) into rows of a palette file of `bits` 1, 4
// or 8. Widening keeps each pixel's palette index, so the file carries the image's own palette.
// Narrowing goes by colour, not by index bits: to 1 bit, colours of brightness 128 or more
// become 1 (white) and darker ones 0 (black); to 4 bits, brightness / 16 (a level of the
// 16-step grey ramp the writer then carries).
class PackedRowConverter {
public:
    PackedRowConverter(const ImageDesc &img, int bits);
    // True when pixels go by colour and the file carries black and white or the grey ramp.
    bool byColour() const { return byColour_; }
    // Converts one row in place (a buffer of at least 4 x width bytes, as ImageGetRow filled it).
    void Convert(uint8_t *row) const;

private:
    int32_t width_;      // pixels per row
    int fromBits_;       // bits per pixel of the image
    int toBits_;         // bits per pixel of the file
    bool byColour_;      // narrowing: pixels go through level_
    uint8_t level_[256]; // per palette index: an 8-bit value whose upper bits are the output
};

} // namespace kivo
