#pragma once
// The time of day in hundredths of a second.
#include <cstdint>

namespace kivo::host {

// Hundredths of a second since local midnight (0 .. 8639999).
int32_t TimeOfDayHundredths();

// Hundredths elapsed from start to end, across midnight when end < start.
int32_t ElapsedHundredths(int32_t start, int32_t end);

} // namespace kivo::host
