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

// Writes restart marker m (0xD0..0xD7) between MCUs: a partial byte is padded with 1 bits, the
// marker itself is not stuffed.
[[nodiscard]] int EmitRestart(int m);

// Starts one tile's entropy-coded data at the current output position; DC predictors to 0.
[[nodiscard]] int BeginTileData();
// Closes the tile's data: a partial last byte is padded with 0 bits and every byte is handed
// to the output layer (and counted in the tile byte count).
[[nodiscard]] int EndTileData();

} // namespace kivo::codec
