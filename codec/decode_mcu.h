#pragma once
// MCU decoding for the job under way: starting the entropy decoder at each tile, and decoding
// one strip of MCUs (Huffman decoding, dequantisation, inverse transform and colour conversion)
// into the caller's rows. Works on the job state (Job()): layout values, geometry, per-component
// decoder tables and DC predictors, block buffers and pad rows.
#include "codec/codec.h"

#include <cstdint>

namespace kivo::codec {

struct BitReader;
struct CodecJobState;
class DecodePipeline;

// Starts the entropy decoder on a tile. offset -1 continues right after the previous tile's
// bytes (whatever of them the decoder did not take is dropped); otherwise the input moves to
// that stream offset. byteLimit is the tile's byte count (kUnlimitedTile for streams without
// tile arrays), lookAhead the bytes of the following tiles lying back to back with it. Resets
// the DC predictors and the restart count. 0, -62, or an input error.
[[nodiscard]] int StartTileDecoder(int64_t offset, uint64_t byteLimit, uint64_t lookAhead);

// Decodes the MCUs of one strip (Job().geo.mcusPerStrip of them). rect is relative to the
// strip (columns 0 .. S - 1, rows 0 .. MH - 1) and says which pixels to store; left > right
// stores nothing (the strip is still decoded). rows[i] points at column rect.left of strip row
// rect.top + i. Every MCU is decoded; pixels outside rect are never written.
// At the end of each restart interval the decoder resynchronises on the restart marker and
// resets the DC predictors. 0 or an input error.
[[nodiscard]] int DecodeMcuStrip(const BandRect &rect, uint8_t *const *rows);

// StartTileDecoder and DecodeMcuStrip on the job state, bit reader and pipeline given (pipeline
// null: every MCU is stored at once) instead of this thread's, so that the tiles of a band can
// be decoded side by side on helper threads, each with a state of its own; the input they read
// is the calling thread's current input (codec/input.h).
[[nodiscard]] int StartTileDecoderWith(CodecJobState &job, BitReader &br, int64_t offset,
                                       uint64_t byteLimit, uint64_t lookAhead);
[[nodiscard]] int DecodeMcuStripWith(CodecJobState &job, BitReader &br, DecodePipeline *pipeline,
                                     const BandRect &rect, uint8_t *const *rows);

} // namespace kivo::codec
