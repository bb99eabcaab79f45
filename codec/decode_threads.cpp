#include "codec/decode_threads.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace kivo::codec {

namespace {

// Batches per band: the pixel stage starts once the first batch is decoded and the band is
// returned once its last is stored, so a band is cut into several (handing a batch over wakes
// each pixel thread, some microseconds, so they are not made smaller than kMinBatch MCUs).
constexpr int kBatchesPerBand = 6;
constexpr int kMinBatch = 192;
// Most pixel threads: the entropy stage on the job's thread is the slower one once three
// threads share the pixels, so more would only add hand-over work and cache traffic.
constexpr int kMaxPixelThreads = 3;
// Blocks of one chunk of a batch: enough to make taking a chunk (one atomic step on a line
// all threads share) cheap beside storing it, few enough that the band's last batch is shared
// out finely among the threads.
constexpr int kChunkBlocks = 96;

thread_local DecodePipeline *tPipeline = nullptr;
thread_local uint64_t tPipelined = 0; // PipelinedMcus()

// What the pipelines of one thread keep from band to band: the batches (allocating and
// faulting in 0.6 MiB per band would cost more than a band's worth of overlap) and the pixel
// threads. Each pixel thread is a Lane of its own that gets one task for every batch (taking
// chunks of it), so a batch is handed over with one wake-up per thread.
struct PipelineStore {
    host::Block buffers;                         // kBatches DecodeBatch records
    std::optional<Lane> lanes[kMaxCodecThreads]; // the pixel threads
};
thread_local PipelineStore tStore;

// The pixel stage of MCUs [first, end) of a batch.
void BatchPixels(const PixelStage &stage, const DecodeBatch &batch, int first, int end) {
    McuWork work;
    PixelScratch scratch;
    const int blocks =
        stage.blocks[0] + (stage.components == 3 ? stage.blocks[1] + stage.blocks[2] : 0);
    for (int i = first; i < end; ++i) {
        const McuEntry &e = batch.mcus[i];
        work.share = e.share;
        if (!e.share.black) {
            const uint16_t *w = batch.words + e.coef;
            for (int b = 0; b < blocks && b < kMaxBlocks; ++b) {
                int last = 0;
                UnpackPairs(w, work.blocks[b], &last);
                work.last[b] = static_cast<uint8_t>(last);
                w += PairWords(w);
            }
        }
        const int rows = e.share.bottom - e.share.top + 1;
        for (int r = 0; r < rows; ++r)
            work.rows[r] = batch.stripRows[e.strip][r] + e.offset;
        McuPixels(stage, &work, &scratch);
    }
}

// Waits until every task posted for the batch has ended (its MCUs are all stored then).
void WaitBatch(DecodeBatch &batch) {
    for (int v; (v = batch.pending.load(std::memory_order_acquire)) != 0;)
        batch.pending.wait(v, std::memory_order_acquire);
}

// Takes chunks of the batch and stores their MCUs until no chunk is left.
void RunChunks(DecodeBatch &batch) {
    for (;;) {
        const int c = batch.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (c >= batch.chunkCount)
            return;
        const int first = c * batch.chunkMcus;
        BatchPixels(*batch.stage, batch, first, std::min(first + batch.chunkMcus, batch.mcuCount));
    }
}

} // namespace

DecodePipeline *ActivePipeline() {
    return tPipeline;
}

uint64_t PipelinedMcus() {
    return tPipelined;
}

DecodePipeline::DecodePipeline(const CodecJobState &job) : stage_(PixelStageOf(job)) {
    // From two threads on: with one pixel thread the job's thread stores the chunks it has
    // not reached whenever it would wait for a batch, so the two share the pixels. A grey
    // picture stays on the job's thread: its one block an MCU costs less to transform and
    // store than to hand to another core (measured slower with any number of threads).
    const int threads = CodecThreads();
    if (threads < 2 || stage_.components == 1)
        return;
    pixelThreads_ = std::min(threads - 1, kMaxPixelThreads);
    const int mcuBlocks =
        stage_.blocks[0] + (stage_.components == 3 ? stage_.blocks[1] + stage_.blocks[2] : 0);
    chunkMcus_ = std::max(1, kChunkBlocks / std::max(mcuBlocks, 1));
    const Geometry &g = job.geo;
    const uint64_t bandMcus = uint64_t((g.bx1 - g.bx0 + 1) / std::max<uint32_t>(g.MW, 1)) *
                              ((g.by1 - g.by0 + 1) / std::max<uint32_t>(g.MH, 1));
    batchMcus_ = int(std::clamp<uint64_t>(bandMcus / kBatchesPerBand, kMinBatch, kBatchMcus));
    PipelineStore &store = tStore;
    if (!store.buffers) {
        if (!store.buffers.Allocate(sizeof(DecodeBatch) * kBatches))
            return; // no memory for the batches: one thread does it all, as ever
        // The block is zeroed memory; the counters are made atomics in place.
        for (int i = 0; i < kBatches; ++i) {
            DecodeBatch &b = reinterpret_cast<DecodeBatch *>(store.buffers.data())[i];
            new (&b.pending) std::atomic<int>(0);
            new (&b.nextChunk) std::atomic<int>(0);
        }
    }
    for (int i = 0; i < pixelThreads_; ++i)
        if (!store.lanes[i])
            store.lanes[i].emplace();
    batches_ = reinterpret_cast<DecodeBatch *>(store.buffers.data());
    next_ = 0;
    batch_ = &batches_[0];
    batch_->mcuCount = batch_->wordCount = batch_->stripCount = 0;
    active_ = true;
    tPipeline = this;
}

DecodePipeline::~DecodePipeline() {
    if (!active_)
        return;
    // The band's last batch: nothing is left to decode, so this thread takes chunks too, of
    // every batch still in flight, oldest first.
    if (batch_->mcuCount > 0)
        Post(batch_);
    for (int i = 1; i <= kBatches; ++i)
        RunChunks(batches_[(next_ + i) % kBatches]);
    for (int i = 0; i < kBatches; ++i)
        WaitBatch(batches_[i]);
    tPipeline = nullptr;
}

void DecodePipeline::Post(DecodeBatch *batch) {
    tPipelined += uint64_t(batch->mcuCount);
    batch->stage = &stage_;
    batch->chunkMcus = chunkMcus_;
    batch->chunkCount = (batch->mcuCount + chunkMcus_ - 1) / chunkMcus_;
    batch->nextChunk.store(0, std::memory_order_relaxed);
    batch->pending.store(pixelThreads_, std::memory_order_relaxed);
    for (int i = 0; i < pixelThreads_; ++i) {
        // One word of capture: the task fits in the std::function without an allocation.
        tStore.lanes[i]->Post([batch] {
            RunChunks(*batch);
            if (batch->pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
                batch->pending.notify_all();
        });
    }
}

void DecodePipeline::BeginStrip(uint8_t *const *rows, int count) {
    rowCount_ = std::min(count, kMaxMcuHeight);
    std::copy(rows, rows + rowCount_, rows_);
    if (batch_->stripCount == kBatchStrips)
        HandOver();
    else
        std::copy(rows_, rows_ + rowCount_, batch_->stripRows[batch_->stripCount++]);
}

void DecodePipeline::HandOver() {
    Post(batch_);
    next_ = (next_ + 1) % kBatches;
    batch_ = &batches_[next_];
    // The oldest batch: what is left of it is stored here rather than waited for; it is free
    // again once the pixel threads' tasks on it have ended.
    RunChunks(*batch_);
    WaitBatch(*batch_);
    batch_->mcuCount = 0;
    batch_->wordCount = 0;
    batch_->stripCount = 1;
    std::copy(rows_, rows_ + rowCount_, batch_->stripRows[0]);
}

} // namespace kivo::codec
