#pragma once
// Helpers shared by the processing routines: keeping a memory image locked for the length of
// a routine, row reads and writes that turn the row operations' results into one code, and
// access to packed pixels of 1, 2 and 4 bits.
#include <cstdint>

#include "image/image_desc.h"

namespace kivo::proc {

// Locks an image for a scope. At the end it unlocks the image again only when it was not
// locked on entry, so a caller that locked it keeps its lock.
class ImageLockScope {
public:
    explicit ImageLockScope(ImageDesc *desc)
        : desc_(desc), wasLocked_((desc->flags & IMG_LOCKED) != 0) {
        ImageLock(desc);
    }
    ~ImageLockScope() {
        if (!wasLocked_)
            ImageUnlock(desc_);
    }
    ImageLockScope(const ImageLockScope &) = delete;
    ImageLockScope &operator=(const ImageLockScope &) = delete;

private:
    ImageDesc *desc_; // the image kept locked
    bool wasLocked_;  // it was locked before the scope
};

// Reads `count` bytes of row `row` into buffer. Returns IMG_OK or the row operation's negative
// code. When fewer bytes arrive (a direct image whose file ends early) the rest is zero.
[[nodiscard]] int ReadRow(ImageDesc *desc, uint8_t *buffer, int32_t row, int32_t count);
// Writes `count` bytes of buffer as row `row`. Returns IMG_OK or the row operation's code.
[[nodiscard]] int WriteRow(ImageDesc *desc, const uint8_t *buffer, int32_t row, int32_t count);

// Gives `dst` the fields that tell where `src` came from: its file format, origin, file size and
// file name.
void CopySourceFields(const ImageDesc *src, ImageDesc *dst);

// Row stride of an image of this width and depth: the packed size rounded up to 4 bytes.
int32_t RowStride(int32_t width, int bits);

// True for the packed depths, whose pixels are bits within bytes.
inline bool IsPackedDepth(int bits) {
    return bits == 1 || bits == 2 || bits == 4;
}

// Pixel x of a packed row of 1, 2 or 4 bits (leftmost pixel in the most significant bits).
inline unsigned GetPacked(const uint8_t *row, int32_t x, int bits) {
    const int32_t bit = x * bits;
    const int shift = 8 - bits - (bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

// Sets pixel x of a packed row of 1, 2 or 4 bits to v.
inline void SetPacked(uint8_t *row, int32_t x, int bits, unsigned v) {
    const int32_t bit = x * bits;
    const int shift = 8 - bits - (bit & 7);
    const unsigned mask = ((1u << bits) - 1) << shift;
    row[bit >> 3] = uint8_t((row[bit >> 3] & ~mask) | ((v << shift) & mask));
}

// Copies pixel sx of src to position dx of dst: bit- or nibble-wise for packed depths, else
// `bytes` bytes.
inline void CopyPixel(uint8_t *dst, int32_t dx, const uint8_t *src, int32_t sx, int bits,
                      int bytes) {
    if (IsPackedDepth(bits)) {
        SetPacked(dst, dx, bits, GetPacked(src, sx, bits));
        return;
    }
    const int size = bits / 8;
    const uint8_t *s = src + int64_t(sx) * size;
    uint8_t *d = dst + int64_t(dx) * size;
    for (int i = 0; i < bytes; ++i)
        d[i] = s[i];
}

} // namespace kivo::proc
