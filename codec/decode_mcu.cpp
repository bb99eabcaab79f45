#include "codec/decode_mcu.h"

#include "codec/decode_pixels.h"
#include "codec/decode_threads.h"
#include "codec/huffman_decode.h"
#include "codec/input.h"
#include "codec/job_state.h"
#include "image/return_codes.h"

#include <algorithm>
#include <iterator>

namespace kivo::codec {

// Every block of an MCU fits the tables DecodeMcuNatural takes.
static_assert(kMaxBlocks <= kMcuTableBlocks);

namespace {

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

// The tables and predictors of the MCU's blocks, components in order.
McuTables McuTablesOf(CodecJobState &job, int components, int *count) {
    McuTables t{};
    int index = 0;
    for (int c = 0; c < components; ++c) {
        for (int b = 0; b < job.layout.blocks[c] && index < kMaxBlocks; ++b, ++index) {
            t.predictor[index] = &job.dcPredictor[c];
            t.dc[index] = job.dcLookup[c];
            t.ac[index] = job.acLookup[c];
        }
    }
    *count = index;
    return t;
}

// The same for a pipeline: the blocks in the compact pairs of DecodeBlockPairs, one after the
// other from words on; *used receives the words taken.
int DecodeMcuPairs(CodecJobState &job, BitReader &br, int components, uint16_t *words, int *used) {
    int index = 0, n = 0;
    for (int c = 0; c < components; ++c) {
        for (int b = 0; b < job.layout.blocks[c] && index < kMaxBlocks; ++b, ++index) {
            if (const int rc = DecodeBlockPairs(br, words + n, &job.dcPredictor[c], job.dcLookup[c],
                                                job.acLookup[c]);
                rc != 0)
                return rc;
            n += PairWords(words + n);
        }
    }
    *used = n;
    return 0;
}

// The share of MCU m of a strip in the strip-relative rectangle rect (which wants something):
// false when the MCU has no pixel in it. Fills the share's edges (relative to the MCU) and
// whether it is the whole MCU, and *skip, the columns from rect.left to its first pixel.
bool McuShareOf(const BandRect &rect, int m, int mw, int mh, McuShare *share, int *skip) {
    const int mcuLeft = m * mw;
    const int first = std::max(mcuLeft, int(rect.left));
    const int last = std::min(mcuLeft + mw - 1, int(rect.right));
    if (first > last)
        return false;
    const int rowCount = std::min(rect.bottom - rect.top + 1, mh - int(rect.top));
    share->whole =
        first == mcuLeft && last == mcuLeft + mw - 1 && rect.top == 0 && rect.bottom == mh - 1;
    share->left = uint8_t(first - mcuLeft);
    share->right = uint8_t(last - mcuLeft);
    share->top = uint8_t(rect.top);
    share->bottom = uint8_t(rect.top + rowCount - 1);
    *skip = first - rect.left;
    return true;
}

} // namespace

int StartTileDecoder(int64_t offset, uint64_t byteLimit, uint64_t lookAhead) {
    return StartTileDecoderWith(Job(), DecoderBits(), offset, byteLimit, lookAhead);
}

int StartTileDecoderWith(CodecJobState &job, BitReader &br, int64_t offset, uint64_t byteLimit,
                         uint64_t lookAhead) {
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
    return StartBitReaderAtTile(br, piece, count, end);
}

int DecodeMcuStrip(const BandRect &rect, uint8_t *const *rows) {
    return DecodeMcuStripWith(Job(), DecoderBits(), ActivePipeline(), rect, rows);
}

int DecodeMcuStripWith(CodecJobState &job, BitReader &br, DecodePipeline *pipeline,
                       const BandRect &rect, uint8_t *const *rows) {
    const int mw = job.layout.mcuWidth;
    const int mh = job.layout.mcuHeight;
    const int bpp = job.layout.bytesPerPixel;
    const int components = std::min(job.componentCount, 3);
    const uint32_t interval = job.params.restartInterval;
    const bool wanted = rect.left <= rect.right && rect.top <= rect.bottom;
    // With a pipeline the wanted MCUs go to helper threads; else each is stored at once.
    if (pipeline && wanted)
        pipeline->BeginStrip(rows, std::min(rect.bottom - rect.top + 1, mh - int(rect.top)));
    McuWork local;
    PixelScratch scratch;
    const PixelStage stage = pipeline ? PixelStage{} : PixelStageOf(job);
    int blockCount = 0;
    const McuTables tables = McuTablesOf(job, components, &blockCount);

    for (uint32_t m = 0; m < job.geo.mcusPerStrip; ++m) {
        if (interval != 0) {
            if (job.restartCounter == 0) {
                Resynchronise(job, br);
                job.restartCounter = interval;
            }
            --job.restartCounter;
        }
        int used = 0;
        if (!job.truncated) {
            // The entropy stage of one MCU (ITU-T T.81 F.2.2): every block, components in
            // order, coefficients in natural order with each block's last position.
            const int rc = pipeline
                               ? DecodeMcuPairs(job, br, components, pipeline->Words(), &used)
                               : DecodeMcuNatural(br, blockCount, tables, local.blocks, local.last);
            if (rc != 0)
                return rc;
            // An MCU that needed bits past the end of a cut stream is not reached either.
            job.truncated = BitsOverrun(br);
        }
        McuShare share{};
        int skip = 0;
        if (!wanted || !McuShareOf(rect, int(m), mw, mh, &share, &skip))
            continue;
        share.black = job.truncated;
        if (pipeline) {
            pipeline->Commit(share, uint32_t(skip * bpp), share.black ? 0 : used);
            continue;
        }
        local.share = share;
        for (int r = 0; r <= share.bottom - share.top; ++r)
            local.rows[r] = rows[r] + size_t(skip) * bpp;
        McuPixels(stage, &local, &scratch);
    }
    return 0;
}

} // namespace kivo::codec
