#pragma once
// The decoder's pixel kernels: dequantisation with (D, n) multiplier pairs, the 16-bit inverse
// DCT, the colour conversion back to packed pixels with chroma repeated, and the copy of a cut
// MCU from the pad rows. Each kernel is a self-contained function over plain arrays so that a
// vector version can replace it and be checked against it bit for bit.
#include <cstdint>

namespace kivo::codec {

// The dequantiser (decoder form) of one quantisation table is 192 words, 384 bytes: the 64
// multipliers D in natural order, then the 64 shifts n applied to each coefficient before its
// multiplication, then the 64 factors 2^n (so that vector code shifts by a multiplication).
inline constexpr int kDecoderQuantWords = 192;
// Zig-zag positions 0..kLowLast all lie in rows 0..3 and columns 0..3 of a block.
inline constexpr int kLowLast = 9;

// SH(q) = 7 - floor(log2 q) for q >= 1, and 7 for q = 0.
int DequantShift(unsigned q);

// Builds the decoder form of a 64-byte quantisation table held in zig-zag order:
// D = trunc(min(32767, q * 2^SH(q) * s[j] * s[k] * 128 + 0.5)), n = 11 - SH(q).
void BuildDecoderQuant(const uint8_t *zigzagTable, int16_t *decQuant);

// Reads a block of coefficients from zig-zag into natural order and dequantises each nonzero
// one: ((v << n) * D + 16384) >> 15, the shift done in 16 bits.
void Dequantise(const int16_t *zigzag, const int16_t *decQuant, int16_t *natural);

// The two-pass 16-bit inverse transform of a dequantised block in natural order, in place,
// followed by the output scaling (r * 8, saturated outside -4096..4095).
void Idct8x8(int16_t *block);

// Dequantise and transform one block in place: zig-zag coefficients in, samples in natural
// order out, centred on 0 and scaled by 256.
void InverseDct(int16_t *block, const int16_t *decQuant);

// InverseDct of a block whose coefficients are already in natural order (as DecodeBlockNatural
// delivers them), last being the zig-zag position of its last nonzero coefficient: the same
// samples for every block. A block with its DC alone is filled flat, one whose coefficients
// lie in the top-left 4 x 4 corner takes the half-width transform.
void InverseDctNatural(int16_t *block, const int16_t *decQuant, int last);
// The sample every position of a block with its DC alone (last position 0) holds once
// transformed: InverseDctNatural fills the block with it.
int16_t FlatSample(int16_t dc, const int16_t *decQuant);
// InverseDctNatural of two blocks (a with dequantiser qa and last position lastA, b likewise),
// two at a time in one register where the processor allows.
void InverseDctNaturalPair(int16_t *a, const int16_t *qa, int lastA, int16_t *b, const int16_t *qb,
                           int lastB);
// The plain form of InverseDctNatural (every coefficient dequantised, the full transform): the
// reference the vector forms are checked against.
void InverseDctNaturalPlain(int16_t *block, const int16_t *decQuant);

// One entry of the inverse colour tables: two contributions at 128 per sample level.
struct ChromaPair {
    int16_t first;  // Cb table: blue part; Cr table: green part
    int16_t second; // Cb table: green part; Cr table: red part
};

// The inverse colour tables, 1024 entries each, indexed by (c >> 6) & 1023.
struct ColorBackTables {
    ChromaPair cb[1024]; // blue and green parts of Cb
    ChromaPair cr[1024]; // green and red parts of Cr
};
// The tables, built on first use.
const ColorBackTables &ColorBack();

// Conversion variants of one MCU. rows holds one pointer per MCU row (8, or 16 for the 2 x 2
// variant); bytesPerPixel is 2 (5-5-5 word), 3 (blue, green, red) or 4 (the fourth byte left
// as it is); 1 writes the grey level alone. luma points at the luminance blocks in order, cb and
// cr at one chroma block each (pass a zero block for a grey image coded with several luminance
// blocks). Blocks hold samples in natural order as InverseDct leaves them.
void ConvertBackGrey(const int16_t *luma, uint8_t *const *rows, int bytesPerPixel);
void ConvertBack1x1(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows,
                    int bytesPerPixel);
void ConvertBack2x1(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows,
                    int bytesPerPixel);
void ConvertBack2x2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t *const *rows,
                    int bytesPerPixel);

// The variants above for an MCU whose two chroma blocks are flat, every sample of the Cb block
// cb and every sample of the Cr block cr (as FlatSample gives them): the same bytes as the
// variant on the filled blocks, the chroma contributions taken once.
void ConvertBack1x1Flat(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                        int bytesPerPixel);
void ConvertBack2x1Flat(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                        int bytesPerPixel);
void ConvertBack2x2Flat(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                        int bytesPerPixel);

// The plain forms of the variants above, one pixel at a time: the reference that their vector
// forms (which the variants above use) are checked against.
void ConvertBackGreyPlain(const int16_t *luma, uint8_t *const *rows, int bytesPerPixel);
void ConvertBack1x1Plain(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                         uint8_t *const *rows, int bytesPerPixel);
void ConvertBack2x1Plain(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                         uint8_t *const *rows, int bytesPerPixel);
void ConvertBack2x2Plain(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                         uint8_t *const *rows, int bytesPerPixel);

// Copies columns left..right of rows top..bottom of the pad rows into the caller's rows
// (dest[r - top] receives row r, starting at its first byte). Of 4-byte pixels the fourth byte
// of the caller's pixel is kept.
void CopyMcuPart(uint8_t *const *pad, uint8_t *const *dest, int left, int top, int right,
                 int bottom, int bytesPerPixel);

} // namespace kivo::codec
