#include "ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(ManualExecutor, RunsPostedJobsInOrderIncludingJobsTheyPost) {
    ManualExecutor executor;
    std::string order;
    executor.post([&] {
        order += "a";
        executor.post([&] { order += "c"; });
    });
    executor.post([&] { order += "b"; });
    EXPECT_EQ(order, "");
    EXPECT_EQ(executor.runAll(), 3u);
    EXPECT_EQ(order, "abc");
}

TEST(ManualExecutor, DelayedJobsRunAtTheirTimeWithTheClockThere) {
    FakeClock clock;
    ManualExecutor executor(&clock);
    std::vector<int64_t> seenAt;
    executor.postAfter(30, [&] { seenAt.push_back(clock.monotonicMs()); });
    executor.postAfter(10, [&] {
        seenAt.push_back(clock.monotonicMs());
        executor.postAfter(5, [&] { seenAt.push_back(clock.monotonicMs()); });
    });
    executor.advance(29.999);
    EXPECT_EQ(seenAt, (std::vector<int64_t>{10'000, 15'000}));
    executor.advance(0.001);
    EXPECT_EQ(seenAt, (std::vector<int64_t>{10'000, 15'000, 30'000}));
    EXPECT_EQ(clock.monotonicMs(), 30'000);
}

TEST(ManualExecutor, AClockMovedByTheTestMakesDelayedJobsDue) {
    FakeClock clock;
    ManualExecutor executor(&clock);
    bool ran = false;
    executor.postAfter(60, [&] { ran = true; });
    executor.runAll();
    EXPECT_FALSE(ran);
    clock.advance(60);
    executor.runAll();
    EXPECT_TRUE(ran);
}

TEST(ManualExecutor, IsCurrentWhileRunningOrWhenTold) {
    ManualExecutor executor;
    bool inside = false;
    executor.post([&] { inside = executor.isCurrent(); });
    EXPECT_FALSE(executor.isCurrent());
    executor.runAll();
    EXPECT_TRUE(inside);
    executor.setCurrent(true);
    EXPECT_TRUE(executor.isCurrent());
}
