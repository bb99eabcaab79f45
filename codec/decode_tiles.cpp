#include "codec/decode_tiles.h"

#include "codec/decode_mcu.h"
#include "codec/workers.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace kivo::codec {

namespace {

// Bytes of one helper's input buffer: a tile of a photograph takes a few of its reads.
constexpr uint32_t kPieceBytes = 32 * 1024;

thread_local uint64_t tSideBySide = 0; // TilesDecodedSideBySide()

// The tiles of the job's current band in the tile grid.
struct BandTiles {
    uint32_t across = 0; // tiles across the image
    uint32_t col = 0;    // column of the band's first tile
    uint32_t row = 0;    // row of the band's first tile
    uint32_t cols = 0;   // tiles across the band
    uint32_t rows = 0;   // tiles down the band
};
BandTiles BandTilesOf(const Geometry &g) {
    BandTiles t;
    t.across = g.Wt / g.TWr;
    t.col = g.bx0 / g.TWr;
    t.row = g.by0 / g.THr;
    t.cols = (g.bx1 + 1) / g.TWr - t.col;
    t.rows = (g.by1 + 1) / g.THr - t.row;
    return t;
}

// What a helper's job state takes from the job: everything the tile start and the strip
// decoder read (the tables stay the job's, read-only); the DC predictors, restart count and
// cut flag are the helper's own.
void CopyForTile(const CodecJobState &from, CodecJobState *to) {
    to->params = from.params;
    to->layout = from.layout;
    to->geo = from.geo;
    to->componentCount = from.componentCount;
    to->rowOrderFlag = from.rowOrderFlag;
    to->fullChroma = from.fullChroma;
    to->outputFactor = from.outputFactor;
    for (int c = 0; c < 4; ++c) {
        to->decQuant[c] = from.decQuant[c];
        to->dcLookup[c] = from.dcLookup[c];
        to->acLookup[c] = from.acLookup[c];
    }
    to->truncated = false;
}

} // namespace

int DecodeWindow(CodecJobState &job, BitReader &br, DecodePipeline *pipeline, uint8_t *const *rows,
                 const Window &win, const Window &out) {
    const Geometry &g = job.geo;
    const uint32_t bpp = uint32_t(job.layout.bytesPerPixel);
    const uint32_t strips = (g.x1 - g.x0 + 1) / g.S;
    const uint32_t top = std::max(g.y0, win.top), bottom = std::min(g.y1, win.bottom);
    uint8_t *ptrs[kMaxMcuHeight] = {};
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t sx0 = g.x0 + s * g.S, sx1 = sx0 + g.S - 1;
        const uint32_t left = std::max(sx0, win.left), right = std::min(sx1, win.right);
        BandRect rect{1, 0, 0, 0};
        if (left <= right && top <= bottom) {
            rect = BandRect{uint16_t(left - sx0), uint16_t(top - g.y0), uint16_t(right - sx0),
                            uint16_t(bottom - g.y0)};
            for (uint32_t y = top; y <= bottom; ++y)
                ptrs[y - top] = rows[y - out.top] + size_t(left - out.left) * bpp;
        }
        if (int rc = DecodeMcuStripWith(job, br, pipeline, rect, ptrs))
            return rc;
    }
    return 0;
}

bool TilesSideBySide(const CodecJobState &job) {
    const Geometry &g = job.geo;
    if (CodecThreads() < 2 || job.tileCount < 2 || !job.params.readAtCallback || g.bandShape < 2 ||
        g.TWr == 0 || g.THr == 0)
        return false;
    const BandTiles t = BandTilesOf(g);
    return uint64_t(t.cols) * t.rows >= 2;
}

// A helper's state: a job state, a bit reader and an input of its own.
struct TileBand::Slot {
    CodecJobState job;        // the job's layout and tables, the tile's predictors
    BitReader br;             // the tile's bit reader
    InputState input;         // the tile's input
    uint8_t *piece = nullptr; // its buffer (kPieceBytes)
};

TileBand::TileBand() = default;
TileBand::~TileBand() = default;

bool TileBand::Decode(const CodecJobState &job, uint8_t *const *rows, const Window &win,
                      const Window &out) {
    const Geometry &g = job.geo;
    const BandTiles t = BandTilesOf(g);
    if (t.row * t.across + t.col != job.tileIndex)
        return false;
    const uint32_t count = t.cols * t.rows;
    const int workers =
        int(std::min<uint32_t>(count, uint32_t(std::clamp(CodecThreads(), 1, kMaxCodecThreads))));
    slots_.reset(new (std::nothrow) Slot[size_t(workers)]);
    if (!slots_ || !pieces_.Allocate(size_t(workers) * kPieceBytes))
        return false;
    job_ = &job;
    rows_ = rows;
    win_ = win;
    out_ = out;
    first_ = job.tileIndex;
    across_ = t.across;
    outcomes_.assign(count, Outcome{});
    for (int i = 0; i < workers; ++i) {
        CopyForTile(job, &slots_[i].job);
        slots_[i].piece = pieces_.data() + size_t(i) * kPieceBytes;
    }
    // Each worker takes the next tile in stream order until none is left; a worker the pool
    // cannot start at once is run by the job's thread, so every tile is decoded whatever the
    // pool is doing.
    std::atomic<uint32_t> next{0};
    ParallelFor(workers, [&](int w) {
        for (uint32_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            DecodeTile(slots_[w], k);
    });
    tSideBySide += count;
    return true;
}

void TileBand::DecodeTile(Slot &slot, uint32_t k) {
    Outcome &o = outcomes_[k];
    const CodecParams &p = job_->params;
    const uint32_t index = first_ + k;
    // The input functions of this thread work on the slot's input until the tile is done.
    ScopedInput input(&slot.input, p.readAtCallback, p.readAtContext, slot.piece, kPieceBytes);
    slot.job.truncated = false;
    o.startRc = StartTileDecoderWith(slot.job, slot.br, int64_t(p.tileOffsets[index]),
                                     p.tileByteCounts[index], 0);
    if (o.startRc != 0)
        return;
    o.rc = WalkTile(slot, k);
    o.truncated = slot.job.truncated;
}

int TileBand::WalkTile(Slot &slot, uint32_t k) const {
    const Geometry &g = job_->geo;
    const uint32_t index = first_ + k;
    const uint32_t left = (index % across_) * g.TWr, top = (index / across_) * g.THr;
    Geometry &w = slot.job.geo;
    // Inside a tile of a band of whole tiles the windows are its MCU rows, top to bottom.
    for (uint32_t y = top; y < top + g.THr; y += g.MH) {
        w.x0 = left;
        w.x1 = left + g.TWr - 1;
        w.y0 = y;
        w.y1 = y + g.MH - 1;
        if (int rc = DecodeWindow(slot.job, slot.br, nullptr, rows_, win_, out_))
            return rc;
    }
    return 0;
}

int TileBand::Apply(CodecJobState &job) {
    if (int64_t(job.tileIndex) == applied_)
        return 0;
    applied_ = job.tileIndex;
    const uint32_t k = job.tileIndex - first_;
    const Outcome &o = outcomes_[k];
    if (job.truncated) {
        // One thread decodes nothing after the cut: the MCUs are stored black. The helpers
        // are done, so the first slot's state does it here, with a reader that has no bits.
        Slot &slot = slots_[0];
        slot.job.truncated = true;
        slot.br = BitReader{};
        slot.br.exhausted = slot.br.tileEnd = true;
        return WalkTile(slot, k);
    }
    if (o.startRc != 0 && k == 0)
        return o.startRc; // one thread started it before the band; a helper could not
    if (o.rc != 0)
        return o.rc;
    job.truncated = o.truncated;
    return 0;
}

int TileBand::Started(uint32_t index) const {
    return outcomes_[index - first_].startRc;
}

uint64_t TilesDecodedSideBySide() {
    return tSideBySide;
}

} // namespace kivo::codec
