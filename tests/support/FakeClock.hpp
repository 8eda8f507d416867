#pragma once
#include "platform/Clock.hpp"

#include <atomic>

// A clock that moves only when a test says so.
class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t nowMs = 1'735'689'600'000) : wall_(nowMs), mono_(0) {}
    int64_t nowMs() const override { return wall_; }
    int64_t monotonicMs() const override { return mono_; }
    void advanceMs(int64_t ms) { wall_ += ms; mono_ += ms; }
    void advance(double seconds) { advanceMs(int64_t(seconds * 1000)); }
    void setNowMs(int64_t ms) { wall_ = ms; }

private:
    std::atomic<int64_t> wall_;
    std::atomic<int64_t> mono_;
};
