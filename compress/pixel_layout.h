#pragma once
// The codec's pixel packing for the pixel sizes the drivers exchange with it.
#include "codec/codec.h"

namespace kivo {

// Sets componentBits and paddingBits of the record for pixels of `bytesPerPixel` bytes: 2 (5, 5,
// 5 and one padding bit after the third), 3 (8, 8, 8) or 4 (8, 8, 8 and 8 padding bits after
// the third). False for any other size (the record is then unchanged).
bool SetPixelLayout(CodecParams *params, int bytesPerPixel);

} // namespace kivo
