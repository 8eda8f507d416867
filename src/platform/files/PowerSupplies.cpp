#include "platform/files/PowerSupplies.hpp"

// The firmware's own interface first: it drives the panel as the vendor meant.
std::optional<PowerSupplies::Backlight> PowerSupplies::backlight() const {
    const auto lights = backlights();
    for (const char* kind : {"firmware", "platform", "raw"})
        for (const auto& light : lights)
            if (light.type == kind) return light;
    return std::nullopt;
}
