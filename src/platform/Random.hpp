#pragma once
#include <cstdint>

// Uniform random numbers: the style seed of the LLM recap and the angle of the LLM day words.
class Random {
public:
    virtual ~Random() = default;
    // A uniform integer from 0 to `upper`, both included.
    virtual std::uint64_t uniform(std::uint64_t upper) = 0;
};

// The kernel's random source (getrandom).
class SystemRandom final : public Random {
public:
    std::uint64_t uniform(std::uint64_t upper) override;
};
