#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// A recursive lock handed over in the order it was asked for. A plain mutex lets the thread
// that lets go take it straight back, so a reader asking between two steps of a long write could
// wait for all of them; here it waits for the step under way at most.
class FairLock {
public:
    void lock() {
        const auto me = std::this_thread::get_id();
        std::unique_lock guard(mutex_);
        if (owner_ == me) {
            ++depth_;
            return;
        }
        const std::uint64_t ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
        owner_ = me;
        depth_ = 1;
    }
    void unlock() {
        std::lock_guard guard(mutex_);
        if (--depth_ > 0) return;
        owner_ = {};
        ++serving_;
        turn_.notify_all();
    }
    // How many threads wait for their turn.
    std::size_t waiting() const {
        std::lock_guard guard(mutex_);
        return std::size_t(next_ - serving_) - (owner_ == std::thread::id{} ? 0 : 1);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::thread::id owner_;
    std::size_t depth_ = 0;
    std::uint64_t next_ = 0;     // the ticket the next thread to ask takes
    std::uint64_t serving_ = 0;  // the ticket whose thread holds the lock or may take it now
};
