#pragma once
// Baseline Huffman coding of quantised blocks (ITU-T T.81 F.1.2): the encoder code tables, the
// bit writer with 0xFF byte stuffing, restart markers, and the start and end of one tile's
// entropy-coded data.
#include "codec/job_state.h"

#include <cstdint>

namespace kivo::codec {

// Masks of the low n bits, n = 0..16.
extern const uint16_t kBitMask[17];

// Generates the code of every symbol of a table specification (16 counts + values) as in
// ITU-T T.81 Annex C. Symbols without a code get length 0.
void BuildEncoderCodes(const uint8_t *spec, HuffCodeTable *out);

// Codes one quantised block (zig-zag order): DC difference against *predictor (updated), then
// the run-length coded AC coefficients. 0, an output error, or -9 when a symbol has no code.
[[nodiscard]] int EncodeBlock(const int16_t *block, int *predictor, const HuffCodeTable *dc,
                              const HuffCodeTable *ac);

// The same coding for a block held in natural order: zigzagNonzero has bit k set when the
// coefficient at zig-zag position k (natural index kZigZag[k]) is nonzero.
[[nodiscard]] int EncodeBlockNatural(const int16_t *natural, uint64_t zigzagNonzero, int *predictor,
                                     const HuffCodeTable *dc, const HuffCodeTable *ac);

// EncodeBlockNatural compiled for processors with AVX2 (call only when CpuHasAvx2()): the
// same code, its variable shifts, bit scans and masks single BMI instructions.
[[nodiscard]] int EncodeBlockNaturalAvx2(const int16_t *natural, uint64_t zigzagNonzero,
                                         int *predictor, const HuffCodeTable *dc,
                                         const HuffCodeTable *ac);

// Most bytes one coded block takes: the DC code and value (16 + 12 bits), 63 AC codes with
// values (16 + 10 bits each), three ZRL codes and the EOB code (16 bits each) make 1730 bits.
inline constexpr int kMaxBlockBytes = 224;

// A run of blocks coded apart from the job's stream (on a helper thread): the bits unstuffed,
// most significant first, into memory the caller sized (kMaxBlockBytes a block and one byte a
// RawAlign), so that they can be appended to the stream later with AppendBits.
struct RawBits {
    uint8_t *p = nullptr; // next byte to write
    uint64_t acc = 0;     // pending bits, right-aligned
    int accBits = 0;      // number of pending bits (0..31 between calls)
};

// EncodeBlockNatural into a raw bit buffer; touches no job state. 0, or -9 when a symbol has
// no code.
[[nodiscard]] int EncodeBlockRaw(RawBits &raw, const int16_t *natural, uint64_t zigzagNonzero,
                                 int *predictor, const HuffCodeTable *dc, const HuffCodeTable *ac);
// The same compiled for processors with AVX2 (call only when CpuHasAvx2()).
[[nodiscard]] int EncodeBlockRawAvx2(RawBits &raw, const int16_t *natural, uint64_t zigzagNonzero,
                                     int *predictor, const HuffCodeTable *dc,
                                     const HuffCodeTable *ac);
// Stores the pending bits of a raw buffer, padded with 0 bits to a whole byte.
void RawAlign(RawBits &raw);
// Appends bitCount bits of data (most significant first) to the job's stream as the block coder
// would have written them: with stuffing, taking new buffers as they fill. 0 or an output error.
[[nodiscard]] int AppendBits(const uint8_t *data, uint64_t bitCount);

// Writes restart marker m (0xD0..0xD7) between MCUs: a partial byte is padded with 1 bits, the
// marker itself is not stuffed.
[[nodiscard]] int EmitRestart(int m);

// Starts one tile's entropy-coded data at the current output position; DC predictors to 0.
[[nodiscard]] int BeginTileData();
// Closes the tile's data: a partial last byte is padded with 0 bits and every byte is handed
// to the output layer (and counted in the tile byte count).
[[nodiscard]] int EndTileData();

} // namespace kivo::codec
