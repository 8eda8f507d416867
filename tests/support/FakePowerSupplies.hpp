#pragma once
#include "platform/files/PowerSupplies.hpp"

// Battery, heat and backlight as the test sets them.
class FakePowerSupplies final : public PowerSupplies {
public:
    std::optional<int> level;  // absent: on mains power
    bool hot = false;
    std::optional<Backlight> light = Backlight{"intel_backlight", 120};

    std::optional<int> battery() const override { return level; }
    bool tooHot() const override { return hot; }
    std::optional<Backlight> backlight() const override { return light; }
};
