// Fuzz target: the decoder on arbitrary bytes taken as a JFIF stream.
#include "fuzz/codec_decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return kivo::fuzz::DecodeForFuzz(data, size, kivo::STREAM_JFIF);
}
