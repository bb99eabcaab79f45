#pragma once
// Built-in tables of the codec (ITU-T T.81 Annex K example tables, zig-zag order, colour-space
// defaults, pixel and sampling layouts) and the checks shared by the encoder and the decoder:
// QFactor scaling, table-specification sizes, sampling factors, pixel bits, layout matching and
// the merging of identical tables.
#include <cstdint>

namespace kivo::codec {

// Table kinds of CheckTableSpec and MergeTables.
inline constexpr int TABLE_QUANT = 0; // 64-byte quantisation table
inline constexpr int TABLE_DC = 1;    // DC Huffman specification (16 counts + 2..12 values)
inline constexpr int TABLE_AC = 2;    // AC Huffman specification (16 counts + 13..162 values)

// Largest byte size of a table of each kind (quantisation, DC, AC).
inline constexpr int kTableMaxSize[3] = {64, 28, 178};

// ITU-T T.81 Annex K, held unchanged. Quantisation tables in natural (row-major) order.
extern const uint8_t kStdQuantLuma[64];   // Table K.1
extern const uint8_t kStdQuantChroma[64]; // Table K.2
// Huffman specifications: 16 code counts for lengths 1..16, then the values in code order.
extern const uint8_t kStdDcLuma[28];    // Table K.3
extern const uint8_t kStdDcChroma[28];  // Table K.4
extern const uint8_t kStdAcLuma[178];   // Table K.5
extern const uint8_t kStdAcChroma[178]; // Table K.6

// Zig-zag order of ITU-T T.81 Figure A.6: position k -> natural index.
extern const uint8_t kZigZag[64];
// The same as words.
extern const uint16_t kZigZagWord[64];
// Inverse: natural index -> zig-zag position.
extern const uint16_t kZigZagInverse[64];

// One row of the colour-space defaults: the number of table slots used and the built-in
// tables of each slot.
struct ColorSpaceRow {
    uint16_t count;          // number of component table slots (3, 1 or 0)
    const uint8_t *quant[4]; // base quantisation table per slot (natural order)
    const uint8_t *dc[4];    // DC specification per slot
    const uint8_t *ac[4];    // AC specification per slot
};
// Rows 0 (YCbCr), 1 (grey), 2 and 3 (empty).
extern const ColorSpaceRow kColorSpaceDefaults[4];

// Number of componentBits/paddingBits entries that count for pixelFormat 0, 1, 2.
inline constexpr int kPixelFormatEntries[3] = {3, 1, 0};

// One accepted pixel packing.
struct PixelLayout {
    uint16_t componentBits[4]; // bits of each component
    uint16_t paddingBits[4];   // unused bits after each component
    uint16_t components;       // components in a pixel
    uint16_t bytesPerPixel;    // bytes of one pixel
};
inline constexpr int kPixelLayoutCount = 4; // rows of kPixelLayouts
extern const PixelLayout kPixelLayouts[kPixelLayoutCount];

// One accepted sampling layout.
struct SamplingLayout {
    uint16_t hSampling[4]; // horizontal factors of components 0..3
    uint16_t vSampling[4]; // vertical factors of components 0..3
    uint16_t components;   // components coded
    uint16_t mcuWidth;     // MCU width in pixels
    uint16_t mcuHeight;    // MCU height in pixels
};
inline constexpr int kSamplingLayoutCount = 3; // rows of kSamplingLayouts
extern const SamplingLayout kSamplingLayouts[kSamplingLayoutCount];

// Band limit factor by (pixel layout row, sampling layout row); the band width limit is the
// factor times 2047 MCUs.
extern const uint16_t kBandLimitFactor[kPixelLayoutCount][kSamplingLayoutCount];
// MCUs of the widest strip.
inline constexpr int kMaxStripMcus = 2047;

// Scales a base table (natural order) by qFactor into out (zig-zag order): each entry is
// base * qFactor / 50 limited to 2..255. -36 when qFactor is 0 or above 255.
[[nodiscard]] int ScaleQuantTable(const uint8_t *base, unsigned qFactor, uint8_t *out);

// Checks a table of the given kind and gives its byte size: 64 for quantisation tables, 16 plus
// the sum of the counts for Huffman specifications. Codes -32, -49, -50, -51 (also for a null
// table).
[[nodiscard]] int CheckTableSpec(int kind, const uint8_t *table, int *size);

// Checks the sampling factors of the colour-space row's components and gives the MCU size.
// Codes -38, -48.
[[nodiscard]] int CheckSampling(int colorSpace, const uint16_t *hSampling,
                                const uint16_t *vSampling, int *mcuWidth, int *mcuHeight);

// Sum of the bits and padding of the components that count for the pixel format. Codes -40, -41.
[[nodiscard]] int CountPixelBits(int pixelFormat, const uint16_t *componentBits,
                                 const uint16_t *paddingBits, int *bits);

// Finds the pixel and sampling layout rows and records the codec-wide layout values in the job
// state (Layout()). limit receives the band width limit in MCUs. Codes -40, -41, -38, -48.
[[nodiscard]] int MatchLayouts(int pixelFormat, const uint16_t *componentBits,
                               const uint16_t *paddingBits, int colorSpace,
                               const uint16_t *hSampling, const uint16_t *vSampling, int *limit);

// Merges identical tables among the first *count of tables: representative[i] receives the
// lowest index j <= i whose table is the same pointer or has the same size and bytes; *count
// receives the number of distinct tables. Codes -32 and those of CheckTableSpec.
[[nodiscard]] int MergeTables(int *count, int kind, const uint8_t *const *tables,
                              int *representative);

} // namespace kivo::codec
