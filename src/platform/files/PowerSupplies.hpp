#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The machine's batteries, temperatures and built-in display backlight, read as they are now.
class PowerSupplies {
public:
    struct Backlight {
        std::string name;                      // its entry under the backlight class
        std::optional<std::uint32_t> brightness;  // absent when it cannot be read
    };

    virtual ~PowerSupplies() = default;
    // The level in percent of the battery the computer runs on; absent on mains power or
    // without a battery.
    virtual std::optional<int> battery() const = 0;
    // Some temperature has reached the point where the system starts to cool down.
    virtual bool tooHot() const = 0;
    // The built-in display's backlight; absent when there is none.
    virtual std::optional<Backlight> backlight() const = 0;
};
