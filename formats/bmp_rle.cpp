#include "formats/bmp_rle.h"

#include <cstring>

#include "formats/buffered_reader.h"
#include "image/return_codes.h"

namespace kivo {

namespace {

// Decoder state for the one file being read on this thread.
struct BmpRleState {
    host::File *file = nullptr; // the BMP file
    int bits = 8;               // 8 (RLE8) or 4 (RLE4)
    bool endOfBitmap = false;   // the end-of-bitmap escape was met: every later row is 0
    int32_t blankRows = 0;      // whole rows a delta escape skipped, still to deliver as 0
    int32_t startX = 0;         // column at which the next row's data starts (after a delta)
};

thread_local BmpRleState rle;

// Stores pixel value v at column x of a packed row (columns at or beyond width are dropped).
inline void PutPixel(uint8_t *row, int32_t width, int bits, int32_t x, uint8_t v) {
    if (x < 0 || x >= width)
        return;
    if (bits == 8) {
        row[x] = v;
    } else if (x & 1) {
        row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F));
    } else {
        row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | (v << 4));
    }
}

} // namespace

void BmpRleStart(host::File *file, int bits) {
    rle = BmpRleState{};
    rle.file = file;
    rle.bits = bits;
    BufferedReadStart();
}

// The escapes of both schemes: a pair (0, 0) ends the row, (0, 1) ends the bitmap, (0, 2) is
// followed by a delta dx, dy; (0, n >= 3) introduces n literal pixels padded to a 16-bit
// boundary; (n > 0, v) is a run of n pixels from v (RLE4: its two nibbles alternating).
int BmpRleRow(uint8_t *row, int32_t width) {
    const int32_t rowBytes = rle.bits == 8 ? width : (width + 1) / 2;
    std::memset(row, 0, size_t(rowBytes));
    if (rle.endOfBitmap)
        return IMG_OK;
    if (rle.blankRows > 0) {
        --rle.blankRows;
        return IMG_OK;
    }
    int32_t x = rle.startX;
    rle.startX = 0;
    host::File *f = rle.file;
    for (;;) {
        int count = BufferedReadByte(f);
        int value = BufferedReadByte(f);
        if (count < 0 || value < 0)
            return IMG_ERR_READ;
        if (count > 0) {
            // A run: n pixels, alternating high and low nibble for RLE4.
            for (int i = 0; i < count; ++i, ++x) {
                uint8_t v =
                    rle.bits == 8 ? uint8_t(value) : uint8_t((i & 1) ? value & 0x0F : value >> 4);
                PutPixel(row, width, rle.bits, x, v);
            }
            continue;
        }
        switch (value) {
        case 0: // end of row
            return IMG_OK;
        case 1: // end of bitmap
            rle.endOfBitmap = true;
            return IMG_OK;
        case 2: { // delta: move right dx and dy rows on
            int dx = BufferedReadByte(f);
            int dy = BufferedReadByte(f);
            if (dx < 0 || dy < 0)
                return IMG_ERR_READ;
            x += dx;
            if (dy > 0) {
                rle.blankRows = dy - 1;
                rle.startX = x;
                return IMG_OK;
            }
            break;
        }
        default: { // literal pixels, padded to an even number of bytes
            int n = value;
            int bytes = rle.bits == 8 ? n : (n + 1) / 2;
            int b = 0;
            for (int i = 0; i < bytes; ++i) {
                b = BufferedReadByte(f);
                if (b < 0)
                    return IMG_ERR_READ;
                if (rle.bits == 8) {
                    PutPixel(row, width, 8, x++, uint8_t(b));
                } else {
                    PutPixel(row, width, 4, x++, uint8_t(b >> 4));
                    if (2 * i + 1 < n)
                        PutPixel(row, width, 4, x++, uint8_t(b & 0x0F));
                }
            }
            if (bytes & 1 && BufferedReadByte(f) < 0)
                return IMG_ERR_READ;
            break;
        }
        }
    }
}

void BmpRleEnd() {
    BufferedReadEnd();
    rle = BmpRleState{};
}

} // namespace kivo
