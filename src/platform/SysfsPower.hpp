#pragma once
#include "platform/PowerSupplies.hpp"

#include <string>

// Power supplies, thermal zones and backlights as the kernel shows them under /sys.
class SysfsPower final : public PowerSupplies {
public:
    // `root` holds "class/power_supply", "class/thermal" and "class/backlight" ("/sys").
    explicit SysfsPower(std::string root);

    std::optional<int> battery() const override;
    bool tooHot() const override;
    std::optional<Backlight> backlight() const override;

private:
    std::string root_;
};
