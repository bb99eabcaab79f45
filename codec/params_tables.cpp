/*
 * Supplies the constant tables a JPEG codec starts from and checks the tables, sampling factors
 * and pixel packings handed to it. ScaleQuantTable turns a natural-order base table into a zig-zag
 * one, and MergeTables runs every table through CheckTableSpec before comparing it with earlier
 * ones. Two functions touch the shared job state: CheckTableSpec reads Job().decodingTables, so
 * that flag must be set before tables are checked, and MatchLayouts fills Job().layout. Functions
 * return 0 or an error code, and size, count and limit results are written only on success.
 */
#include "codec/params_tables.h"

#include "codec/job_state.h"
#include "image/return_codes.h"

#include <cstring>

namespace kivo::codec {

// ITU-T T.81 Table K.1: luminance quantisation table, natural order.
const uint8_t kStdQuantLuma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  //
    12, 12, 14, 19, 26,  58,  60,  55,  //
    14, 13, 16, 24, 40,  57,  69,  56,  //
    14, 17, 22, 29, 51,  87,  80,  62,  //
    18, 22, 37, 56, 68,  109, 103, 77,  //
    24, 35, 55, 64, 81,  104, 113, 92,  //
    49, 64, 78, 87, 103, 121, 120, 101, //
    72, 92, 95, 98, 112, 100, 103, 99,  //
};

// ITU-T T.81 Table K.2: chrominance quantisation table, natural order.
const uint8_t kStdQuantChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, //
    18, 21, 26, 66, 99, 99, 99, 99, //
    24, 26, 56, 99, 99, 99, 99, 99, //
    47, 66, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
    99, 99, 99, 99, 99, 99, 99, 99, //
};

// ITU-T T.81 Table K.3: luminance DC code lengths and values.
const uint8_t kStdDcLuma[28] = {
    0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0,  0,  0, 0, 0, 0, //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,             //
};

// ITU-T T.81 Table K.4: chrominance DC code lengths and values.
const uint8_t kStdDcChroma[28] = {
    0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1,  0,  0, 0, 0, 0, //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,             //
};

// ITU-T T.81 Table K.5: luminance AC code lengths and values.
const uint8_t kStdAcLuma[178] = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,
    0x7d, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51,
    0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15,
    0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a,
    0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98,
    0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
    0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// ITU-T T.81 Table K.6: chrominance AC code lengths and values.
const uint8_t kStdAcChroma[178] = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,
    0x77, 0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07,
    0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23,
    0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17,
    0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43,
    0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
    0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9,
    0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6,
    0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// ITU-T T.81 Figure A.6: zig-zag position -> natural index.
const uint8_t kZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, //
};

// Must agree with kZigZag entry for entry, and kZigZagInverse must undo both: position 2 holds
// index 8, and kZigZagInverse[8] is 2.
const uint16_t kZigZagWord[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, //
};

// Natural index -> zig-zag position.
const uint16_t kZigZagInverse[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, //
    2,  4,  7,  13, 16, 26, 29, 42, //
    3,  8,  12, 17, 25, 30, 41, 43, //
    9,  11, 18, 24, 31, 40, 44, 53, //
    10, 19, 23, 32, 39, 45, 52, 54, //
    20, 22, 33, 38, 46, 51, 55, 60, //
    21, 34, 37, 47, 50, 56, 59, 61, //
    35, 36, 48, 49, 57, 58, 62, 63, //
};

// The row number is the colour space, and CheckSampling takes its component count from here. In
// row 0, slots 1 and 2 hold the same pointers, so the two chroma components share their tables.
const ColorSpaceRow kColorSpaceDefaults[4] = {
    {3,
     {kStdQuantLuma, kStdQuantChroma, kStdQuantChroma, nullptr},
     {kStdDcLuma, kStdDcChroma, kStdDcChroma, nullptr},
     {kStdAcLuma, kStdAcChroma, kStdAcChroma, nullptr}},
    {1, {kStdQuantLuma}, {kStdDcLuma}, {kStdAcLuma}},
    {0, {}, {}, {}},
    {0, {}, {}, {}},
};

// The row number becomes layout.pixelRow and the first index of kBandLimitFactor, so rows of both
// tables must move together. Bits and padding add up to the pixel size: 5 + 5 + 5 + 1 = 16 bits, 2
// bytes.
const PixelLayout kPixelLayouts[kPixelLayoutCount] = {
    {{8, 0, 0, 0}, {0, 0, 0, 0}, 1, 1},
    {{5, 5, 5, 0}, {0, 0, 1, 0}, 3, 2},
    {{8, 8, 8, 0}, {0, 0, 0, 0}, 3, 3},
    {{8, 8, 8, 0}, {0, 0, 8, 0}, 3, 4},
};

// The row number is the second index of kBandLimitFactor. The MCU size is 8 times the largest
// factor in each direction: factors 2 and 2 give 16 x 16.
const SamplingLayout kSamplingLayouts[kSamplingLayoutCount] = {
    {{2, 1, 1, 0}, {1, 1, 1, 0}, 3, 16, 8},
    {{1, 1, 1, 0}, {1, 1, 1, 0}, 3, 8, 8},
    {{2, 1, 1, 0}, {2, 1, 1, 0}, 3, 16, 16},
};

// With every factor 1, each pairing of layouts has the same limit of 2047 MCUs.
const uint16_t kBandLimitFactor[kPixelLayoutCount][kSamplingLayoutCount] = {
    {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};

// Walks the output in zig-zag order and picks each base entry through kZigZag. The division
// truncates: base 16 with qFactor 25 gives 400 / 50 = 8, and qFactor 50 leaves values from 2 to
// 255 as they are.
int ScaleQuantTable(const uint8_t *base, unsigned qFactor, uint8_t *out) {
    // The upper bound also keeps the product below within 16 bits.
    if (qFactor == 0 || qFactor > 255)
        return IMG_ERR_QVALUE;
    for (int k = 0; k < 64; ++k) {
        // Unsigned 16-bit product: at most 255 x 255, so it never wraps.
        uint16_t v = uint16_t(uint16_t(base[kZigZag[k]] * qFactor) / 50);
        // Entries must fit a byte: 99 x 255 / 50 = 504 becomes 255.
        if (v > 255)
            v = 255;
        // Small factors can truncate to 0, which CheckTableSpec refuses: 10 x 1 / 50 = 0 becomes
        // 2.
        if (v < 2)
            v = 2;
        out[k] = uint8_t(v);
    }
    return 0;
}

int CheckTableSpec(int kind, const uint8_t *table, int *size) {
    if (kind < TABLE_QUANT || kind > TABLE_AC)
        return IMG_ERR_TABLEKIND;
    // Indexed by kind, so the order must follow TABLE_QUANT, TABLE_DC, TABLE_AC; the range check
    // above keeps the index valid.
    static const int kMissing[3] = {IMG_ERR_QTABLE, IMG_ERR_DCTABLE, IMG_ERR_ACTABLE};
    if (!table)
        return kMissing[kind];
    if (kind == TABLE_QUANT) {
        for (int i = 0; i < 64; ++i)
            if (table[i] == 0)
                return IMG_ERR_QTABLE;
        *size = 64;
        return 0;
    }
    // Starts with the 16 count bytes themselves and adds one value byte per code: the counts of
    // kStdDcLuma sum to 12, giving 28. The values are not examined.
    int s = 16;
    for (int i = 0; i < 16; ++i)
        s += table[i];
    // Tables the encoder is given hold 2..12 DC and 13..162 AC codes. Streams written by other
    // programs with optimised tables may hold as few as one code of either kind, and decode
    // correctly, so a decoder accepts those.
    const int least = Job().decodingTables ? 17 : (kind == TABLE_DC ? 18 : 29);
    if (kind == TABLE_DC && (s < least || s > 28))
        return IMG_ERR_DCTABLE;
    if (kind == TABLE_AC && (s < least || s > 178))
        return IMG_ERR_ACTABLE;
    *size = s;
    return 0;
}

int CheckSampling(int colorSpace, const uint16_t *hSampling, const uint16_t *vSampling,
                  int *mcuWidth, int *mcuHeight) {
    if (colorSpace < 0 || colorSpace > 3)
        return IMG_ERR_COLORSPACE;
    int n = kColorSpaceDefaults[colorSpace].count;
    int hmax = 0, vmax = 0, pmax = 0, sum = 0;
    for (int i = 0; i < n; ++i) {
        int h = hSampling[i], v = vSampling[i];
        // A factor of 3 is refused, as is 0.
        if ((h != 1 && h != 2 && h != 4) || (v != 1 && v != 2 && v != 4))
            return IMG_ERR_SAMPLING;
        hmax = h > hmax ? h : hmax;
        vmax = v > vmax ? v : vmax;
        pmax = h * v > pmax ? h * v : pmax;
        sum += h * v;
    }
    // One component must have both the largest horizontal and the largest vertical factor: 2 x 1
    // with 1 x 2 gives 2 against 4 and fails. An MCU may hold at most 10 blocks, so 4 x 2 with two
    // 1 x 1 components just passes.
    if (pmax != hmax * vmax || sum > 10)
        return IMG_ERR_SAMPLING;
    *mcuWidth = 8 * hmax;
    *mcuHeight = 8 * vmax;
    return 0;
}

int CountPixelBits(int pixelFormat, const uint16_t *componentBits, const uint16_t *paddingBits,
                   int *bits) {
    if (pixelFormat < 0 || pixelFormat > 2)
        return IMG_ERR_PIXELFORMAT;
    int sum = 0;
    for (int i = 0; i < kPixelFormatEntries[pixelFormat]; ++i)
        sum += componentBits[i] + paddingBits[i];
    // Pixel format 2 counts no entries, so it ends here whatever the arrays hold.
    if (sum == 0)
        return IMG_ERR_PACKING;
    *bits = sum;
    return 0;
}

// Checks run in the order pixel format, packing, colour space, sampling, and the first failure
// decides the code. The pixel fields of the layout are stored before the last two checks, so a
// failure there leaves them changed while the sampling fields and *limit keep their earlier
// values.
int MatchLayouts(int pixelFormat, const uint16_t *componentBits, const uint16_t *paddingBits,
                 int colorSpace, const uint16_t *hSampling, const uint16_t *vSampling, int *limit) {
    if (pixelFormat != 0)
        return IMG_ERR_PIXELFORMAT;
    int prow = -1;
    // Eight bytes cover all four 16-bit entries, so the unused fourth entry must be 0 to match.
    for (int r = 0; r < kPixelLayoutCount && prow < 0; ++r)
        if (std::memcmp(kPixelLayouts[r].componentBits, componentBits, 8) == 0 &&
            std::memcmp(kPixelLayouts[r].paddingBits, paddingBits, 8) == 0)
            prow = r;
    if (prow < 0)
        return IMG_ERR_PACKING;
    auto &lay = Job().layout;
    lay.pixelRow = prow;
    lay.pixelComponents = kPixelLayouts[prow].components;
    lay.bytesPerPixel = kPixelLayouts[prow].bytesPerPixel;
    if (colorSpace != 0)
        return IMG_ERR_COLORSPACE;
    int srow = -1;
    for (int r = 0; r < kSamplingLayoutCount && srow < 0; ++r)
        if (std::memcmp(kSamplingLayouts[r].hSampling, hSampling, 8) == 0 &&
            std::memcmp(kSamplingLayouts[r].vSampling, vSampling, 8) == 0)
            srow = r;
    if (srow < 0)
        return IMG_ERR_SAMPLING;
    const SamplingLayout &s = kSamplingLayouts[srow];
    lay.samplingRow = srow;
    lay.samplingComponents = s.components;
    lay.mcuWidth = s.mcuWidth;
    lay.mcuHeight = s.mcuHeight;
    // Blocks of each component in one MCU: 2 x 2 sampling gives 4, 1, 1, 0.
    for (int i = 0; i < 4; ++i)
        lay.blocks[i] = s.hSampling[i] * s.vSampling[i];
    // Bytes of one pixel row across an MCU, for example 3 x 16 = 48.
    lay.mcuRunBytes = lay.bytesPerPixel * s.mcuWidth;
    lay.limit = kMaxStripMcus * kBandLimitFactor[prow][srow];
    *limit = lay.limit;
    return 0;
}

// The indices refer to the caller's array, which is not compacted: tables A, A, B give
// representatives 0, 0, 2 and a count of 2, so an index can reach or exceed the new count.
int MergeTables(int *count, int kind, const uint8_t *const *tables, int *representative) {
    if (kind < TABLE_QUANT || kind > TABLE_AC)
        return IMG_ERR_TABLEKIND;
    int n = *count;
    int sizes[16] = {};
    // Guards the fixed sizes array and must precede the loop.
    if (n > 16)
        return IMG_ERR_TABLEKIND;
    int distinct = 0;
    for (int i = 0; i < n; ++i) {
        int rc = CheckTableSpec(kind, tables[i], &sizes[i]);
        // On a bad table *count keeps its input value, though earlier representatives are already
        // written.
        if (rc != 0)
            return rc;
        int rep = i;
        for (int j = 0; j < i; ++j) {
            // Equal sizes are required before the bytes are compared, so memcmp stays within both
            // tables.
            if (tables[j] == tables[i] ||
                (sizes[j] == sizes[i] && std::memcmp(tables[j], tables[i], sizes[i]) == 0)) {
                // Searching upwards from 0 finds the first equal table, which is always its own
                // representative, so no chains arise.
                rep = j;
                break;
            }
        }
        representative[i] = rep;
        if (rep == i)
            ++distinct;
    }
    *count = distinct;
    return 0;
}

} // namespace kivo::codec
