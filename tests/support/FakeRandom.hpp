#pragma once
#include "platform/Random.hpp"

#include <deque>

// Hands out the scripted values in order (each capped at the asked upper bound); then 0.
class FakeRandom final : public Random {
public:
    explicit FakeRandom(std::deque<std::uint64_t> values = {}) : values_(std::move(values)) {}
    std::uint64_t uniform(std::uint64_t upper) override {
        if (values_.empty()) return 0;
        const std::uint64_t value = values_.front();
        values_.pop_front();
        return value > upper ? upper : value;
    }

private:
    std::deque<std::uint64_t> values_;
};
