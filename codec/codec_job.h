#pragma once
// The codec's job entry points (EncoderInit, EncodeBand, DecoderInit, DecodeBand, AbortCodec,
// FreeCodecTables) are declared in codec/codec.h; this header holds their internal helpers.
#include "codec/codec.h"

namespace kivo::codec {

// Frees the tile arrays of the job state.
void FreeTileArrays();

// Checks the decode window of *p against a picture of width x height and limits its right and
// bottom edges to the picture. 0, or -56 when it starts outside or not on a byte.
[[nodiscard]] int ClipDecodeWindow(CodecParams *p, uint32_t width, uint32_t height,
                                   int bitsPerPixel);

} // namespace kivo::codec
