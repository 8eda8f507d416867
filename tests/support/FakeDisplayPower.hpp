#pragma once
#include "platform/x11/DisplayPower.hpp"

// A display that sleeps when the test says; nothing: its state cannot be known.
class FakeDisplayPower final : public DisplayPower {
public:
    std::optional<bool> sleeping = false;

    std::optional<bool> asleep() override { return sleeping; }
};
