#pragma once
#include "platform/PowerSupplies.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

class Log;

// Power supplies, thermal zones and backlights as the kernel shows them under /sys.
class SysfsPower final : public PowerSupplies {
public:
    // A value is at most a page; a larger one, or one that is no regular file, is not read.
    static constexpr std::size_t maxValueBytes = 4096;

    // `root` holds "class/power_supply", "class/thermal" and "class/backlight" ("/sys").
    SysfsPower(std::string root, Log& log);

    std::optional<int> battery() const override;
    bool tooHot() const override;
    std::optional<Backlight> backlight() const override;

private:
    std::optional<std::string> attribute(const std::string& path) const;
    std::optional<std::int64_t> number(const std::string& path) const;

    std::string root_;
    Log& log_;
};
