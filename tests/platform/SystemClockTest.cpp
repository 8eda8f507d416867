#include "platform/Clock.hpp"

#include <gtest/gtest.h>

#include <ctime>

TEST(SystemClock, WallTimeIsEpochMilliseconds) {
    SystemClock clock;
    const int64_t expected = int64_t(std::time(nullptr)) * 1000;
    EXPECT_NEAR(double(clock.nowMs()), double(expected), 2000.0);
}

TEST(SystemClock, MonotonicTimeNeverGoesBack) {
    SystemClock clock;
    int64_t last = clock.monotonicMs();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = clock.monotonicMs();
        ASSERT_GE(now, last);
        last = now;
    }
}
