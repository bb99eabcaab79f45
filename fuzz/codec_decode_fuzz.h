#pragma once
// Shared body of the decoder's fuzz targets: decodes arbitrary bytes as one stream kind through
// DecoderInit and DecodeBand, twice (large pieces into 3-byte pixels of the whole image, then
// small pieces into 2-byte pixels of a decode window from (1, 1)), so that the input layer, the
// header readers, the entropy decoder and the band loop all meet hostile data.
#include "codec/codec.h"
#include "host/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kivo::fuzz {

// Pictures larger than this are refused after the header, to keep each run short.
inline constexpr uint64_t kMaxFuzzPixels = 1u << 21;

struct FuzzStream {
    const uint8_t *data = nullptr; // the input
    size_t size = 0;               // its length
    size_t position = 0;           // next byte handed out
    size_t chunk = 65535;          // most bytes per call
    std::vector<uint8_t> buffer;   // the one buffer every call overwrites
};
inline thread_local FuzzStream fuzzStream;

inline int FuzzRead(const uint8_t **buffer, int64_t offset, uint16_t *length, uint16_t *endOfData) {
    FuzzStream &s = fuzzStream;
    *endOfData = 0;
    if (offset >= 0)
        s.position = std::min<size_t>(size_t(offset), s.size);
    const size_t n = std::min({size_t(*length), s.chunk, s.size - s.position});
    s.buffer.assign(s.data + s.position, s.data + s.position + n);
    s.position += n;
    *buffer = s.buffer.data();
    *length = uint16_t(n);
    return 0;
}

inline int FuzzMarker(uint16_t, uint16_t, uint16_t pieceLength, const uint8_t **piece) {
    volatile uint8_t sink = 0;
    for (uint16_t i = 0; i < pieceLength; ++i)
        sink = sink ^ (*piece)[i]; // touch every byte handed out
    return 0;
}

// One decode of the whole stream. windowed: 2-byte pixels of a window in the image's middle.
inline void DecodeOnce(const uint8_t *data, size_t size, int16_t streamType, size_t chunk,
                       bool windowed) {
    fuzzStream.data = data;
    fuzzStream.size = size;
    fuzzStream.position = 0;
    fuzzStream.chunk = chunk;
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = streamType;
    p.readCallback = FuzzRead;
    p.readMarkerCallback = FuzzMarker;
    p.memoryBudget = 1 << 20;
    int bytesPerPixel = 3;
    if (windowed) {
        const uint16_t bits[4] = {5, 5, 5, 0}, pad[4] = {0, 0, 1, 0};
        std::memcpy(p.componentBits, bits, sizeof bits);
        std::memcpy(p.paddingBits, pad, sizeof pad);
        bytesPerPixel = 2;
        p.windowLeft = 1;
        p.windowTop = 1;
        p.windowRight = 40;
        p.windowBottom = 29;
    }
    if (DecoderInit(&p) != 0)
        return;
    if (uint64_t(p.width) * p.height > kMaxFuzzPixels) {
        (void)AbortCodec();
        return;
    }
    std::vector<uint8_t> band(size_t(p.bandWidth) * p.bandHeight * bytesPerPixel + 1);
    std::vector<uint8_t *> rows(p.bandHeight);
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = band.data() + r * p.bandWidth * bytesPerPixel;
    for (;;) {
        BandRect rect;
        if (DecodeBand(rows.data(), &rect) != 0 || BandFinished(rect))
            break;
    }
    (void)AbortCodec();
}

inline int DecodeForFuzz(const uint8_t *data, size_t size, int16_t streamType) {
    static const bool capped = [] {
        host::SetMemoryLimit(uint64_t(512) << 20);
        return true;
    }();
    (void)capped;
    DecodeOnce(data, size, streamType, 65535, false);
    DecodeOnce(data, size, streamType, 1 + size % 37, true);
    return 0;
}

} // namespace kivo::fuzz
