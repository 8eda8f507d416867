#include "kit/store/FairLock.hpp"

#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

namespace {

TEST(FairLock, AThreadThatAskedGetsItBeforeTheHolderTakesItBack) {
    FairLock lock;
    std::string order;
    lock.lock();
    lock.lock();  // recursive: the holder asks again without waiting
    std::thread waiter([&] {
        std::lock_guard guard(lock);
        order += "waiter ";
    });
    ASSERT_TRUE(waitUntil([&] { return lock.waiting() == 1; }));
    lock.unlock();
    EXPECT_EQ(lock.waiting(), 1u);  // still held once
    lock.unlock();
    // A step after step, as a long read takes it: the waiter's turn comes between them.
    lock.lock();
    order += "holder";
    lock.unlock();
    waiter.join();
    EXPECT_EQ(order, "waiter holder");
    EXPECT_EQ(lock.waiting(), 0u);
}

}  // namespace
