#pragma once
// Forward transform path of the encoder: padding of partial MCUs, table-driven colour
// conversion with chroma subsampling, the 16-bit fixed-point forward DCT with quantisation and
// zig-zag reordering, and the per-MCU loop that hands blocks to the Huffman coder.
// The kernels (ConvertMcu variants, ForwardDct) are self-contained so that a vector version
// can replace them and be checked against them bit for bit.
#include <cstdint>

namespace kivo::codec {

// One colour-table entry: the Y, Cb and Cr parts of one component value (Q7, chroma at half
// scale), and a zero word so that an entry is 8 bytes.
struct ColorPart {
    int16_t y;    // luminance part: cY * (v - 128) * 128
    int16_t cb;   // Cb part: cCb * (v - 128) * 64
    int16_t cr;   // Cr part: cCr * (v - 128) * 64
    int16_t zero; // always 0
};
// Colour tables of the blue, green and red components, indexed by the 8-bit component value.
struct ForwardColorTables {
    ColorPart blue[256];
    ColorPart green[256];
    ColorPart red[256];
};
const ForwardColorTables &ForwardColors();

// One pixel's three component values.
struct Bgr {
    int b; // blue
    int g; // green
    int r; // red
};

// Reads pixel i of a row of BPP-byte pixels; 5-bit fields widen as v * 8 + add.
template <int BPP> inline Bgr LoadPixel(const uint8_t *row, int i, int add) {
    if constexpr (BPP == 2) {
        unsigned w = unsigned(row[2 * i]) | unsigned(row[2 * i + 1]) << 8;
        return {int(w & 31) * 8 + add, int((w >> 5) & 31) * 8 + add, int((w >> 10) & 31) * 8 + add};
    } else {
        const uint8_t *p = row + BPP * i;
        return {p[0], p[1], p[2]};
    }
}

// Calls the conversion of one MCU specialised for the pixel size bpp (2, 3 or 4 bytes), so
// that the per-pixel loops carry no branch on it.
using McuConversion = void (*)(const uint8_t *const *rows, int16_t (*blocks)[64]);
template <McuConversion F2, McuConversion F3, McuConversion F4>
inline void DispatchMcu(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    if (bpp == 3)
        F3(rows, blocks);
    else if (bpp == 4)
        F4(rows, blocks);
    else
        F2(rows, blocks);
}

// Scale factors of the quantiser tables: cos(k pi / 16) for k >= 1, s[0] = s[4].
extern const double kDctScale[8];
// Exponents of the quantiser tables per row/column index.
extern const int kDctExponent[8];

// Fills the (R, M) pairs of a scaled quantisation table given in zig-zag order: the 64 R in
// natural order, then the 64 M (kept apart so that the quantiser's loop vectorises).
void FillEncoderQuant(const uint8_t *zigzagTable, int16_t *pairs);

// The two-pass 16-bit forward transform of a block of Q7 samples (natural order) into
// coefficients in natural order.
void Fdct8x8(const int16_t *samples, int16_t *coef);
// Quantises coefficients (natural order) with the (R, M) pairs into zig-zag order.
void Quantise(const int16_t *coef, const int16_t *pairs, int16_t *zigzag);
// Transforms and quantises one block of Q7 samples (natural order) in place, leaving the
// quantised coefficients in zig-zag order.
void ForwardDct(int16_t *block, const int16_t *pairs);

// Colour conversion of one MCU (rows point at the MCU's first pixel, 8 or 16 rows) into the
// block buffers; bytesPerPixel is 2, 3 or 4.
void ConvertMcu2x1(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu1x1(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcuGrey(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu2x2(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);

// Builds a complete MCU in the job's pad rows from columns x rows valid pixels; out receives
// the pad row pointers.
void PadMcu(const uint8_t *const *rows, int columns, int rowCount, const uint8_t **out);

// Encodes the MCUs of one strip, left to right: columns and rowCount are the valid pixels left
// in the strip; rows holds one pointer per MCU row (entries past rowCount are not read).
// 0 or the coder's error.
[[nodiscard]] int EncodeMcuStrip(int columns, int rowCount, const uint8_t **rows);

} // namespace kivo::codec
