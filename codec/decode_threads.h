#pragma once
// Decoding one picture on two or more threads: while the job's thread goes on with the entropy
// stage (which must read the stream in order), the pixel stage of the MCUs it has decoded runs
// on helper threads, batch by batch. The output is the same as on one thread: every MCU is
// transformed and stored by the same kernels, and MCUs write disjoint pixels.
#include "codec/decode_pixels.h"
#include "codec/huffman_decode.h"
#include "codec/workers.h"
#include "host/memory.h"

#include <atomic>
#include <cstdint>

namespace kivo::codec {

// One wanted MCU of a batch: where its coefficients lie and where its pixels go.
struct McuEntry {
    uint32_t coef;   // offset of its blocks' pairs in the batch's coefficient words
    uint16_t strip;  // the batch's strip whose rows it is stored into
    McuShare share;  // what is stored (a black MCU has no coefficients)
    uint32_t offset; // bytes from the strip rows' first pixel to the share's first pixel
};

// Most MCUs, strips and coefficient words of one batch. The words hold the blocks in the
// compact pairs of DecodeBlockPairs (a few words a block in photographs), so a batch stays
// small enough to pass between cores quickly: the kBatches batches take about 0.7 MiB.
inline constexpr int kBatchMcus = 1024;
inline constexpr int kBatchStrips = 256;
inline constexpr int kBatchWords = 64 * 1024;
// Batches in flight: the entropy stage fills one while the pixel threads work on the others,
// and waits only when all the others are still being worked on.
inline constexpr int kBatches = 4;
// Words one MCU may need at most.
inline constexpr int kMcuWords = kMaxBlocks * kMaxPairWords;

// One batch: the entries, the row pointers of the strips they go into, their coefficients.
struct DecodeBatch {
    McuEntry mcus[kBatchMcus];                       // wanted MCUs in stream order
    uint8_t *stripRows[kBatchStrips][kMaxMcuHeight]; // each strip's rows (its share's rows)
    uint16_t words[kBatchWords];                     // coefficient pairs of the MCUs
    int mcuCount;                                    // entries filled
    int stripCount;                                  // strips registered
    int wordCount;                                   // words filled
    std::atomic<int> pending;                        // tasks posted and not yet ended
    const PixelStage *stage;                         // the pixel stage's layout for this batch
    int chunkMcus;                                   // MCUs of one chunk
    int chunkCount;                                  // chunks the batch is cut into
    // The next chunk nobody has taken: the pixel threads and the job's thread take chunks
    // until none is left, so a thread that falls behind is helped by the others. Every thread
    // writes it, so it sits apart from the other fields and from the next batch: a cache line
    // of padding on each side (the batches lie in a block of ordinary alignment).
    char padBefore[64];
    std::atomic<int> nextChunk;
    char padAfter[64];
};

// The pipeline of one band, set up by DecodeBand for the band's duration. While it is active
// the strip decoder hands its wanted MCUs to it instead of converting them itself. Its end
// (destructor) hands over the last batch and waits until every MCU of the band is stored, so
// the caller's rows are complete when DecodeBand returns.
class DecodePipeline {
public:
    // Active when the job's thread may use two threads or more (CodecThreads()) and the
    // batch buffers can be had; otherwise everything stays on the job's thread.
    explicit DecodePipeline(const CodecJobState &job);
    ~DecodePipeline();
    DecodePipeline(const DecodePipeline &) = delete;
    DecodePipeline &operator=(const DecodePipeline &) = delete;

    // Registers the rows of the strip whose wanted MCUs come next (count rows).
    void BeginStrip(uint8_t *const *rows, int count);
    // Room for the coefficient words of the next MCU (kMcuWords).
    uint16_t *Words() { return batch_->words + batch_->wordCount; }
    // Takes the next MCU into the batch: its words (used of those from Words(); 0 for a black
    // one), its share and the offset of its first pixel in the strip's rows. A full batch goes
    // on. Inline, and the entry written field by field: it runs once an MCU, and a copy of an
    // entry just assembled on the stack would wait for its pieces to be stored first.
    void Commit(const McuShare &share, uint32_t offset, int used) {
        McuEntry &e = batch_->mcus[batch_->mcuCount++];
        e.coef = uint32_t(batch_->wordCount);
        e.strip = uint16_t(batch_->stripCount - 1);
        e.share = share;
        e.offset = offset;
        batch_->wordCount += used;
        if (Full())
            HandOver();
    }

private:
    // Passes the current batch to the pixel stage and starts filling the oldest one once it
    // is done with (this thread stores what is left of it meanwhile), with the current strip's
    // rows registered again.
    void HandOver();
    // Cuts the batch into chunks and posts a task that takes chunks to every pixel thread.
    void Post(DecodeBatch *batch);
    // True when the batch being filled is to go on.
    bool Full() const {
        return batch_->mcuCount >= batchMcus_ || batch_->wordCount > kBatchWords - kMcuWords;
    }

    PixelStage stage_;                  // what the pixel stage needs of the job
    DecodeBatch *batches_ = nullptr;    // kBatches batches (kept by the thread between bands)
    int next_ = 0;                      // index of the batch being filled
    DecodeBatch *batch_ = nullptr;      // the batch being filled
    int rowCount_ = 0;                  // rows of the current strip
    uint8_t *rows_[kMaxMcuHeight] = {}; // the current strip's rows
    int pixelThreads_ = 1;              // threads of the pixel stage
    int batchMcus_ = kBatchMcus;        // MCUs of a batch for this band
    int chunkMcus_ = 1;                 // MCUs of a chunk for this band
    bool active_ = false;               // the pixel threads are in use for this band
};

// The pipeline of the band being decoded on this thread, or null.
DecodePipeline *ActivePipeline();

// MCUs the pipelines of this thread have handed to the pixel threads so far (so that a test
// can tell that the threads were used).
uint64_t PipelinedMcus();

} // namespace kivo::codec
