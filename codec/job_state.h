#pragma once
// The codec's job state: one value per thread, holding everything one encode or decode needs
// between calls (the copied record, layout values, band geometry, table slots and per-component
// bindings, the output layer and the bit writer). Every codec source file reaches it through
// Job(); take a reference once per call (auto &job = Job();) rather than in inner loops.
#include "codec/codec.h"
#include "host/memory.h"

#include <cstdint>

namespace kivo::codec {

// Most blocks in one MCU (2 x 1 sampling: Y0, Y1, Cb, Cr; 2 x 2: Y0..Y3, Cb, Cr).
inline constexpr int kMaxBlocks = 6;
// Largest MCU width and height in pixels, and largest pixel size in bytes.
inline constexpr int kMaxMcuWidth = 16;
inline constexpr int kMaxMcuHeight = 16;
inline constexpr int kMaxPixelBytes = 4;

// Layout values recorded by MatchLayouts.
struct LayoutValues {
    int pixelRow = 0;           // row of kPixelLayouts
    int samplingRow = 0;        // row of kSamplingLayouts
    int pixelComponents = 0;    // components of the pixel layout
    int bytesPerPixel = 0;      // bytes of one pixel
    int bitsPerPixel = 0;       // CountPixelBits result
    int samplingComponents = 0; // components of the sampling layout
    int mcuWidth = 0;           // MCU width in pixels
    int mcuHeight = 0;          // MCU height in pixels
    int blocks[4] = {};         // blocks per MCU of each component (h x v)
    int mcuRunBytes = 0;        // bytes of one MCU-wide run of pixels
    int limit = 0;              // band width limit in MCUs
};

// Band and tile geometry (all in pixels).
struct Geometry {
    uint32_t W = 0, H = 0;                       // image size
    uint32_t MW = 0, MH = 0;                     // MCU size
    uint32_t TW = 0, TH = 0;                     // tile size after clamping to the image
    uint32_t TWr = 0, THr = 0;                   // tile size rounded up to whole MCUs
    uint32_t Wt = 0, Ht = 0;                     // image size rounded up to whole tiles
    uint32_t BW = 0, BH = 0;                     // band size given to the caller
    uint32_t LIM = 0;                            // widest strip
    uint32_t S = 0;                              // strip width (a multiple of MW)
    int bandShape = 0;                           // 0..3, see PlanBands
    uint32_t WW = 0;                             // window width
    uint32_t bandW = 0, bandH = 0;               // band extent the codec works with
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;     // current window (inclusive)
    uint32_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0; // current band (inclusive)
    uint32_t stripsPerTile = 0;                  // (TWr / S) x (THr / MH)
    uint32_t mcusPerStrip = 0;                   // S / MW
};

// Encoder code table of one Huffman specification (DC uses symbols 0..12 only).
struct HuffCodeTable {
    uint8_t length[256]; // code length of each symbol, 0 = no code
    uint16_t code[256];  // code of each symbol, right-aligned
};

// Output layer over the caller's write callback.
struct OutputState {
    uint8_t *buffer = nullptr; // buffer start as last returned by the callback
    uint32_t capacity = 0;     // its capacity
    int64_t base = 0;          // stream offset of the buffer's first byte
    uint32_t free = 0;         // bytes between the highest byte written and the buffer end
    uint8_t *write = nullptr;  // write position inside the buffer
    uint32_t tileBytes = 0;    // bytes advanced through the buffer since the tile began
};

// Bit writer working directly in the output buffer. Pending bits wait in an accumulator until
// a whole byte is ready; bytes go straight into the callback's buffer.
struct BitWriter {
    uint8_t *p = nullptr;     // next byte to write
    uint8_t *end = nullptr;   // end of the usable buffer
    uint8_t *start = nullptr; // first byte written since the last advance of the output layer
    uint64_t acc = 0;         // pending bits, right-aligned
    int accBits = 0;          // number of pending bits (0..31 between calls)
    bool stuffing = true;     // every data byte 0xFF is followed by 0x00
};

// The codec's job state.
struct CodecJobState {
    int state = CODEC_IDLE;      // CODEC_IDLE, CODEC_ENCODING or CODEC_DECODING
    bool decodingTables = false; // set while a decoder init checks tables read from a stream
    bool wideRows = false;       // band rows may pass 64 KiB (set for decoding: flat memory)
    bool tilesOf16 = false;      // tiles are whole multiples of 16 pixels (JTIF as TIFF wants)
    CodecParams params;          // the record copied in at init
    LayoutValues layout;         // from MatchLayouts
    Geometry geo;                // from PlanBands and the traversal

    // Codec-wide settings (kept across jobs).
    int componentCount = 3;    // components coded: 3 colour, 1 grey
    bool rowOrderFlag = false; // rows run bottom-up (comment V1.00, TIFF Orientation 3)
    bool fullChroma = false;   // decoder: every component has horizontal factor 1
    int outputFactor = 1;      // decoder output factor (always 1)

    // Encoder: scaled quantisation tables, zig-zag order, one slot per distinct table.
    uint8_t encQuantSlots[4][64] = {};
    // Decoder: codec-owned table storage for JFIF and JTIF input. The third DC and AC slots
    // hold a third component's tables read from a JTIF file.
    uint8_t quantStore[4][64] = {};
    uint8_t dcStore[3][28] = {};
    uint8_t acStore[3][178] = {};
    // Decoder: per-component table numbers from SOF (quantisation) and SOS (DC, AC).
    uint8_t quantNumber[4] = {};
    uint8_t dcNumber[4] = {};
    uint8_t acNumber[4] = {};

    // Per component: table numbers written into the stream (slot of its representative).
    int quantSlot[4] = {};
    int dcSlot[4] = {};
    int acSlot[4] = {};
    // Per component: derived forms, owned by the table cache.
    const int16_t *encQuant[4] = {};      // quantiser pairs: 64 R then 64 M, natural order
    const HuffCodeTable *dcCodes[4] = {}; // encoder DC codes
    const HuffCodeTable *acCodes[4] = {}; // encoder AC codes
    const int16_t *decQuant[4] = {};      // 64 multipliers D then 64 shifts n, natural order
    const uint16_t *dcLookup[4] = {};     // decoder lookup table, first level 11 bits
    const uint16_t *acLookup[4] = {};     // decoder lookup table, first level 10 bits
    int dcPredictor[4] = {};              // DC prediction per component

    // Decoder: the stream ended before its last MCU; the MCUs from the cut on are black and
    // the job ends with -7 once every row has gone out.
    bool truncated = false;

    // Restart markers.
    uint32_t restartCounter = 0; // MCUs left before the next restart marker
    int restartNumber = 0;       // n of the next marker 0xD0 + n

    // Tiles.
    host::Block tileByteCountsBlock; // tileCount u32 byte counts
    host::Block tileOffsetsBlock;    // tileCount u32 stream offsets
    uint32_t tileCount = 0;          // tiles in the image
    uint32_t tileIndex = 0;          // tile now being coded
    uint32_t stripCountdown = 0;     // strips left in the current tile

    // Encoder output.
    OutputState out;
    BitWriter bits;

    // Block buffers of one MCU: luminance blocks first, then Cb, then Cr.
    alignas(32) int16_t blocks[kMaxBlocks][64] = {};
};

// This thread's job state.
CodecJobState &Job();

} // namespace kivo::codec
