#pragma once
#include "platform/files/PowerSupplies.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

class Log;

// Power supplies, thermal zones and backlights as the kernel shows them under /sys. A value
// that cannot be read is said once, and again only after a read of it worked in between: some
// answer ENODATA for as long as their device is off, and they are read every few seconds.
class SysfsPower final : public PowerSupplies {
public:
    // A value is at most a page; a larger one, or one that is no regular file, is not read.
    static constexpr std::size_t maxValueBytes = 4096;

    // `root` holds "class/power_supply", "class/thermal" and "class/backlight" ("/sys").
    SysfsPower(std::string root, Log& log);

    std::optional<int> battery() const override;
    bool tooHot() const override;
    std::vector<Backlight> backlights() const override;

private:
    std::optional<std::string> attribute(const std::string& path) const;
    std::optional<std::int64_t> number(const std::string& path) const;
    // A backlight's level: a number from 0 to 2^32 - 1.
    std::optional<std::uint32_t> level(const std::string& path) const;

    std::string root_;
    Log& log_;
    mutable std::mutex saidLock_;
    mutable std::set<std::string> said_;  // the values whose failure was said
};
