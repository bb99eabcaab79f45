#pragma once
// Counters of the image model's file traffic, kept per thread so that tests can show how many
// transfers an access pattern costs.
#include <cstdint>

namespace kivo {

// File transfers made by this thread's image routines so far: every read or write of a swap
// file and every call of a direct image's source read callback counts one.
uint64_t ImageTransferCount();

// Adds one transfer to this thread's count (called by the storage and row routines).
void CountImageTransfer();

} // namespace kivo
