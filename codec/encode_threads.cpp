#include "codec/encode_threads.h"

#include "codec/bands.h"
#include "codec/cpu_features.h"
#include "codec/forward.h"
#include "codec/huffman_encode.h"
#include "codec/workers.h"
#include "host/memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kivo::codec {

namespace {

// Blocks one group holds at most (unless one window is wider): its raw bit buffers, sized for
// the worst case, stay below the 4 MiB of a huge-page block.
constexpr uint32_t kGroupBlocks = 16384;
// Runs per thread in a group, so that uneven runs even out.
constexpr uint32_t kRunsPerThread = 4;
// Most blocks in one run: its quantised blocks (with those of the MCU before it) stay in the
// helper's cache between the transform and the coder, on its stack.
constexpr uint32_t kRunBlocks = 288;
// Fewest blocks in one run (unless the group has fewer): smaller runs cost more in handing
// them to threads than they gain.
constexpr uint32_t kLeastRunBlocks = 32;
// Raw buffer bytes per MCU beyond its blocks' worst case: the byte a restart's alignment may add,
// and one spare.
constexpr uint32_t kMcuSlack = 2;

// One strip of a gathered window: its pixels as EncodeMcuStrip takes them.
struct StripWork {
    const uint8_t *rows[kMaxMcuHeight]; // first pixel of each MCU row (rowCount of them)
    int columns = 0;                    // valid columns from there
    int rowCount = 0;                   // valid rows
    uint32_t firstMcu = 0;              // index of its first MCU in the group
};

// The end of a gathered window.
struct WindowMark {
    uint32_t mcuEnd = 0;         // group index just past the window's last MCU
    bool tileEnd = false;        // the tile's data ends with the window
    int next = WINDOW_SAME_TILE; // NextWindow's result after it
};

// A run of MCUs coded into a raw bit buffer on a helper thread.
struct Run {
    uint32_t firstMcu = 0;      // group index of its first MCU
    uint32_t mcus = 0;          // MCUs in the run
    int64_t tileRef = 0;        // group index at which its tile's restart count started
    bool previousDc = false;    // the predictions are the DC values of the MCU before it
    int startPredictor[4] = {}; // DC predictions before its first MCU (the coder sets them
                                // from the MCU before it when previousDc)
    uint32_t startCounter = 0;  // MCUs left before a restart marker, before its first MCU
    int endPredictor[4] = {};   // DC predictions after its last MCU
    uint32_t endCounter = 0;    // MCUs left before a restart marker, after its last MCU
    uint32_t segments = 0;      // raw segments (restart markers between them)
    int rc = 0;                 // the coder's error (the run is then coded again on the stream)
    int mark = -1;              // window mark at its end that needs handling, -1 none
};

// Allocates block for bytes and returns its start aligned to 64 bytes, or null when refused.
uint8_t *Aligned(host::Block &block, size_t bytes) {
    if (!block.Allocate(bytes + 64))
        return nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(block.data());
    return reinterpret_cast<uint8_t *>((p + 63) & ~uintptr_t(63));
}

} // namespace

class EncodeGroup {
public:
    // Prepares the group for this EncodeBand call of the job (buffers for its layout and window
    // width). False when the buffers cannot be had.
    bool Prepare(CodecJobState &job, WindowEndHandler onWindowEnd, BandRect *rect);
    void Free();

    int AddWindow(CodecJobState &job, const uint8_t *const *rows);
    void AddWindowEnd(int next);
    int Flush(CodecJobState &job);

private:
    void Clear();
    void PlanRuns(const CodecJobState &job);
    void Transform(uint32_t first, uint32_t end, int16_t (*blocks)[64], uint64_t *masks) const;
    void CodeRun(Run &run) const;
    int WriteRuns(CodecJobState &job);

    McuCoding coding_;                       // layout, kernels and tables of the job
    uint32_t interval_ = 0;                  // restart interval, 0 = none
    uint32_t stripsPerTile_ = 0;             // strips of one tile
    uint32_t capacityMcus_ = 0;              // MCUs the buffers hold
    uint32_t rawStride_ = 0;                 // raw buffer bytes per MCU
    host::Block rawBlock_;                   // raw bit buffers
    host::Block segmentBlock_;               // bit lengths of the raw segments
    uint8_t *raw_ = nullptr;                 // aligned start of rawBlock_
    uint64_t *segmentBits_ = nullptr;        // start of segmentBlock_
    WindowEndHandler onWindowEnd_ = nullptr; // the job's window-end handling
    BandRect *rect_ = nullptr;               // the caller's rectangle, for the handler

    uint32_t mcus_ = 0;             // MCUs gathered
    uint32_t stripCountdown_ = 0;   // strips left in the current tile after those gathered
    std::vector<StripWork> strips_; // gathered strips in coding order
    std::vector<WindowMark> marks_; // gathered window ends
    std::vector<Run> runs_;         // coding runs of the gathered MCUs
};

bool EncodeGroup::Prepare(CodecJobState &job, WindowEndHandler onWindowEnd, BandRect *rect) {
    onWindowEnd_ = onWindowEnd;
    rect_ = rect;
    coding_ = MakeMcuCoding(job);
    interval_ = job.params.restartInterval;
    stripsPerTile_ = job.geo.stripsPerTile;
    const uint32_t perMcu = uint32_t(coding_.perMcu);
    const uint32_t windowMcus = job.geo.WW / job.geo.MW;
    const uint32_t want = std::max(kGroupBlocks / perMcu, windowMcus);
    const uint32_t stride = perMcu * kMaxBlockBytes + kMcuSlack;
    if (want == capacityMcus_ && stride == rawStride_ && raw_)
        return true;
    Free();
    raw_ = Aligned(rawBlock_, size_t(want) * stride);
    // A run has at most one more segment than MCUs.
    if (!raw_ || !segmentBlock_.Allocate(size_t(want) * 2 * 8)) {
        Free();
        return false;
    }
    segmentBits_ = reinterpret_cast<uint64_t *>(segmentBlock_.data());
    capacityMcus_ = want;
    rawStride_ = stride;
    return true;
}

void EncodeGroup::Free() {
    rawBlock_.Free();
    segmentBlock_.Free();
    raw_ = nullptr;
    segmentBits_ = nullptr;
    capacityMcus_ = 0;
    rawStride_ = 0;
    Clear();
    strips_.shrink_to_fit();
    marks_.shrink_to_fit();
    runs_.shrink_to_fit();
}

void EncodeGroup::Clear() {
    mcus_ = 0;
    strips_.clear();
    marks_.clear();
    runs_.clear();
}

int EncodeGroup::AddWindow(CodecJobState &job, const uint8_t *const *rows) {
    const Geometry &g = job.geo;
    const uint32_t windowMcus = (g.x1 - g.x0 + 1) / g.MW;
    if (mcus_ != 0 && mcus_ + windowMcus > capacityMcus_)
        if (int rc = Flush(job))
            return rc;
    if (mcus_ == 0)
        stripCountdown_ = job.stripCountdown;
    // The strips as EncodeWindow hands them to EncodeMcuStrip.
    const uint32_t validCols = g.x0 < g.W ? std::min(g.x1, g.W - 1) - g.x0 + 1 : 0;
    const uint32_t validRows = g.y0 < g.H ? std::min(g.y1, g.H - 1) - g.y0 + 1 : 0;
    const uint32_t strips = (g.x1 - g.x0 + 1) / g.S;
    const size_t bpp = size_t(job.layout.bytesPerPixel);
    bool tileEnd = false;
    for (uint32_t s = 0; s < strips; ++s) {
        StripWork w;
        const uint32_t done = s * g.S;
        const uint32_t cols = validCols > done ? std::min(validCols - done, g.S) : 0;
        w.columns = int(cols);
        w.rowCount = cols > 0 ? int(validRows) : 0;
        for (int r = 0; r < w.rowCount; ++r)
            w.rows[r] = rows[g.y0 - g.by0 + uint32_t(r)] + (g.x0 - g.bx0 + done) * bpp;
        w.firstMcu = mcus_;
        mcus_ += g.mcusPerStrip;
        strips_.push_back(w);
        // The tile's last strip ends its data (as EncodeWindow counts them).
        if (--stripCountdown_ == 0)
            tileEnd = true;
    }
    WindowMark mark;
    mark.mcuEnd = mcus_;
    mark.tileEnd = tileEnd;
    marks_.push_back(mark);
    return 0;
}

void EncodeGroup::AddWindowEnd(int next) {
    marks_.back().next = next;
    // A new tile counts its strips from the start (as BeginTile sets them when it is written).
    if (next == WINDOW_NEW_TILE)
        stripCountdown_ = stripsPerTile_;
}

void EncodeGroup::PlanRuns(const CodecJobState &job) {
    const uint32_t threads = uint32_t(CodecThreads());
    const uint32_t perMcu = uint32_t(coding_.perMcu);
    const uint32_t size =
        std::clamp<uint32_t>((mcus_ + threads * kRunsPerThread - 1) / (threads * kRunsPerThread),
                             kLeastRunBlocks / perMcu, kRunBlocks / perMcu);
    runs_.clear();
    // The restart count of the tile under way: the one-thread coder has counter MCUs left.
    int64_t tileRef = interval_ != 0 ? -int64_t(interval_ - job.restartCounter) : 0;
    uint32_t at = 0;
    for (size_t k = 0; k < marks_.size(); ++k) {
        const WindowMark &mark = marks_[k];
        if (!mark.tileEnd && mark.next == WINDOW_SAME_TILE && k + 1 < marks_.size())
            continue;
        // MCUs [at, mark.mcuEnd) belong to one tile: cut them into runs.
        for (uint32_t first = at; first < mark.mcuEnd; first += size) {
            Run run;
            run.firstMcu = first;
            run.mcus = std::min(size, mark.mcuEnd - first);
            run.tileRef = tileRef;
            if (first + run.mcus == mark.mcuEnd)
                run.mark = int(k);
            if (runs_.empty()) {
                // The group continues where the stream stands.
                std::copy(job.dcPredictor, job.dcPredictor + 4, run.startPredictor);
                run.startCounter = job.restartCounter;
            } else {
                // At a tile's start or after a restart marker the predictions are 0; otherwise
                // they are the DC values of the previous MCU's last block of each component.
                const int64_t sinceRestart = interval_ != 0
                                                 ? (int64_t(first) - tileRef) % int64_t(interval_)
                                                 : int64_t(first) - tileRef;
                run.previousDc = sinceRestart != 0;
                run.startCounter =
                    interval_ != 0 ? interval_ - uint32_t(sinceRestart) : job.restartCounter;
            }
            runs_.push_back(run);
        }
        at = mark.mcuEnd;
        if (mark.next == WINDOW_NEW_TILE)
            tileRef = at;
    }
}

void EncodeGroup::Transform(uint32_t first, uint32_t end, int16_t (*blocks)[64],
                            uint64_t *masks) const {
    const McuCoding &m = coding_;
    // The strip holding the first MCU, then strip by strip as the MCUs go on.
    size_t s =
        size_t(std::upper_bound(strips_.begin(), strips_.end(), first,
                                [](uint32_t mcu, const StripWork &w) { return mcu < w.firstMcu; }) -
               strips_.begin()) -
        1;
    while (first < end) {
        const StripWork &w = strips_[s];
        const uint32_t stripEnd = s + 1 < strips_.size() ? strips_[s + 1].firstMcu : mcus_;
        const uint32_t offset = first - w.firstMcu;
        const uint32_t count = std::min(end, stripEnd) - first;
        // The strip's state after offset MCUs, as EncodeMcuStrip leaves it.
        const uint32_t skipped = offset * uint32_t(m.mcuWidth);
        const int columns = uint32_t(w.columns) > skipped ? w.columns - int(skipped) : 0;
        const uint8_t *rows[kMaxMcuHeight];
        for (int r = 0; r < w.rowCount; ++r)
            rows[r] = w.rows[r] + size_t(offset) * size_t(m.mcuRunBytes);
        TransformMcus(m, columns, w.rowCount, rows, int(count), blocks, masks);
        blocks += size_t(count) * size_t(m.perMcu);
        masks += size_t(count) * size_t(m.perMcu);
        first += count;
        ++s;
    }
}

void EncodeGroup::CodeRun(Run &run) const {
    const McuCoding &m = coding_;
#if KV_CODEC_AVX2
    const auto code = m.avx2 ? EncodeBlockRawAvx2 : EncodeBlockRaw;
#else
    const auto code = EncodeBlockRaw;
#endif
    // The run's blocks, after those of the MCU before it when its DC values are the
    // predictions.
    alignas(32) int16_t blocks[kRunBlocks + kMaxBlocks][64];
    uint64_t masks[kRunBlocks + kMaxBlocks];
    const uint32_t from = run.previousDc ? run.firstMcu - 1 : run.firstMcu;
    const uint32_t end = run.firstMcu + run.mcus;
    Transform(from, end, blocks, masks);
    int predictor[4];
    std::copy(run.startPredictor, run.startPredictor + 4, predictor);
    if (run.previousDc)
        for (int j = 0; j < m.perMcu; ++j)
            predictor[m.component[j]] = blocks[j][0];
    std::copy(predictor, predictor + 4, run.startPredictor);
    const size_t base = run.previousDc ? size_t(m.perMcu) : 0;

    RawBits bits;
    bits.p = raw_ + size_t(run.firstMcu) * rawStride_;
    uint8_t *segmentStart = bits.p;
    uint64_t *segments = segmentBits_ + size_t(run.firstMcu) * 2;
    run.segments = 0;
    for (uint32_t q = run.firstMcu; q < end; ++q) {
        const size_t first = base + size_t(q - run.firstMcu) * size_t(m.perMcu);
        for (int j = 0; j < m.perMcu; ++j) {
            const size_t k = first + size_t(j);
            if (int rc =
                    code(bits, blocks[k], masks[k], &predictor[m.component[j]], m.dc[j], m.ac[j])) {
                run.rc = rc;
                return;
            }
        }
        // A restart marker falls due after this MCU: the segment ends, the next starts on a
        // byte of its own (the marker aligns the stream) with predictions of 0.
        if (interval_ != 0 && (int64_t(q) + 1 - run.tileRef) % int64_t(interval_) == 0) {
            segments[run.segments++] = uint64_t(bits.p - segmentStart) * 8 + uint64_t(bits.accBits);
            RawAlign(bits);
            segmentStart = bits.p;
            std::fill(predictor, predictor + 4, 0);
        }
    }
    segments[run.segments++] = uint64_t(bits.p - segmentStart) * 8 + uint64_t(bits.accBits);
    RawAlign(bits);
    std::copy(predictor, predictor + 4, run.endPredictor);
    run.endCounter = interval_ != 0
                         ? interval_ - uint32_t((int64_t(end) - run.tileRef) % int64_t(interval_))
                         : run.startCounter;
}

int EncodeGroup::WriteRuns(CodecJobState &job) {
    for (Run &run : runs_) {
        if (run.rc != 0) {
            // The coder failed in this run: code it again on the stream from the same state,
            // so that the bytes before the failure and the error are the one-thread ones.
            std::copy(run.startPredictor, run.startPredictor + 4, job.dcPredictor);
            job.restartCounter = run.startCounter;
            const size_t blocks = size_t(run.mcus) * size_t(coding_.perMcu);
            std::vector<int16_t> coef(blocks * 64 + 16);
            std::vector<uint64_t> masks(blocks);
            // 32-byte aligned blocks for the vector kernels.
            auto *aligned = reinterpret_cast<int16_t(*)[64]>(
                (reinterpret_cast<uintptr_t>(coef.data()) + 31) & ~uintptr_t(31));
            Transform(run.firstMcu, run.firstMcu + run.mcus, aligned, masks.data());
            if (int rc = CodeMcus(coding_, aligned, masks.data(), int(run.mcus)))
                return rc;
            return run.rc;
        }
        const uint8_t *data = raw_ + size_t(run.firstMcu) * rawStride_;
        const uint64_t *segments = segmentBits_ + size_t(run.firstMcu) * 2;
        for (uint32_t i = 0; i < run.segments; ++i) {
            if (int rc = AppendBits(data, segments[i]))
                return rc;
            data += (segments[i] + 7) / 8;
            if (i + 1 < run.segments) {
                if (int rc = EmitRestart(0xD0 + job.restartNumber))
                    return rc;
                job.restartNumber = (job.restartNumber + 1) & 7;
            }
        }
        std::copy(run.endPredictor, run.endPredictor + 4, job.dcPredictor);
        job.restartCounter = run.endCounter;
        if (run.mark >= 0) {
            const WindowMark &mark = marks_[size_t(run.mark)];
            if (mark.tileEnd)
                if (int rc = EndTileData())
                    return rc;
            if (int rc = onWindowEnd_(job, mark.next, rect_))
                return rc;
        }
    }
    return 0;
}

int EncodeGroup::Flush(CodecJobState &job) {
    if (mcus_ == 0)
        return 0;
    PlanRuns(job);
    ParallelFor(int(runs_.size()), [this](int i) { CodeRun(runs_[size_t(i)]); });
    const int rc = WriteRuns(job);
    // The strips gathered after the last tile start count down from the tile's strips.
    job.stripCountdown = stripCountdown_;
    Clear();
    return rc;
}

namespace {

// The calling thread's group.
thread_local EncodeGroup tGroup;

} // namespace

EncodeGroup *ThreadedEncodeGroup(CodecJobState &job, WindowEndHandler onWindowEnd, BandRect *rect) {
    if (CodecThreads() <= 1)
        return nullptr;
    return tGroup.Prepare(job, onWindowEnd, rect) ? &tGroup : nullptr;
}

int GroupWindow(EncodeGroup *group, CodecJobState &job, const uint8_t *const *rows) {
    return group->AddWindow(job, rows);
}

void GroupWindowEnd(EncodeGroup *group, int next) {
    group->AddWindowEnd(next);
}

int FlushGroup(EncodeGroup *group, CodecJobState &job) {
    return group->Flush(job);
}

void ReleaseEncodeGroup() {
    tGroup.Free();
}

} // namespace kivo::codec
