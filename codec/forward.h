#pragma once
// Forward transform path of the encoder: padding of partial MCUs, table-driven colour
// conversion with chroma subsampling, the 16-bit fixed-point forward DCT with quantisation and
// zig-zag reordering, and the per-MCU loop that hands blocks to the Huffman coder.
// The kernels (ConvertMcu variants, ForwardDct) are self-contained so that a vector version
// can replace them and be checked against them bit for bit.
#include "codec/job_state.h"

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

// Reads pixel i of a row of BPP-byte pixels; 5-bit fields widen as v * 8 + add. A one-byte
// pixel is a grey level: the three components of the same value, as a 3-byte pixel v, v, v.
template <int BPP> inline Bgr LoadPixel(const uint8_t *row, int i, int add) {
    if constexpr (BPP == 1) {
        return {row[i], row[i], row[i]};
    } else if constexpr (BPP == 2) {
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
// As DispatchMcu, for the grey conversions, which also take one-byte pixels (grey levels).
template <McuConversion F1, McuConversion F2, McuConversion F3, McuConversion F4>
inline void DispatchGreyMcu(const uint8_t *const *rows, int bpp, int16_t (*blocks)[64]) {
    if (bpp == 1)
        F1(rows, blocks);
    else
        DispatchMcu<F2, F3, F4>(rows, bpp, blocks);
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
// block buffers; bytesPerPixel is 2, 3 or 4, or 1 (a grey level) for ConvertMcuGrey.
void ConvertMcu2x1(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu1x1(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcuGrey(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);
void ConvertMcu2x2(const uint8_t *const *rows, int bytesPerPixel, int16_t (*blocks)[64]);

// Rows of a padded MCU.
using PadRows = uint8_t (*)[kMaxMcuWidth * kMaxPixelBytes];
// Builds a complete mw x mh MCU of bpp-byte pixels in pad from columns x rows valid pixels
// (none: one mid-grey pixel spread over the MCU); out receives the pad row pointers.
void PadMcu(const uint8_t *const *rows, int columns, int rowCount, int bpp, int mw, int mh,
            PadRows pad, const uint8_t **out);

// Conversion of one MCU in the form the kernels above take.
using McuConversionKernel = void (*)(const uint8_t *const *rows, int bytesPerPixel,
                                     int16_t (*blocks)[64]);

// Forms of the conversion kernels: plain reference, SSE2, AVX2 (only where KV_CODEC_AVX2 is 1
// and the processor has it).
enum class ConversionForm { Plain, Vector, Avx2 };
// The conversion of one-byte grey pixels for an MCU of lumaBlocks (1, 2 or 4) luminance
// blocks, in the given form: each block as ConvertMcuGrey makes it, which equals the
// luminance block of the colour conversions for the 3-byte pixel v, v, v of each level v.
McuConversionKernel GreyLevelConversion(int lumaBlocks, ConversionForm form);

// What the pixel stages and the block coder need for the job's MCU layout, taken from the job
// once, so that helper threads can run the pixel stages without the job state.
struct McuCoding {
    int bytesPerPixel = 0;                    // bytes of one pixel
    int mcuWidth = 0;                         // MCU width in pixels
    int mcuHeight = 0;                        // MCU height in pixels
    int mcuRunBytes = 0;                      // bytes of one MCU-wide run of pixels
    int componentCount = 0;                   // 3 colour, 1 grey
    int perMcu = 0;                           // coded blocks per MCU
    int batch = 1;                            // MCUs converted and transformed together
    bool avx2 = false;                        // the AVX2 kernels run
    McuConversionKernel convert = nullptr;    // colour conversion of one MCU
    int component[kMaxBlocks] = {};           // component of each block in coding order
    const int16_t *pairs[kMaxBlocks] = {};    // quantiser pairs of each block of a batch
    const HuffCodeTable *dc[kMaxBlocks] = {}; // DC codes of each block of an MCU
    const HuffCodeTable *ac[kMaxBlocks] = {}; // AC codes of each block of an MCU
};
McuCoding MakeMcuCoding(const CodecJobState &job);

// Converts, transforms and quantises count MCUs of a strip without the job state: rows,
// columns and rowCount as EncodeMcuStrip takes them; MCU i's blocks go to blocks from index
// i * perMcu on, each block's mask of nonzero coefficients (zig-zag order) to nonzero.
void TransformMcus(const McuCoding &m, int columns, int rowCount, const uint8_t *const *rows,
                   int count, int16_t (*blocks)[64], uint64_t *nonzero);

// Codes count transformed MCUs on the job's stream, with the restart markers that fall due
// after them. 0 or the coder's error.
[[nodiscard]] int CodeMcus(const McuCoding &m, int16_t (*blocks)[64], const uint64_t *nonzero,
                           int count);

// Encodes the MCUs of one strip, left to right: columns and rowCount are the valid pixels left
// in the strip; rows holds one pointer per MCU row (entries past rowCount are not read).
// 0 or the coder's error.
[[nodiscard]] int EncodeMcuStrip(int columns, int rowCount, const uint8_t **rows);

} // namespace kivo::codec
