#pragma once
#include "FakeClock.hpp"
#include "platform/process/Executor.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

// An executor whose jobs run only when the test says so, on the test's thread. Delayed jobs
// wait on a timeline in milliseconds: the given FakeClock's monotonic time (so a test that
// advances the clock itself also makes them due), or a timeline of its own.
class ManualExecutor final : public Executor {
public:
    explicit ManualExecutor(FakeClock* clock = nullptr) : clock_(clock) {}

    void post(Job job) override;
    void postAfter(double seconds, Job job) override;
    // True while this executor runs a job on the calling thread, or always after setCurrent(true).
    bool isCurrent() const override;
    void setCurrent(bool always) { alwaysCurrent_ = always; }

    // Runs every ready or due job, also those that jobs post meanwhile, until none is left.
    // Returns how many ran.
    size_t runAll();
    // Runs the first ready or due job; false when there is none.
    bool runOne();
    // Moves the timeline (and the clock) forward, stopping at each delayed job's time to run
    // it and whatever it posts.
    void advance(double seconds);
    void advanceMs(int64_t ms);

    size_t readyCount() const;
    size_t delayedCount() const;
    int64_t nowMs() const;

private:
    void moveTo(int64_t ms);
    void moveDueToReady();

    FakeClock* clock_;
    std::atomic<int64_t> ownTimeMs_ = 0;
    std::atomic<bool> alwaysCurrent_ = false;
    std::atomic<std::thread::id> runningOn_{};
    mutable std::mutex mutex_;
    std::deque<Job> ready_;
    std::multimap<int64_t, Job> delayed_;
};
