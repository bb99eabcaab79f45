// In-place row converters: between 1, 2, 4 and 8 bits per pixel (palette indexes packed most
// significant bits first) and between 1, 2, 3 and 4 bytes per pixel (grey, 5-5-5 word, three
// and four colour bytes).
#include <algorithm>
#include <cstring>

#include "image/image_desc.h"

namespace kivo {

namespace {

// True for the packed depths ConvertRowBits handles.
bool IsPackedDepth(int bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

// Pixel i of a row packed at `bits` per pixel, leftmost pixel in the most significant bits.
unsigned GetPacked(const uint8_t *row, int64_t i, int bits) {
    int64_t bit = i * bits;
    int shift = 8 - bits - int(bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

// Stores pixel i; only that pixel's bits of its byte change.
void SetPacked(uint8_t *row, int64_t i, int bits, unsigned value) {
    int64_t bit = i * bits;
    int shift = 8 - bits - int(bit & 7);
    unsigned mask = ((1u << bits) - 1) << shift;
    uint8_t &b = row[bit >> 3];
    b = uint8_t((b & ~mask) | ((value << shift) & mask));
}

// One palette index taken from `from` bits to `to` bits. Narrowing to 1 bit gives 1 for values
// of at least 2 (from 2 bits), 4 (from 4 bits) or 16 (from 8 bits); the other narrowings keep
// the upper bits (value / 4, / 16, / 64); widenings keep the value.
unsigned MapIndex(unsigned v, int from, int to) {
    if (to > from)
        return v;
    if (to == 1)
        return from == 2 ? v >= 2 : from == 4 ? v >= 4 : v >= 16;
    return v >> (from - to);
}

// Ors 7 into a widened 5-bit field unless it is 0, so that 31 becomes 255 and 0 stays 0.
uint8_t Widen5(unsigned field) {
    return uint8_t(field ? field << 3 | 7 : 0);
}

// Converts one pixel of `from` bytes at `in` into `to` bytes at `out` (the two may overlap:
// the pixel is read whole before anything is written).
void ConvertPixel(const uint8_t *in, int from, uint8_t *out, int to) {
    uint8_t px[4] = {0, 0, 0, 0}; // the result, written out at the end
    if (from == 1) {
        uint8_t grey = in[0];
        if (to == 2) {
            unsigned word = (grey / 8u) * 1057u; // the same 5-bit value in all three fields
            px[0] = uint8_t(word);
            px[1] = uint8_t(word >> 8);
        } else {
            px[0] = px[1] = px[2] = grey; // the fourth byte stays 0
        }
    } else if (from == 2) {
        unsigned word = unsigned(in[0]) | unsigned(in[1]) << 8; // little-endian
        unsigned f0 = word & 31, f1 = (word >> 5) & 31, f2 = (word >> 10) & 31;
        if (to == 1) {
            px[0] = uint8_t((f0 + f1 + f2 + 2) / 3 * 8);
        } else {
            px[0] = Widen5(f0);
            px[1] = Widen5(f1);
            px[2] = Widen5(f2);
        }
    } else {
        unsigned b0 = in[0], b1 = in[1], b2 = in[2], b3 = from == 4 ? in[3] : 0;
        if (to == 1) {
            px[0] = uint8_t((b0 + b1 + b2 + 2) / 3);
        } else if (to == 2) {
            unsigned word = b0 / 8 | (b1 / 8) << 5 | (b2 / 8) << 10 | (b3 / 128) << 15;
            px[0] = uint8_t(word);
            px[1] = uint8_t(word >> 8);
        } else {
            px[0] = uint8_t(b0);
            px[1] = uint8_t(b1);
            px[2] = uint8_t(b2); // a fourth byte, when made, is 0
        }
    }
    std::memcpy(out, px, size_t(to));
}

} // namespace

void ConvertRowBits(uint8_t *buffer, int toBits, int fromBits, int32_t width) {
    if (width <= 0 || toBits == fromBits || !IsPackedDepth(toBits) || !IsPackedDepth(fromBits))
        return;
    // One pixel at a time through shifts and masks: every pair goes through the same loop, and
    // a row of a few thousand pixels costs little next to the file transfer it serves. A
    // widening walks from the last pixel back, so each output lands on input already taken; a
    // narrowing walks forwards for the same reason.
    if (toBits > fromBits) {
        for (int64_t i = int64_t(width) - 1; i >= 0; i--)
            SetPacked(buffer, i, toBits,
                      MapIndex(GetPacked(buffer, i, fromBits), fromBits, toBits));
    } else {
        for (int64_t i = 0; i < width; i++)
            SetPacked(buffer, i, toBits,
                      MapIndex(GetPacked(buffer, i, fromBits), fromBits, toBits));
    }
    // The bits after the last pixel in its byte are padding: clear them.
    int64_t usedBits = int64_t(width) * toBits;
    if (usedBits & 7)
        buffer[usedBits >> 3] &= uint8_t(0xFF00u >> (usedBits & 7));
}

int64_t ConvertPixelSize(uint8_t *buffer, int32_t count, int fromBytes, int toBytes) {
    count = std::max(count, 0);
    // Sizes outside 1..4 are not converted: the buffer keeps its pixels of fromBytes.
    if (fromBytes < 1 || fromBytes > 4 || toBytes < 1 || toBytes > 4)
        return int64_t(count) * fromBytes;
    if (fromBytes == toBytes)
        return int64_t(count) * toBytes;
    // Widening runs from the last pixel back and narrowing forwards, so that each pixel is
    // read before its bytes are overwritten by the converted ones.
    if (toBytes > fromBytes) {
        for (int64_t i = int64_t(count) - 1; i >= 0; i--)
            ConvertPixel(buffer + i * fromBytes, fromBytes, buffer + i * toBytes, toBytes);
    } else {
        for (int64_t i = 0; i < count; i++)
            ConvertPixel(buffer + i * fromBytes, fromBytes, buffer + i * toBytes, toBytes);
    }
    return int64_t(count) * toBytes;
}

} // namespace kivo
