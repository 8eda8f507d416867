#include "platform/process/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

using namespace std::chrono_literals;

TEST(SerialQueue, RunsJobsOneAtATimeInPostingOrderOnItsOwnThread) {
    SerialQueue queue("test.queue");
    std::vector<int> order;
    std::atomic<bool> alwaysCurrent = true;
    std::atomic<int> running = 0;
    std::promise<void> finished;
    for (int i = 0; i < 500; ++i) {
        queue.post([&, i] {
            if (++running != 1 || !queue.isCurrent()) alwaysCurrent = false;
            order.push_back(i);
            --running;
            if (i == 499) finished.set_value();
        });
    }
    ASSERT_EQ(finished.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(alwaysCurrent);
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, DelayedJobsRunAfterReadyOnesInOrderOfTheirTime) {
    SerialQueue queue("test.queue");
    std::vector<std::string> order;
    std::promise<void> finished;
    queue.postAfter(0.3, [&] {
        order.push_back("late");
        finished.set_value();
    });
    queue.postAfter(0.05, [&] { order.push_back("early"); });
    queue.post([&] { order.push_back("now"); });
    ASSERT_EQ(finished.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "early", "late"}));
}

TEST(SerialQueue, DestructionFinishesPostedJobsAndDropsDelayedOnes) {
    std::atomic<int> ran = 0;
    std::atomic<bool> delayedRan = false;
    std::promise<void> release;
    {
        SerialQueue queue("test.queue");
        queue.post([future = release.get_future().share()] { future.wait(); });
        for (int i = 0; i < 10; ++i) queue.post([&] { ++ran; });
        queue.postAfter(3600, [&] { delayedRan = true; });
        release.set_value();
    }
    EXPECT_EQ(ran, 10);
    EXPECT_FALSE(delayedRan);
}

TEST(SerialQueue, KeepsEachPostersOrderAcrossThreads) {
    SerialQueue queue("test.queue");
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> posters;
    for (int poster = 0; poster < 4; ++poster)
        posters.emplace_back([&, poster] {
            for (int i = 0; i < 200; ++i) queue.post([&, poster, i] { seen[poster].push_back(i); });
        });
    for (auto& thread : posters) thread.join();
    std::promise<void> finished;
    queue.post([&] { finished.set_value(); });
    ASSERT_EQ(finished.get_future().wait_for(30s), std::future_status::ready);
    for (const auto& numbers : seen) {
        ASSERT_EQ(numbers.size(), 200u);
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    }
}

// As the health step and the ingester do: a job that is still running when the other queue has
// stopped posts its answer there, which is dropped; both are freed only after both stopped.
TEST(SerialQueue, QueuesThatPostToEachOtherStopBeforeEitherGoes) {
    auto asking = std::make_unique<SerialQueue>("test.asking");
    auto answering = std::make_unique<SerialQueue>("test.answering");
    std::promise<void> release;
    std::atomic<bool> answerRan = false, afterStopRan = false;
    std::atomic<int> due = 0;
    answering->post([&, future = release.get_future().share()] {
        future.wait();
        asking->post([&] { answerRan = true; });
    });
    for (int i = 0; i < 5; ++i) answering->post([&] { ++due; });
    asking->stop();
    asking->post([&] { afterStopRan = true; });
    release.set_value();
    answering->stop();
    EXPECT_EQ(due, 5);
    EXPECT_FALSE(answerRan);
    EXPECT_FALSE(afterStopRan);
    EXPECT_FALSE(asking->isCurrent());
    asking.reset();
    answering.reset();
}
