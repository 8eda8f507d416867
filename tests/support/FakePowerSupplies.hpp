#pragma once
#include "platform/files/PowerSupplies.hpp"

// Battery, heat and backlights as the test sets them.
class FakePowerSupplies final : public PowerSupplies {
public:
    std::optional<int> level;  // absent: on mains power
    bool hot = false;
    std::vector<Backlight> lights = {Backlight{"intel_backlight", "raw", 120, 400}};

    std::optional<int> battery() const override { return level; }
    bool tooHot() const override { return hot; }
    std::vector<Backlight> backlights() const override { return lights; }
};
