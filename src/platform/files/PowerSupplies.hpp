#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The machine's batteries, temperatures and display backlights, read as they are now.
class PowerSupplies {
public:
    struct Backlight {
        std::string name;                         // its entry under the backlight class
        std::string type;                         // "firmware", "platform" or "raw"
        std::optional<std::uint32_t> brightness;  // absent when it cannot be read
        std::optional<std::uint32_t> max;         // its highest level; absent when it cannot be read
    };

    virtual ~PowerSupplies() = default;
    // The level in percent of the battery the computer runs on; absent on mains power or
    // without a battery.
    virtual std::optional<int> battery() const = 0;
    // Some temperature has reached the point where the system starts to cool down.
    virtual bool tooHot() const = 0;
    // Every backlight there is now, in name order.
    virtual std::vector<Backlight> backlights() const = 0;
    // The built-in display's backlight; absent when there is none.
    std::optional<Backlight> backlight() const;
};
