#include "platform/process/Lifeline.hpp"

#include "WaitUntil.hpp"
#include "platform/process/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;

TEST(Lifeline, AGuardedJobRunsOnlyWhileItsOwnerLives) {
    int ran = 0;
    auto owner = std::make_unique<Lifeline>();
    const auto job = owner->guard([&] { ++ran; });
    job();
    EXPECT_EQ(ran, 1);
    owner.reset();
    job();
    EXPECT_EQ(ran, 1) << "a job ran after its owner was gone";
}

// The owner goes on one thread while a job that touches it runs on another, as the daemon may
// while its question for the permissions waits on capture's thread: it goes only once the job
// returned.
TEST(Lifeline, TheOwnerGoesOnlyOnceAJobRunningOnAnotherThreadReturned) {
    auto owner = std::make_unique<Lifeline>();
    std::promise<void> open;
    std::atomic<bool> inside = false, returned = false, going = false;
    SerialQueue other("test.lifeline");
    other.post(owner->guard([&, gate = open.get_future().share()] {
        inside = true;
        gate.wait();
        returned = true;
    }));
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }));
    bool returnedBeforeGone = false;
    std::thread ending([&] {
        going = true;
        owner.reset();
        returnedBeforeGone = returned;
    });
    EXPECT_TRUE(waitUntil([&] { return going.load(); }));
    open.set_value();
    ending.join();
    EXPECT_TRUE(returnedBeforeGone) << "the owner went while a job still touched it";
}

// A job that hangs on one thread (a bus that does not answer) holds up no guarded job on
// another, such as the main loop's.
TEST(Lifeline, GuardedJobsOnDifferentThreadsDoNotWaitForEachOther) {
    Lifeline owner;
    std::promise<void> open, ran;
    std::atomic<bool> inside = false;
    SerialQueue hung("test.hung"), other("test.other");
    hung.post(owner.guard([&, gate = open.get_future().share()] {
        inside = true;
        gate.wait();
    }));
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }));
    other.post(owner.guard([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(20s), std::future_status::ready);
    open.set_value();
}
