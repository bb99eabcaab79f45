// Pixel packings of the codec record.
#include "compress/pixel_layout.h"

namespace kivo {

bool SetPixelLayout(CodecParams *p, int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 2:
        p->componentBits[0] = p->componentBits[1] = p->componentBits[2] = 5;
        // The padding bit brings 5 + 5 + 5 up to the pixel's 16 bits.
        p->paddingBits[2] = 1;
        return true;
    case 3:
        // Nothing is written, so the record must already hold 8, 8, 8 without padding.
        return true;
    case 4:
        p->paddingBits[2] = 8;
        return true;
    default:
        return false;
    }
}

} // namespace kivo
