#include "codec/decode_pixels.h"

#include "codec/inverse.h"

#include <algorithm>
#include <iterator>

namespace kivo::codec {

namespace {

// Sample value of black luminance (chroma of black is 0).
constexpr int16_t kBlackLuma = -32768;

// Fills the blocks of an MCU that a cut stream does not reach with black samples.
void BlackMcu(const PixelStage &layout, McuWork *mcu) {
    int index = 0;
    for (int c = 0; c < layout.components; ++c)
        for (int b = 0; b < layout.blocks[c] && index < kMaxBlocks; ++b, ++index)
            std::fill(std::begin(mcu->blocks[index]), std::end(mcu->blocks[index]),
                      c == 0 ? kBlackLuma : int16_t(0));
}

// The inverse transform of the blocks of the MCU's first `components` components, in the order
// the blocks are held; neighbouring blocks of the same component go through the transform two
// at a time, and so do the Cb and Cr blocks.
void TransformMcu(const PixelStage &layout, McuWork *mcu, int components) {
    int index = 0;
    for (int c = 0; c < components; ++c) {
        const int16_t *q = layout.decQuant[c];
        int b = 0;
        for (; b + 1 < layout.blocks[c] && index + 1 < kMaxBlocks; b += 2, index += 2)
            InverseDctNaturalPair(mcu->blocks[index], q, mcu->last[index], mcu->blocks[index + 1],
                                  q, mcu->last[index + 1]);
        if (b < layout.blocks[c] && index < kMaxBlocks) {
            // An odd block: the first chroma block pairs with the second when both are alone.
            if (c == 1 && components == 3 && layout.blocks[1] == 1 && layout.blocks[2] == 1 &&
                index + 1 < kMaxBlocks) {
                InverseDctNaturalPair(mcu->blocks[index], q, mcu->last[index],
                                      mcu->blocks[index + 1], layout.decQuant[2],
                                      mcu->last[index + 1]);
                return;
            }
            InverseDctNatural(mcu->blocks[index], q, mcu->last[index]);
            ++index;
        }
    }
}

// Converts the transformed blocks of one MCU into pixel rows, choosing the variant from the
// layout: one luminance block per MCU is 1 x 1 (grey when only one component is coded), two
// side by side 2 x 1, four (16 rows) 2 x 2. flat, when given, holds the samples of flat Cb and
// Cr blocks, which then need not be transformed; a grey image with several luminance blocks
// takes flat zero chroma.
void ConvertMcu(const PixelStage &layout, const McuWork &mcu, uint8_t *const *rows,
                const int16_t *flat) {
    const int lumaBlocks = layout.blocks[0];
    const int bpp = layout.bytesPerPixel;
    const int16_t *luma = mcu.blocks[0];
    const bool grey = layout.components == 1;
    if (lumaBlocks == 1) {
        if (grey)
            ConvertBackGrey(luma, rows, bpp);
        else if (flat)
            ConvertBack1x1Flat(luma, flat[0], flat[1], rows, bpp);
        else
            ConvertBack1x1(luma, mcu.blocks[1], mcu.blocks[2], rows, bpp);
        return;
    }
    constexpr int16_t kZeroChroma[2] = {0, 0};
    if (grey)
        flat = kZeroChroma;
    if (flat) {
        if (layout.mcuHeight == 16)
            ConvertBack2x2Flat(luma, flat[0], flat[1], rows, bpp);
        else
            ConvertBack2x1Flat(luma, flat[0], flat[1], rows, bpp);
        return;
    }
    const int16_t *cb = mcu.blocks[lumaBlocks];
    const int16_t *cr = mcu.blocks[lumaBlocks + 1];
    if (layout.mcuHeight == 16)
        ConvertBack2x2(luma, cb, cr, rows, bpp);
    else
        ConvertBack2x1(luma, cb, cr, rows, bpp);
}

// True when both chroma blocks of a colour MCU the stream reached hold their DC alone.
bool FlatChroma(const PixelStage &layout, const McuWork &mcu) {
    const int lumaBlocks = layout.blocks[0];
    return layout.components == 3 && !mcu.share.black && lumaBlocks + 1 < kMaxBlocks &&
           mcu.last[lumaBlocks] == 0 && mcu.last[lumaBlocks + 1] == 0;
}

} // namespace

PixelStage PixelStageOf(const CodecJobState &job) {
    PixelStage p;
    p.mcuWidth = job.layout.mcuWidth;
    p.mcuHeight = job.layout.mcuHeight;
    p.bytesPerPixel = job.layout.bytesPerPixel;
    p.components = std::min(job.componentCount, 3);
    for (int c = 0; c < 3; ++c) {
        p.blocks[c] = job.layout.blocks[c];
        p.decQuant[c] = job.decQuant[c];
    }
    return p;
}

void McuPixels(const PixelStage &layout, McuWork *mcu, PixelScratch *scratch) {
    const McuShare &share = mcu->share;
    // Flat chroma blocks (the most common kind) are not filled: only their samples are taken.
    int16_t flatSamples[2];
    const int16_t *flat = nullptr;
    if (share.black) {
        BlackMcu(layout, mcu);
    } else if (FlatChroma(layout, *mcu)) {
        const int lumaBlocks = layout.blocks[0];
        flatSamples[0] = FlatSample(mcu->blocks[lumaBlocks][0], layout.decQuant[1]);
        flatSamples[1] = FlatSample(mcu->blocks[lumaBlocks + 1][0], layout.decQuant[2]);
        flat = flatSamples;
        TransformMcu(layout, mcu, 1);
    } else {
        TransformMcu(layout, mcu, layout.components);
    }
    if (share.whole) {
        ConvertMcu(layout, *mcu, mcu->rows, flat);
        return;
    }
    uint8_t *pad[kMaxMcuHeight];
    for (int r = 0; r < kMaxMcuHeight; ++r)
        pad[r] = scratch->pad[r];
    ConvertMcu(layout, *mcu, pad, flat);
    CopyMcuPart(pad + share.top, mcu->rows, share.left, 0, share.right, share.bottom - share.top,
                layout.bytesPerPixel);
}

} // namespace kivo::codec
