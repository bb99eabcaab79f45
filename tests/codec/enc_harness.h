#pragma once
// In-memory harness for codec tests: a write callback that collects the stream in a byte
// vector (with a chosen buffer capacity, honouring seeks), a read callback over a byte vector,
// and helpers that run a whole encode or decode band by band.
#include "codec/codec.h"
#include "support/test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvtest::enc {

// The stream the write callback collects, and how it was called.
struct Sink {
    std::vector<uint8_t> bytes;  // the stream
    std::vector<uint8_t> buffer; // the buffer handed to the codec
    int64_t position = 0;        // where the next flush goes
    uint16_t capacity = 4096;    // capacity offered to the codec
    int calls = 0;               // callback calls
    int seeks = 0;               // calls with a position other than -1
    int failAfter = -1;          // fail (with -5) on this call number, -1 = never
};

// The stream the read callback serves.
struct Source {
    std::vector<uint8_t> bytes; // the stream
    int64_t position = 0;       // next offset served
    uint16_t chunk = 4096;      // most bytes handed out per call
};

// A picture as the codec takes it: rows of packed pixels (blue, green, red for 3 bytes).
struct Pixels {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3;
    std::vector<uint8_t> data; // top row first, width * bytesPerPixel bytes per row
    uint8_t *row(int y) { return data.data() + size_t(y) * width * bytesPerPixel; }
    const uint8_t *row(int y) const { return data.data() + size_t(y) * width * bytesPerPixel; }
};

// The sink the write callback uses (one per thread).
inline Sink &TheSink() {
    static thread_local Sink sink;
    return sink;
}

// Clears the sink and sets the capacity offered.
inline void ResetSink(uint16_t capacity = 4096) {
    Sink &s = TheSink();
    s = Sink{};
    s.capacity = capacity;
    s.buffer.assign(capacity, 0xEE);
}

// The write callback over TheSink().
inline int SinkWrite(uint8_t **buffer, int64_t position, uint16_t *length, uint16_t) {
    Sink &s = TheSink();
    if (s.failAfter >= 0 && s.calls >= s.failAfter)
        return -5;
    ++s.calls;
    if (position != -1) {
        ++s.seeks;
        s.position = position;
    }
    if (*length > 0) {
        size_t end = size_t(s.position) + *length;
        if (s.bytes.size() < end)
            s.bytes.resize(end);
        std::memcpy(s.bytes.data() + s.position, s.buffer.data(), *length);
        s.position += *length;
    }
    // Stale contents, so that bytes the codec never wrote show up.
    std::fill(s.buffer.begin(), s.buffer.end(), 0xEE);
    *buffer = s.buffer.data();
    *length = s.capacity;
    return 0;
}

inline Source &TheSource() {
    static thread_local Source source;
    return source;
}

inline void ResetSource(std::vector<uint8_t> bytes, uint16_t chunk = 4096) {
    Source &s = TheSource();
    s = Source{};
    s.bytes = std::move(bytes);
    s.chunk = chunk;
}

// The read callback over TheSource().
inline int SourceRead(const uint8_t **buffer, int64_t offset, uint16_t *length,
                      uint16_t *endOfData) {
    Source &s = TheSource();
    if (offset != -1)
        s.position = offset;
    size_t left = s.position < int64_t(s.bytes.size()) ? s.bytes.size() - size_t(s.position) : 0;
    size_t n = std::min<size_t>({left, *length, s.chunk});
    *buffer = s.bytes.data() + std::min<size_t>(size_t(s.position), s.bytes.size());
    *length = uint16_t(n);
    *endOfData = left == n ? 1 : 0;
    s.position += int64_t(n);
    return 0;
}

// 3-byte pixels (blue, green, red) from an RGB picture, and back.
inline Pixels FromRgb(const Rgb &rgb) {
    Pixels px;
    px.width = rgb.width;
    px.height = rgb.height;
    px.bytesPerPixel = 3;
    px.data.resize(size_t(rgb.width) * rgb.height * 3);
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            const uint8_t *p = rgb.at(x, y);
            uint8_t *q = px.row(y) + 3 * x;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return px;
}

inline Rgb ToRgb(const Pixels &px) {
    Rgb rgb;
    rgb.width = px.width;
    rgb.height = px.height;
    rgb.pixels.resize(size_t(px.width) * px.height * 3);
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const uint8_t *q = px.row(y) + px.bytesPerPixel * x;
            uint8_t *p = rgb.at(x, y);
            if (px.bytesPerPixel == 2) {
                unsigned w = q[0] | q[1] << 8;
                p[0] = uint8_t(((w >> 10) & 31) * 8);
                p[1] = uint8_t(((w >> 5) & 31) * 8);
                p[2] = uint8_t((w & 31) * 8);
            } else {
                p[0] = q[2];
                p[1] = q[1];
                p[2] = q[0];
            }
        }
    return rgb;
}

// Sets the record's pixel layout for 2 (5 bits a component), 3 or 4 bytes per pixel.
inline void SetPixelLayout(kivo::CodecParams &p, int bpp) {
    if (bpp == 2) {
        p.componentBits[0] = p.componentBits[1] = p.componentBits[2] = 5;
        p.paddingBits[2] = 1;
    } else if (bpp == 4) {
        p.paddingBits[2] = 8;
    }
}

// 3-byte pixels packed as 2 (5 bits a component) or 4 bytes (a zero fourth byte).
inline Pixels PackPixels(const Pixels &px, int bpp) {
    if (bpp == 3)
        return px;
    Pixels out;
    out.width = px.width;
    out.height = px.height;
    out.bytesPerPixel = bpp;
    out.data.assign(size_t(px.width) * px.height * bpp, 0);
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const uint8_t *s = px.row(y) + 3 * x;
            uint8_t *d = out.row(y) + bpp * x;
            if (bpp == 4) {
                std::memcpy(d, s, 3);
            } else {
                const unsigned w = (s[0] >> 3) | (s[1] >> 3) << 5 | (s[2] >> 3) << 10;
                d[0] = uint8_t(w);
                d[1] = uint8_t(w >> 8);
            }
        }
    return out;
}

// Default record for tests: 24-bit pixels, the given stream type and QFactor.
inline kivo::CodecParams TestParams(int16_t streamType, uint16_t qFactor = 50) {
    kivo::CodecParams p;
    kivo::ResetCodecParams(&p);
    p.streamType = streamType;
    p.qFactor = qFactor;
    p.memoryBudget = 1 << 20;
    return p;
}

// Encodes the picture with the record (callbacks and size filled in here); the stream lands in
// TheSink(). Returns the first nonzero code; bands, when given, counts the bands passed.
// beforeBand, when given, is called with each band's number before it is coded.
inline int EncodePixels(kivo::CodecParams params, const Pixels &px, int *bands = nullptr,
                        void (*beforeBand)(int band) = nullptr) {
    params.width = uint16_t(px.width);
    params.height = uint16_t(px.height);
    params.writeCallback = SinkWrite;
    int rc = kivo::EncoderInit(&params);
    if (rc != 0)
        return rc;
    kivo::BandRect r{0, 0, uint16_t(params.bandWidth - 1), uint16_t(params.bandHeight - 1)};
    r.right = uint16_t(std::min<int>(r.right, px.width - 1));
    r.bottom = uint16_t(std::min<int>(r.bottom, px.height - 1));
    std::vector<const uint8_t *> rows;
    int count = 0;
    while (!kivo::BandFinished(r)) {
        rows.clear();
        for (int y = r.top; y <= r.bottom; ++y)
            rows.push_back(px.row(y) + size_t(r.left) * px.bytesPerPixel);
        if (beforeBand)
            beforeBand(count);
        ++count;
        rc = kivo::EncodeBand(rows.data(), &r);
        if (rc != 0)
            return rc;
        if (count > 1000000)
            return -999;
    }
    if (bands)
        *bands = count;
    return 0;
}

// Encodes and returns the stream (empty on failure, with *rc set).
inline std::vector<uint8_t> EncodeToBytes(const kivo::CodecParams &params, const Pixels &px,
                                          int *rc = nullptr) {
    ResetSink();
    int r = EncodePixels(params, px);
    if (rc)
        *rc = r;
    if (r != 0)
        return {};
    return TheSink().bytes;
}

// Decodes a stream into a picture of the decode window's size.
// record, when given, receives the record as DecoderInit completed it.
inline int DecodeBytes(const std::vector<uint8_t> &stream, kivo::CodecParams params, Pixels *out,
                       kivo::CodecParams *record = nullptr) {
    ResetSource(stream);
    params.readCallback = SourceRead;
    int rc = kivo::DecoderInit(&params);
    if (record)
        *record = params;
    if (rc != 0)
        return rc;
    const int bpp = params.componentBits[2] == 5 ? 2 : (params.paddingBits[2] == 8 ? 4 : 3);
    out->width = params.windowRight - params.windowLeft + 1;
    out->height = params.windowBottom - params.windowTop + 1;
    out->bytesPerPixel = bpp;
    out->data.assign(size_t(out->width) * out->height * bpp, 0);
    std::vector<uint8_t> band(size_t(params.bandWidth) * params.bandHeight * bpp);
    std::vector<uint8_t *> rows(params.bandHeight);
    for (int i = 0; i < params.bandHeight; ++i)
        rows[i] = band.data() + size_t(i) * params.bandWidth * bpp;
    for (int guard = 0; guard < 1000000; ++guard) {
        kivo::BandRect r;
        rc = kivo::DecodeBand(rows.data(), &r);
        if (rc != 0)
            return rc;
        if (kivo::BandFinished(r))
            return 0;
        for (int y = r.top; y <= r.bottom; ++y)
            std::memcpy(out->row(y) + size_t(r.left) * bpp, rows[y - r.top],
                        size_t(r.right - r.left + 1) * bpp);
        if (kivo::CodecState() == kivo::CODEC_IDLE)
            return 0;
    }
    return -999;
}

} // namespace kvtest::enc
