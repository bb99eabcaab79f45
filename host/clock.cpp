/*
 * Turns the local wall clock into a count that restarts at midnight, and subtracts two such
 * counts.
 */
#include "host/clock.h"

#include <ctime>
#include <sys/time.h>

namespace kivo::host {

// Hundredths of a second in a day.
constexpr int32_t kDayHundredths = 24 * 60 * 60 * 100;

int32_t TimeOfDayHundredths() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    std::time_t t = tv.tv_sec;
    struct tm lt;
    localtime_r(&t, &lt);
    return ((lt.tm_hour * 60 + lt.tm_min) * 60 + lt.tm_sec) * 100 + int32_t(tv.tv_usec / 10000);
}

int32_t ElapsedHundredths(int32_t start, int32_t end) {
    // Start 8639990 and end 5 give 5 + 8640000 - 8639990 = 15; whole days in between are lost.
    return end >= start ? end - start : end + kDayHundredths - start;
}

} // namespace kivo::host
