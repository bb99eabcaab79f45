#pragma once
// JFIF stream writer: the baseline JPEG header in JFIF form written before the first
// entropy-coded byte (SOI, APP0, COM, DQT, DRI, DHT, SOF0, SOS), and the end-of-image marker.
#include "codec/codec.h"
#include "codec/jfif_reader.h" // the comment texts

namespace kivo::codec {

// Writes the header for the job's tables and the record's size, sampling, restart interval and
// densities. 0, -38 (component count not 1 or 3) or the first output error.
[[nodiscard]] int WriteJfifHeader(const CodecParams &params);
// Writes 0xFF 0xD9.
[[nodiscard]] int WriteEoi();

} // namespace kivo::codec
