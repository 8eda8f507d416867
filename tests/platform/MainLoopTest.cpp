#include "platform/process/MainLoop.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

TEST(MainLoop, RunsJobsFromOtherThreadsOnTheThreadThatRunsIt) {
    MainLoop loop;
    std::vector<std::string> order;
    bool currentInside = false;
    std::thread poster([&] {
        loop.post([&] { order.push_back("first"); });
        loop.post([&] {
            order.push_back("second");
            currentInside = loop.isCurrent();
            loop.stop();
        });
    });
    EXPECT_FALSE(loop.isCurrent());
    loop.run();
    poster.join();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(loop.isCurrent());
}

TEST(MainLoop, DelayedJobsRunAfterReadyOnesInOrderOfTheirTime) {
    MainLoop loop;
    std::vector<std::string> order;
    loop.postAfter(0.3, [&] {
        order.push_back("late");
        loop.stop();
    });
    loop.postAfter(0.05, [&] { order.push_back("early"); });
    loop.post([&] { order.push_back("now"); });
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"now", "early", "late"}));
}

TEST(MainLoop, JobsLeftAtStopRunInTheNextRun) {
    MainLoop loop;
    bool second = false;
    loop.post([&] { loop.stop(); });
    loop.post([&] {
        second = true;
        loop.stop();
    });
    loop.run();
    EXPECT_FALSE(second);
    loop.run();
    EXPECT_TRUE(second);
}

TEST(MainLoop, RunsASignalsJobOnTheLoop) {
    MainLoop loop;
    bool handledOnLoop = false;
    loop.onSignal(SIGUSR1, [&] {
        handledOnLoop = loop.isCurrent();
        loop.stop();
    });
    loop.post([] { std::raise(SIGUSR1); });
    loop.run();
    EXPECT_TRUE(handledOnLoop);
}
