#include "platform/files/SysfsPower.hpp"

#include "platform/files/AtomicFile.hpp"
#include "platform/Log.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The entries of a class folder in name order, so that "the first" means the same every time.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool externalPower(const std::string& type) { return type == "Mains" || type.starts_with("USB"); }

// What a read said, held until it is known whether it is news.
class HeldLog final : public Log {
public:
    void write(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

}  // namespace

SysfsPower::SysfsPower(std::string root, Log& log) : root_(std::move(root)), log_(log) {}

// An attribute's text without its line end; absent when it cannot be read.
std::optional<std::string> SysfsPower::attribute(const std::string& path) const {
    HeldLog held;
    auto text = readRegularFile(path, maxValueBytes, held);
    {
        std::lock_guard guard(saidLock_);
        if (text) said_.erase(path);
        else if (!held.lines.empty() && said_.insert(path).second)
            for (const auto& line : held.lines) log_.write(line);
    }
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    return text;
}

std::optional<std::int64_t> SysfsPower::number(const std::string& path) const {
    auto text = attribute(path);
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> SysfsPower::level(const std::string& path) const {
    const auto value = number(path);
    if (!value || *value < 0 || *value > UINT32_MAX) return std::nullopt;
    return std::uint32_t(*value);
}

std::optional<int> SysfsPower::battery() const {
    const std::string folder = root_ + "/class/power_supply/";
    const auto names = entries(folder);
    for (const auto& name : names)
        if (externalPower(attribute(folder + name + "/type").value_or("")) && number(folder + name + "/online") == 1)
            return std::nullopt;
    for (const auto& name : names) {
        const std::string supply = folder + name + "/";
        // A mouse or keyboard battery ("Device") says nothing about the computer's.
        if (attribute(supply + "type") != "Battery" || attribute(supply + "scope") == "Device") continue;
        if (auto capacity = number(supply + "capacity")) return int(std::clamp<std::int64_t>(*capacity, 0, 100));
        auto now = number(supply + "energy_now");
        auto full = number(supply + "energy_full");
        if (now && full && *full > 0)
            return int(std::clamp<std::int64_t>(std::llround(100.0 * double(*now) / double(*full)), 0, 100));
    }
    return std::nullopt;
}

bool SysfsPower::tooHot() const {
    const std::string folder = root_ + "/class/thermal/";
    for (const auto& name : entries(folder)) {
        if (!name.starts_with("thermal_zone")) continue;
        const std::string zone = folder + name + "/";
        const auto temperature = number(zone + "temp");
        if (!temperature) continue;
        for (int trip = 0;; ++trip) {
            const std::string prefix = zone + "trip_point_" + std::to_string(trip);
            const auto type = attribute(prefix + "_type");
            if (!type) break;
            if (*type != "passive" && *type != "hot" && *type != "critical") continue;
            // A trip the firmware leaves unused reads 0 (or less); it is no limit.
            const auto limit = number(prefix + "_temp");
            if (limit && *limit > 0 && *temperature >= *limit) return true;
        }
    }
    return false;
}

std::vector<PowerSupplies::Backlight> SysfsPower::backlights() const {
    const std::string folder = root_ + "/class/backlight/";
    std::vector<Backlight> found;
    for (const auto& name : entries(folder)) {
        const std::string light = folder + name + "/";
        found.push_back({.name = name, .type = attribute(light + "type").value_or(""),
                         .brightness = level(light + "brightness"), .max = level(light + "max_brightness")});
    }
    return found;
}
