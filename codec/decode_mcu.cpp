#include "codec/decode_mcu.h"

#include "codec/huffman_decode.h"
#include "codec/input.h"
#include "codec/inverse.h"
#include "codec/job_state.h"
#include "image/return_codes.h"

#include <algorithm>
#include <iterator>

namespace kivo::codec {

namespace {

// A block of zero chroma, standing in for Cb and Cr of a grey image coded with several
// luminance blocks per MCU.
alignas(32) const int16_t kZeroBlock[64] = {};

// Ends a restart interval: the rest of the interval's bits are dropped, the restart marker that
// closes it is taken and the reader restarts behind it; the DC predictors start again at 0. A
// marker other than a restart marker (the end of the image in a cut stream) is left in place,
// so zero bits come in from there on.
void Resynchronise(CodecJobState &job, BitReader &br) {
    while (!br.exhausted)
        ConsumeBits(br, 32); // corrupt data: read on to the next marker or the tile's end
    if (br.markerMet && br.ptr < br.end && (*br.ptr & 0xF8) == 0xD0) {
        ReadMarkerByte(br);
        (void)StartBitReader(br); // an input error stays in br.error for DecodeBlock
    }
    std::fill(std::begin(job.dcPredictor), std::end(job.dcPredictor), 0);
}

// Decodes and transforms every block of one MCU (ITU-T T.81 F.2.2), components in order.
int DecodeMcuBlocks(CodecJobState &job, BitReader &br, int components) {
    int index = 0;
    for (int c = 0; c < components; ++c) {
        for (int b = 0; b < job.layout.blocks[c] && index < kMaxBlocks; ++b, ++index) {
            int16_t *block = job.blocks[index];
            if (const int rc =
                    DecodeBlock(br, block, &job.dcPredictor[c], job.dcLookup[c], job.acLookup[c]);
                rc != 0)
                return rc;
            InverseDct(block, job.decQuant[c]);
        }
    }
    return 0;
}

// Sample values of a black MCU: the lowest luminance and no chroma.
constexpr int16_t kBlackLuma = -32768;

// Fills the blocks of one MCU with black, for the MCUs a cut stream does not reach.
void BlackMcu(CodecJobState &job, int components) {
    int index = 0;
    for (int c = 0; c < components; ++c)
        for (int b = 0; b < job.layout.blocks[c] && index < kMaxBlocks; ++b, ++index)
            std::fill(std::begin(job.blocks[index]), std::end(job.blocks[index]),
                      c == 0 ? kBlackLuma : int16_t(0));
}

// Converts the decoded blocks of one MCU into pixel rows, choosing the variant from the layout:
// one luminance block per MCU is 1 x 1 (grey when only one component is coded), two side by side
// 2 x 1, four (16 rows) 2 x 2. A grey image with several luminance blocks takes zero chroma.
void ConvertMcu(const CodecJobState &job, uint8_t *const *rows) {
    const int lumaBlocks = job.layout.blocks[0];
    const int bpp = job.layout.bytesPerPixel;
    const int16_t *luma = job.blocks[0];
    const bool grey = job.componentCount == 1;
    if (lumaBlocks == 1) {
        if (grey)
            ConvertBackGrey(luma, rows, bpp);
        else
            ConvertBack1x1(luma, job.blocks[1], job.blocks[2], rows, bpp);
        return;
    }
    const int16_t *cb = grey ? kZeroBlock : job.blocks[lumaBlocks];
    const int16_t *cr = grey ? kZeroBlock : job.blocks[lumaBlocks + 1];
    if (job.layout.mcuHeight == 16)
        ConvertBack2x2(luma, cb, cr, rows, bpp);
    else
        ConvertBack2x1(luma, cb, cr, rows, bpp);
}

} // namespace

int StartTileDecoder(int64_t offset, uint64_t byteLimit, uint64_t lookAhead) {
    CodecJobState &job = Job();
    if (offset != -1) {
        if (const int rc = InputSeekTile(offset); rc != 0)
            return rc;
    } else if (const uint64_t left = InputTileBytesLeft(); left > 0 && left <= UINT32_MAX) {
        // The previous tile's last bytes (padding the decoder did not need) precede this one.
        if (const int rc = InputSkip(left); rc != 0)
            return rc;
    }
    const uint8_t *piece = nullptr;
    uint32_t count = UINT32_MAX;
    bool end = false;
    if (const int rc = InputSetTile(byteLimit, lookAhead, &piece, &count, &end); rc != 0)
        return rc;
    std::fill(std::begin(job.dcPredictor), std::end(job.dcPredictor), 0);
    job.restartCounter = job.params.restartInterval;
    job.restartNumber = 0;
    return StartBitReaderAtTile(DecoderBits(), piece, count, end);
}

int DecodeMcuStrip(const BandRect &rect, uint8_t *const *rows) {
    CodecJobState &job = Job();
    BitReader &br = DecoderBits();
    const int mw = job.layout.mcuWidth;
    const int mh = job.layout.mcuHeight;
    const int bpp = job.layout.bytesPerPixel;
    const int components = std::min(job.componentCount, 3);
    const uint32_t interval = job.params.restartInterval;
    const bool wanted = rect.left <= rect.right && rect.top <= rect.bottom;
    uint8_t *padRows[kMaxMcuHeight];
    for (int r = 0; r < kMaxMcuHeight; ++r)
        padRows[r] = job.pad[r];

    for (uint32_t m = 0; m < job.geo.mcusPerStrip; ++m) {
        if (interval != 0) {
            if (job.restartCounter == 0) {
                Resynchronise(job, br);
                job.restartCounter = interval;
            }
            --job.restartCounter;
        }
        if (!job.truncated) {
            if (const int rc = DecodeMcuBlocks(job, br, components); rc != 0)
                return rc;
            // An MCU that needed bits past the end of a cut stream is not reached either.
            job.truncated = BitsOverrun(br);
        }
        if (job.truncated)
            BlackMcu(job, components);
        if (!wanted)
            continue;
        // This MCU's share of the rectangle, in strip columns.
        const int mcuLeft = int(m) * mw;
        const int first = std::max(mcuLeft, int(rect.left));
        const int last = std::min(mcuLeft + mw - 1, int(rect.right));
        if (first > last)
            continue;
        const int rowCount = rect.bottom - rect.top + 1;
        uint8_t *dest[kMaxMcuHeight];
        for (int r = 0; r < rowCount && r < kMaxMcuHeight; ++r)
            dest[r] = rows[r] + size_t(first - rect.left) * bpp;
        const bool whole =
            first == mcuLeft && last == mcuLeft + mw - 1 && rect.top == 0 && rect.bottom == mh - 1;
        if (whole) {
            ConvertMcu(job, dest);
        } else {
            ConvertMcu(job, padRows);
            CopyMcuPart(padRows + rect.top, dest, first - mcuLeft, 0, last - mcuLeft,
                        std::min(rowCount, mh - int(rect.top)) - 1, bpp);
        }
    }
    return 0;
}

} // namespace kivo::codec
