#include "codec/codec_job.h"

#include "codec/bands.h"
#include "codec/decode_mcu.h"
#include "codec/decode_threads.h"
#include "codec/decode_tiles.h"
#include "codec/encode_threads.h"
#include "codec/ext_decode.h"
#include "codec/ext_frame.h"
#include "codec/forward.h"
#include "codec/huffman_encode.h"
#include "codec/input.h"
#include "codec/jfif_reader.h"
#include "codec/jfif_writer.h"
#include "codec/job_state.h"
#include "codec/jtif.h"
#include "codec/output.h"
#include "codec/params_tables.h"
#include "codec/table_cache.h"
#include "image/return_codes.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace kivo {

using namespace codec;

namespace codec {

void FreeTileArrays() {
    CodecJobState &job = Job();
    job.tileByteCountsBlock.Free();
    job.tileOffsetsBlock.Free();
    job.tileCount = 0;
    job.tileIndex = 0;
    job.params.tileByteCounts = nullptr;
    job.params.tileOffsets = nullptr;
}

int ClipDecodeWindow(CodecParams *p, uint32_t width, uint32_t height, int bitsPerPixel) {
    if (p->windowLeft >= width || p->windowTop >= height ||
        (uint32_t(p->windowLeft) * uint32_t(bitsPerPixel)) % 8 != 0)
        return IMG_ERR_WINDOW;
    if (p->windowRight > width - 1)
        p->windowRight = uint16_t(width - 1);
    if (p->windowBottom > height - 1)
        p->windowBottom = uint16_t(height - 1);
    return 0;
}

} // namespace codec

namespace {

// The finished mark: left 1, right 0.
void SetFinished(BandRect *rect) {
    *rect = BandRect{1, 0, 0, 0};
}

// Layout checks shared by both inits: sampling, pixel bits, layouts, band plan.
int CheckLayouts(CodecJobState &job) {
    CodecParams &p = job.params;
    int mw = 0, mh = 0, bits = 0, limit = 0;
    if (int rc = CheckSampling(p.colorSpace, p.hSampling, p.vSampling, &mw, &mh))
        return rc;
    if (int rc = CountPixelBits(p.pixelFormat, p.componentBits, p.paddingBits, &bits))
        return rc;
    if (int rc = MatchLayouts(p.pixelFormat, p.componentBits, p.paddingBits, p.colorSpace,
                              p.hSampling, p.vSampling, &limit))
        return rc;
    job.layout.bitsPerPixel = bits;
    if (limit == 0)
        return IMG_ERR_BANDWIDTH;
    return PlanBands();
}

// Merges the DC and AC tables of the first n components: more than two distinct of a kind is
// -54 / -55; every pointer becomes its representative's, and the slot numbers count in order
// of first use.
int MergeHuffman(CodecJobState &job, int n) {
    CodecParams &p = job.params;
    const uint8_t **tables[2] = {p.dcTables, p.acTables};
    int *slots[2] = {job.dcSlot, job.acSlot};
    const int kinds[2] = {TABLE_DC, TABLE_AC};
    const int tooMany[2] = {IMG_ERR_DCTABLES, IMG_ERR_ACTABLES};
    for (int j = 0; j < 2; ++j) {
        int count = n, rep[4] = {};
        if (int rc = MergeTables(&count, kinds[j], tables[j], rep))
            return rc;
        if (count > 2)
            return tooMany[j];
        int next = 0;
        for (int c = 0; c < n; ++c) {
            if (rep[c] == c)
                slots[j][c] = next++;
            else
                slots[j][c] = slots[j][rep[c]];
            tables[j][c] = tables[j][rep[c]];
        }
    }
    return 0;
}

// Starts a tile's entropy-coded data and its restart sequence.
int BeginTile(CodecJobState &job) {
    if (int rc = BeginTileData())
        return rc;
    job.stripCountdown = job.geo.stripsPerTile;
    job.restartCounter = job.params.restartInterval;
    job.restartNumber = 0;
    return 0;
}

// The valid columns and rows of the current window (0 past the image edge).
void WindowValid(const Geometry &g, uint32_t *cols, uint32_t *rows) {
    *cols = g.x0 < g.W ? std::min(g.x1, g.W - 1) - g.x0 + 1 : 0;
    *rows = g.y0 < g.H ? std::min(g.y1, g.H - 1) - g.y0 + 1 : 0;
}

bool WindowInBand(const Geometry &g) {
    return g.x0 >= g.bx0 && g.x1 <= g.bx1 && g.y0 >= g.by0 && g.y1 <= g.by1;
}

// The current band clipped to the image.
BandRect ClippedBand(const Geometry &g) {
    BandRect r;
    r.left = uint16_t(g.bx0);
    r.top = uint16_t(g.by0);
    r.right = uint16_t(std::min(g.bx1, g.W - 1));
    r.bottom = uint16_t(std::min(g.by1, g.H - 1));
    return r;
}

// Codes the strips of the current window from the caller's band rows.
int EncodeWindow(CodecJobState &job, const uint8_t *const *rows) {
    const Geometry &g = job.geo;
    uint32_t validCols, validRows;
    WindowValid(g, &validCols, &validRows);
    const uint8_t *ptrs[kMaxMcuHeight] = {};
    if (validCols > 0)
        for (uint32_t r = 0; r < validRows; ++r)
            ptrs[r] = rows[g.y0 - g.by0 + r] + size_t(g.x0 - g.bx0) * job.layout.bytesPerPixel;
    const uint32_t strips = (g.x1 - g.x0 + 1) / g.S;
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t done = s * g.S;
        const uint32_t cols = validCols > done ? std::min(validCols - done, g.S) : 0;
        if (int rc = EncodeMcuStrip(int(cols), cols > 0 ? int(validRows) : 0, ptrs))
            return rc;
        if (--job.stripCountdown == 0) {
            if (int rc = EndTileData())
                return rc;
        }
    }
    return 0;
}

// The end of a window: a new tile records the finished tile's byte count and starts its own
// data; the end of the picture writes the stream's end and sets the finished mark.
int EndWindow(CodecJobState &job, int next, BandRect *rect) {
    CodecParams &p = job.params;
    if (next == WINDOW_NEW_TILE) {
        p.tileByteCounts[job.tileIndex] = job.out.tileBytes;
        job.out.tileBytes = 0;
        ++job.tileIndex;
        p.tileOffsets[job.tileIndex] = uint32_t(OutputPosition());
        return BeginTile(job);
    }
    if (next != WINDOW_DONE)
        return 0;
    p.tileByteCounts[job.tileIndex] = job.out.tileBytes;
    int rc = 0;
    if (p.streamType == STREAM_JFIF)
        rc = WriteEoi();
    else if (p.streamType == STREAM_JTIF)
        rc = WriteJtifTrailer(p);
    if (rc == 0)
        rc = FinishOutput();
    SetFinished(rect);
    return rc;
}

// Bytes of the tiles following tile i that lie back to back with it in the file.
uint64_t LookAhead(const CodecJobState &job, uint32_t i) {
    if (job.tileCount == 0)
        return 0;
    const uint32_t *offs = job.params.tileOffsets;
    const uint32_t *counts = job.params.tileByteCounts;
    uint64_t bytes = 0;
    for (uint32_t j = i + 1; j < job.tileCount; ++j) {
        if (uint64_t(offs[j]) != uint64_t(offs[j - 1]) + counts[j - 1])
            break;
        bytes += counts[j];
    }
    return bytes;
}

// Starts the entropy decoder on tile i. A tile that follows the one before it in the file is
// read on from there, unless the input was used elsewhere (reposition: the tiles before were
// decoded side by side) or has ended (the tile before it was cut short): then the input moves
// to the tile's offset, which at the end of the input gives a tile without bytes.
int StartDecoderTile(CodecJobState &job, uint32_t i, bool reposition) {
    if (job.tileCount == 0)
        return StartTileDecoder(-1, kUnlimitedTile, 0);
    const uint32_t *offs = job.params.tileOffsets;
    const uint32_t *counts = job.params.tileByteCounts;
    const bool follows = !reposition && i > 0 && !InputEnded() &&
                         uint64_t(offs[i]) == uint64_t(offs[i - 1]) + counts[i - 1];
    return StartTileDecoder(follows ? -1 : int64_t(offs[i]), counts[i], LookAhead(job, i));
}

// Decode window of the job, in image coordinates (inclusive).
Window DecodeWindowOf(const CodecJobState &job) {
    const CodecParams &p = job.params;
    return {p.windowLeft, p.windowTop, p.windowRight, p.windowBottom};
}

} // namespace

int EncoderInit(CodecParams *params) {
    CodecJobState &job = Job();
    if (job.state != CODEC_IDLE)
        return IMG_ERR_BUSY;
    FreeTileArrays();
    job.wideRows = false;
    job.params = *params;
    CodecParams &p = job.params;
    job.tilesOf16 = p.streamType == STREAM_JTIF;
    if (!p.writeCallback)
        return IMG_ERR_CALLBACK;
    if (p.streamType == STREAM_JFIF && job.componentCount == 1) {
        // Every JPEG decoder reads a one-component scan block by block (ITU-T T.81 A.2.2), so a
        // grey JFIF stream is coded with 1 x 1 sampling; wider MCUs would add a padding block
        // at the end of rows whose block count is odd.
        for (int k = 0; k < 3; ++k)
            p.hSampling[k] = p.vSampling[k] = 1;
    }
    if (int rc = CheckLayouts(job))
        return rc;
    // Only a JTIF file records its tiles; any other stream is read back as one tile, so it is
    // written as one (the tile sizes asked for have passed their checks above).
    if (p.streamType != STREAM_JTIF && (p.tileWidth < p.width || p.tileHeight < p.height)) {
        p.tileWidth = p.tileHeight = 0xFFFF;
        p.memoryBudget = params->memoryBudget;
        if (int rc = PlanBands())
            return rc;
    }
    const int n = job.componentCount;
    // One-byte pixels are grey levels: only a grey picture has a conversion path for them.
    if (job.layout.bytesPerPixel < 2 && n != 1)
        return IMG_ERR_PACKING;
    if (n != 1 && n != 3)
        return IMG_ERR_COLORSPACE;
    // A JTIF file always describes three samples per pixel.
    if (p.streamType == STREAM_JTIF && n != 3)
        return IMG_ERR_COLORSPACE;

    const ColorSpaceRow &cs = kColorSpaceDefaults[p.colorSpace];
    for (int c = 0; c < cs.count; ++c) {
        if (!p.quantTables[c])
            p.quantTables[c] = cs.quant[c];
        if (!p.dcTables[c])
            p.dcTables[c] = cs.dc[c];
        if (!p.acTables[c])
            p.acTables[c] = cs.ac[c];
    }
    // Quantisation: each distinct base table is scaled into the next slot.
    {
        int count = cs.count, rep[4] = {};
        if (int rc = MergeTables(&count, TABLE_QUANT, p.quantTables, rep))
            return rc;
        int next = 0;
        for (int c = 0; c < cs.count; ++c) {
            if (rep[c] == c) {
                if (int rc = ScaleQuantTable(p.quantTables[c], p.qFactor, job.encQuantSlots[next]))
                    return rc;
                job.quantSlot[c] = next++;
            } else {
                job.quantSlot[c] = job.quantSlot[rep[c]];
            }
        }
        for (int c = 0; c < cs.count; ++c)
            p.quantTables[c] = job.encQuantSlots[job.quantSlot[c]];
    }
    if (int rc = MergeHuffman(job, cs.count))
        return rc;
    for (int c = cs.count; c < 4; ++c) {
        p.hSampling[c] = p.vSampling[c] = 0;
        p.componentBits[c] = p.paddingBits[c] = 0;
        p.quantTables[c] = p.dcTables[c] = p.acTables[c] = nullptr;
    }
    params->bandWidth = uint16_t(job.geo.BW);
    params->bandHeight = uint16_t(job.geo.BH);
    p.bandWidth = params->bandWidth;
    p.bandHeight = params->bandHeight;

    if (int rc = BindCachedTables(CACHE_ENCODER, cs.count))
        return rc;
    job.restartCounter = p.restartInterval;
    job.restartNumber = 0;
    job.bits = BitWriter{};

    OutputReset();
    const uint64_t tiles = TileCount();
    if (!job.tileByteCountsBlock.Allocate(size_t(tiles) * 4) ||
        !job.tileOffsetsBlock.Allocate(size_t(tiles) * 4)) {
        FreeTileArrays();
        return IMG_ERR_MEMORY;
    }
    job.tileCount = uint32_t(tiles);
    job.tileIndex = 0;
    p.tileCount = job.tileCount;
    p.tileByteCounts = reinterpret_cast<uint32_t *>(job.tileByteCountsBlock.data());
    p.tileOffsets = reinterpret_cast<uint32_t *>(job.tileOffsetsBlock.data());
    params->tileCount = p.tileCount;
    params->tileByteCounts = p.tileByteCounts;
    params->tileOffsets = p.tileOffsets;

    int rc = 0;
    switch (p.streamType) {
    case STREAM_JFIF:
        rc = WriteJfifHeader(p);
        break;
    case STREAM_JTIF:
        rc = WriteJtifHeader(p);
        break;
    case STREAM_RAW:
        break;
    default:
        rc = IMG_ERR_FORMAT;
        break;
    }
    if (rc != 0)
        return rc;
    if ((rc = BeginTile(job)) != 0)
        return rc;
    p.tileOffsets[0] = uint32_t(OutputPosition());
    job.out.tileBytes = 0;
    job.state = CODEC_ENCODING;
    return 0;
}

int EncodeBand(const uint8_t *const *rows, BandRect *rect) {
    CodecJobState &job = Job();
    if (job.state != CODEC_ENCODING)
        return IMG_ERR_NOTENCODING;
    Geometry &g = job.geo;
    // With helper threads the band's windows are gathered and coded together; their ends are
    // handled as the group's data reaches the stream.
    EncodeGroup *group = ThreadedEncodeGroup(job, EndWindow, rect);
    int next = WINDOW_SAME_TILE;
    int rc = 0;
    while (rc == 0) {
        rc = group ? GroupWindow(group, job, rows) : EncodeWindow(job, rows);
        if (rc != 0)
            break;
        next = NextWindow();
        if (group)
            GroupWindowEnd(group, next);
        else
            rc = EndWindow(job, next, rect);
        if (next == WINDOW_DONE || !WindowInBand(g))
            break;
    }
    if (rc == 0 && group)
        rc = FlushGroup(group, job);
    if (rc != 0 || next == WINDOW_DONE) {
        job.state = CODEC_IDLE;
        ReleaseEncodeGroup();
        return rc;
    }
    NextBand();
    *rect = ClippedBand(g);
    return 0;
}

int DecoderInit(CodecParams *params) {
    CodecJobState &job = Job();
    if (job.state != CODEC_IDLE)
        return IMG_ERR_BUSY;
    FreeTileArrays();
    ExtFree();
    Ext().active = false;
    job.truncated = false;
    job.wideRows = true;
    job.tilesOf16 = false; // the JTIF reader sets it for files in the TIFF reader's layout
    job.params = *params;
    CodecParams &p = job.params;
    p.tileByteCounts = p.tileOffsets = nullptr;
    p.tileCount = 0;
    if (p.streamType == STREAM_JFIF || p.streamType == STREAM_JTIF) {
        std::memset(job.quantStore, 0, sizeof job.quantStore);
        std::memset(job.dcStore, 0, sizeof job.dcStore);
        std::memset(job.acStore, 0, sizeof job.acStore);
        for (int k = 0; k < 4; ++k) {
            p.quantTables[k] = job.quantStore[k];
            p.dcTables[k] = k < 3 ? job.dcStore[k] : nullptr;
            p.acTables[k] = k < 3 ? job.acStore[k] : nullptr;
        }
    }
    if (!p.readCallback)
        return IMG_ERR_CALLBACK;
    InputReset(p.readCallback);
    // A stream's row order is its own: bottom-up only when this stream says so (the comment of
    // a JFIF stream, the Orientation of a JTIF file), whatever an earlier job left.
    if (p.streamType == STREAM_JFIF || p.streamType == STREAM_JTIF)
        job.rowOrderFlag = false;
    int rc = 0;
    switch (p.streamType) {
    case STREAM_JFIF:
        rc = ParseJfifHeader(&p);
        break;
    case STREAM_JTIF:
        rc = ReadJtifHeader(&p);
        break;
    case STREAM_RAW:
        break;
    default:
        rc = IMG_ERR_FORMAT;
        break;
    }
    if (rc != 0)
        return rc;
    if (Ext().active) {
        // A stream the baseline path does not cover (progressive, other samplings, CMYK...).
        if ((rc = ExtDecoderInit(&p)) != 0)
            return rc;
        *params = p;
        job.state = CODEC_DECODING;
        return 0;
    }
    if ((rc = CheckLayouts(job)) != 0)
        return rc;
    const Geometry &g = job.geo;
    if (job.tileCount != 0 && TileCount() != job.tileCount)
        return IMG_ERR_FORMAT;
    const int n = job.componentCount;
    if (n != 1 && n != 3)
        return IMG_ERR_COLORSPACE;
    const ColorSpaceRow &cs = kColorSpaceDefaults[p.colorSpace];
    for (int c = 0; c < cs.count; ++c) {
        if (!p.quantTables[c])
            return IMG_ERR_QTABLE;
        if (!p.dcTables[c])
            return IMG_ERR_DCTABLE;
        if (!p.acTables[c])
            return IMG_ERR_ACTABLE;
    }
    {
        int count = cs.count, rep[4] = {};
        if ((rc = MergeTables(&count, TABLE_QUANT, p.quantTables, rep)) != 0)
            return rc;
        for (int c = 0; c < cs.count; ++c)
            p.quantTables[c] = p.quantTables[rep[c]];
    }
    job.decodingTables = true;
    rc = MergeHuffman(job, cs.count);
    if (rc == 0)
        rc = BindCachedTables(CACHE_DECODER, cs.count);
    job.decodingTables = false;
    if (rc != 0)
        return rc;
    job.restartCounter = p.restartInterval;
    job.restartNumber = 0;
    job.tileIndex = 0;
    if ((rc = StartDecoderTile(job, 0, false)) != 0)
        return rc;
    if ((rc = ClipDecodeWindow(&p, g.W, g.H, job.layout.bitsPerPixel)) != 0)
        return rc;
    p.bandWidth = uint16_t(g.BW);
    p.bandHeight = uint16_t(g.BH);
    *params = p;
    job.state = CODEC_DECODING;
    return 0;
}

int DecodeBand(uint8_t *const *rows, BandRect *rect) {
    CodecJobState &job = Job();
    if (job.state != CODEC_DECODING) {
        SetFinished(rect);
        // A cut stream is reported once its rows (black from the cut on) have all gone out.
        const bool cut = job.truncated;
        job.truncated = false;
        return cut ? IMG_ERR_READ : 0;
    }
    if (Ext().active)
        return ExtDecodeBand(rows, rect);
    // With two threads or more the tiles of a JTIF band are decoded side by side; otherwise
    // the band's pixels are made on helper threads, all stored when the pipeline ends, on
    // every return below.
    const bool sideBySide = TilesSideBySide(job);
    std::optional<DecodePipeline> pipeline;
    if (!sideBySide)
        pipeline.emplace(job);
    Geometry &g = job.geo;
    const Window win = DecodeWindowOf(job);
    for (;;) {
        // The band's part inside the decode window, in image coordinates.
        const BandRect band = ClippedBand(g);
        Window out{std::max<uint32_t>(band.left, win.left), std::max<uint32_t>(band.top, win.top),
                   std::min<uint32_t>(band.right, win.right),
                   std::min<uint32_t>(band.bottom, win.bottom)};
        const bool empty = out.left > out.right || out.top > out.bottom;
        BandRect reported{1, 0, 0, 0};
        if (!empty)
            reported = BandRect{uint16_t(out.left - win.left), uint16_t(out.top - win.top),
                                uint16_t(out.right - win.left), uint16_t(out.bottom - win.top)};
        // Side by side, the band's tiles are all decoded first; the walk over its windows
        // then meets each tile's outcome where one thread would (once the stream is cut, one
        // thread only stores black MCUs, which it does here too).
        TileBand tiles;
        const bool byTiles = sideBySide && !job.truncated && tiles.Decode(job, rows, win, out);
        for (;;) {
            int rc = byTiles ? tiles.Apply(job)
                             : DecodeWindow(job, DecoderBits(), ActivePipeline(), rows, win, out);
            if (rc != 0) {
                job.state = CODEC_IDLE;
                return rc;
            }
            const int next = NextWindow();
            if (next == WINDOW_NEW_TILE) {
                ++job.tileIndex;
                if (job.tileCount != 0 && job.tileIndex >= job.tileCount) {
                    job.state = CODEC_IDLE;
                    return IMG_ERR_FORMAT;
                }
                rc = byTiles && WindowInBand(g) ? tiles.Started(job.tileIndex)
                                                : StartDecoderTile(job, job.tileIndex, byTiles);
                if (rc != 0) {
                    job.state = CODEC_IDLE;
                    return rc;
                }
            } else if (next == WINDOW_DONE) {
                job.state = CODEC_IDLE;
                *rect = reported;
                return 0;
            }
            if (!WindowInBand(g))
                break;
        }
        NextBand();
        if (!empty) {
            *rect = reported;
            return 0;
        }
    }
}

int AbortCodec() {
    CodecJobState &job = Job();
    if (job.state == CODEC_IDLE)
        return IMG_ERR_IDLE;
    job.state = CODEC_IDLE;
    ReleaseEncodeGroup();
    return 0;
}

void FreeCodecTables() {
    // A job cannot go on without its tables and tile arrays: it ends here.
    Job().state = CODEC_IDLE;
    FreeTileArrays();
    FreeTableCache();
    ExtFree();
    ReleaseEncodeGroup();
}

} // namespace kivo
