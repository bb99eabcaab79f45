#pragma once
// The decoder's pixel stage for one MCU: inverse transform of its blocks (dequantisation
// folded in), colour conversion back to packed pixels and storing the wanted share into the
// caller's rows. It works only on what it is handed (no job state), so that helper threads can
// run it on MCUs the entropy stage has already decoded.
#include "codec/job_state.h"

#include <cstdint>

namespace kivo::codec {

// What the pixel stage needs of the job, copied once per job or band.
struct PixelStage {
    int mcuWidth = 0;                // MCU width in pixels
    int mcuHeight = 0;               // MCU height in pixels
    int bytesPerPixel = 0;           // bytes of one output pixel
    int components = 0;              // components coded: 3 colour, 1 grey
    int blocks[3] = {};              // blocks per MCU of each component
    const int16_t *decQuant[3] = {}; // each component's dequantiser (decoder form)
};

// The pixel stage's layout of the job under way on this thread.
PixelStage PixelStageOf(const CodecJobState &job);

// Which pixels of an MCU are stored, and how.
struct McuShare {
    bool black;                       // not reached by a cut stream: stored black
    bool whole;                       // the whole MCU is wanted: converted straight into rows
    uint8_t left, top, right, bottom; // the wanted share, relative to the MCU (inclusive)
};

// One MCU between the two stages: its coefficients as the entropy stage delivered them and
// where its pixels go.
struct alignas(16) McuWork {
    int16_t blocks[kMaxBlocks][64]; // natural order; samples once transformed
    uint8_t last[kMaxBlocks];       // zig-zag position of each block's last nonzero coefficient
    McuShare share;                 // what is stored
    uint8_t *rows[kMaxMcuHeight];   // the share's first pixel in each of its rows
};

// Scratch of the pixel stage: the pad rows that a cut MCU is converted into before its share
// is copied out. One per thread.
struct PixelScratch {
    alignas(32) uint8_t pad[kMaxMcuHeight][kMaxMcuWidth * kMaxPixelBytes];
};

// Transforms and converts one MCU and stores its share; its blocks are overwritten.
void McuPixels(const PixelStage &layout, McuWork *mcu, PixelScratch *scratch);

} // namespace kivo::codec
