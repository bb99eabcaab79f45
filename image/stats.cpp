#include "image/stats.h"

namespace kivo {

namespace {
thread_local uint64_t transfers = 0; // file transfers made by this thread's image routines
} // namespace

uint64_t ImageTransferCount() {
    return transfers;
}

void CountImageTransfer() {
    ++transfers;
}

} // namespace kivo
