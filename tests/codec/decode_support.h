#pragma once
// Fixtures for the decoder's tests: an in-memory read callback that hands the stream out in
// small pieces through one reused buffer (so that a piece used after the next read shows up as
// wrong data), a reference entropy coder that writes test streams with the standard tables, a
// builder of small baseline JPEG streams, and a harness that drives the decoder's internals
// over a whole stream without the job entry points.
#include "codec/codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtest::dec {

// The stream behind MemoryRead and the calls it received.
struct MemorySource {
    std::vector<uint8_t> data; // the whole stream
    size_t chunk = 65535;      // most bytes handed out per call
    size_t position = 0;       // next byte to hand out
    int failWith = 0;          // nonzero: every call returns this code
    struct Call {
        int64_t offset;  // offset asked for (-1 = continue)
        uint16_t wanted; // bytes asked for
        uint16_t given;  // bytes handed out
    };
    std::vector<Call> calls; // every call, in order
};
MemorySource &Source();

// The read callback over Source(): copies at most min(wanted, chunk) bytes into one buffer
// that every call overwrites.
int MemoryRead(const uint8_t **buffer, int64_t offset, uint16_t *length, uint16_t *endOfData);

// Makes data the stream and resets the decoder's input layer onto MemoryRead.
void UseStream(std::vector<uint8_t> data, size_t chunk = 65535);

// Canonical Huffman codes of a table specification (ITU-T T.81 Annex C), by symbol.
struct TestCodes {
    uint16_t code[256] = {};
    uint8_t length[256] = {};
};
TestCodes CodesOf(const uint8_t *spec);

// A bit writer for entropy-coded test data: 0xFF bytes are followed by 0x00.
struct TestBits {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0; // pending bits, right-aligned
    int count = 0;    // number of pending bits
    void Put(uint32_t value, int bits);
    void PadWithOnes();        // completes a partial byte with 1 bits
    void Marker(uint8_t code); // pads, then writes 0xFF code unstuffed
};

// Codes one block of coefficients in zig-zag order (ITU-T T.81 F.1.2).
void EncodeTestBlock(TestBits &bits, const int16_t *zigzag, int *predictor, const TestCodes &dc,
                     const TestCodes &ac);

// One component of a test frame.
struct TestComponent {
    uint8_t sampling;   // h << 4 | v
    uint8_t quantTable; // table number in SOF
    uint8_t huffTables; // DC << 4 | AC in SOS
};

// A small baseline stream: SOI, APP0 JFIF, DQT, DHT (standard tables K.3-K.6 as tables 0 and
// 1), SOF0, optional DRI and COM, SOS, the entropy bytes, EOI. quant[i] is table i (zig-zag).
struct TestFrame {
    uint16_t width = 8;
    uint16_t height = 8;
    std::vector<TestComponent> components = {{0x11, 0, 0x00}};
    std::vector<std::vector<uint8_t>> quant = {std::vector<uint8_t>(64, 1)};
    uint16_t restartInterval = 0;
    std::string comment; // written (with a terminating zero) when not empty
};
std::vector<uint8_t> BuildStream(const TestFrame &frame, const std::vector<uint8_t> &entropy);

// A marker segment: 0xFF, marker, big-endian length, payload.
std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t> &payload);

// Pixels decoded by DecodeWithInternals: bytesPerPixel bytes per pixel as the codec packs them.
struct Decoded {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3;
    std::vector<uint8_t> pixels; // rows top first, width * bytesPerPixel bytes each
    const uint8_t *at(int x, int y) const {
        return &pixels[(size_t(y) * width + x) * bytesPerPixel];
    }
};

// Parses the stream and decodes it whole with the decoder internals (header parser, table
// builders, tile start, MCU strips of one MCU row each), as the job entry points would.
// Pixels outside the window (inclusive, image columns and rows) keep the fill byte.
// 0 or the first error.
int DecodeWithInternals(const std::vector<uint8_t> &stream, Decoded *out, int bytesPerPixel = 3,
                        size_t chunk = 65535, int left = 0, int top = 0, int right = 0xFFFF,
                        int bottom = 0xFFFF, uint8_t fill = 0xEE);

// Encodes a deterministic picture (3-byte pixels) with this codec's encoder into memory: the
// stream kind, size, tile size and restart interval given, 3 components.
std::vector<uint8_t> EncodeWithCodec(int16_t streamType, int width, int height, int tileWidth,
                                     int tileHeight, int restartInterval);

// A photo-like picture of 3-byte pixels (blue, green, red), rows top first: ramps, noise from
// seed and sharp edges, so that its blocks carry a spread of codes.
std::vector<uint8_t> PhotoLikePicture(int width, int height, unsigned seed);

// Encodes pixels (3-byte pixels, p.width a row, top first) into memory in one band with the
// settings of p (its write callback and budget are set here). Empty when the codec refuses.
std::vector<uint8_t> EncodePicture(kivo::CodecParams p, const std::vector<uint8_t> &pixels);

// The band loop of a decoder DecoderInit has started with p (3-byte pixels): each band's rows
// are copied into *pixels (the decode window's size; 0xEE where the codec stored nothing).
// With stopAfter >= 0 the job is aborted after that many bands (AbortCodec's result is
// returned). 0 or the first code of DecodeBand.
int DecodeBands(const kivo::CodecParams &p, std::vector<uint8_t> *pixels, int stopAfter = -1);

// Decodes a stream through DecoderInit and DecodeBand into out (3-byte pixels, the decode
// window's size), handing the stream out in pieces of at most chunk bytes. 0 or the first code.
int DecodeWithEntryPoints(const std::vector<uint8_t> &stream, int16_t streamType, Decoded *out,
                          size_t chunk = 65535);

} // namespace kvtest::dec
