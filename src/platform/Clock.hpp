#pragma once
#include <cstdint>

// Time source for every component: wall time for timestamps, monotonic time for timers.
// Both in milliseconds; tests use FakeClock so boundaries are checked without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01T00:00:00Z.
    virtual int64_t nowMs() const = 0;
    // Milliseconds since an arbitrary fixed point; never goes back.
    virtual int64_t monotonicMs() const = 0;
};

class SystemClock final : public Clock {
public:
    int64_t nowMs() const override;
    int64_t monotonicMs() const override;
};
