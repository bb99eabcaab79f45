#pragma once
// The codec's job entry points (EncoderInit, EncodeBand, DecoderInit, DecodeBand, AbortCodec,
// FreeCodecTables) are declared in codec/codec.h; this header holds their internal helpers.
#include "codec/codec.h"

namespace kivo::codec {

// Frees the tile arrays of the job state.
void FreeTileArrays();

} // namespace kivo::codec
