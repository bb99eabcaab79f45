// The time of day in hundredths of a second.
#include <ctime>

#include "host/clock.h"
#include "support/test_support.h"

namespace {

using namespace kivo::host;

// The clock is read between two calls of time(), so its whole seconds must lie from s0 to s1
// inclusive.
TEST(Clock, TimeOfDayAgreesWithTheLocalClock) {
    std::time_t t0 = std::time(nullptr);
    int32_t now = TimeOfDayHundredths();
    std::time_t t1 = std::time(nullptr);
    EXPECT_GE(now, 0);
    // A day has 24 * 60 * 60 * 100 = 8640000 hundredths, so the last valid value is 8639999.
    EXPECT_LT(now, 8640000);
    auto secondsOfDay = [](std::time_t t) {
        struct tm lt;
        localtime_r(&t, &lt);
        return (lt.tm_hour * 60 + lt.tm_min) * 60 + lt.tm_sec;
    };
    int32_t s0 = secondsOfDay(t0), s1 = secondsOfDay(t1);
    if (s1 < s0)
        GTEST_SKIP() << "midnight passed during the test";
    EXPECT_GE(now / 100, s0);
    EXPECT_LE(now / 100, s1);
}

// An end below the start counts as the next day: from 8639990, 10 hundredths remain to midnight,
// and 5 more make 15.
TEST(Clock, ElapsedHundredthsAcrossMidnight) {
    struct {
        int32_t start, end, elapsed;
    } cases[] = {{100, 350, 250}, {500, 500, 0}, {8639990, 5, 15}, {0, 8639999, 8639999}};
    for (const auto &c : cases)
        EXPECT_EQ(ElapsedHundredths(c.start, c.end), c.elapsed) << c.start << " " << c.end;
}

} // namespace
