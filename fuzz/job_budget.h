#pragma once
// A bound on the work of one compression or decompression job in the fuzz targets: the Escape
// poll (which the drivers ask between bands) reports Escape once the running job has produced
// more than a small picture's worth of pixels, so a header claiming millions of pixels from a
// few bytes costs milliseconds, not seconds, and the cancel path runs for every large claim.
#include <cstdint>

#include "compress/job.h"
#include "host/hooks.h"

namespace kivo::fuzz {

// Work one job may do before the poll ends it (-29), counted per output row as its width
// rounded up to whole 16-pixel blocks plus a fixed cost for the row's band handling: every path
// of a picture up to about 256 x 256 runs to its end, and a narrow picture of thousands of rows
// stops as soon as a wide one does.
inline constexpr int64_t kJobWorkBudget = int64_t(1) << 17;
// The fixed cost of one row, in pixels.
inline constexpr int64_t kRowCost = 64;

inline bool JobOverBudget() {
    const CodecJob &job = Job();
    const int64_t blocks = (int64_t(job.outWidth > 0 ? job.outWidth : 0) + 15) / 16 * 16;
    return int64_t(job.rowsDone) * (blocks + kRowCost) > kJobWorkBudget;
}

// Installs the poll (once per process).
inline void BoundJobs() {
    static const bool installed = [] {
        host::SetEscapePoll(JobOverBudget);
        return true;
    }();
    (void)installed;
}

} // namespace kivo::fuzz
