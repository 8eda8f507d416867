#include "platform/xdg/IconProvider.hpp"

#include "platform/files/AtomicFile.hpp"
#include "platform/xdg/DesktopEntry.hpp"

#include <array>

namespace {

// Icons are small; anything bigger is not read.
constexpr std::size_t maxIconBytes = 8 * 1024 * 1024;
constexpr std::array<int, 9> sizes = {96, 128, 192, 256, 512, 64, 48, 32, 24};

}  // namespace

DesktopEntryIcons::DesktopEntryIcons(std::vector<std::string> dataDirs, Log& log)
    : dataDirs_(std::move(dataDirs)), log_(log) {}

std::optional<std::string> DesktopEntryIcons::readIcon(const std::string& path) const {
    return readRegularFile(path, maxIconBytes, log_);
}

std::optional<std::string> DesktopEntryIcons::iconImage(std::string_view appId) const {
    const auto icon = DesktopEntry::value(dataDirs_, appId, "Icon");
    if (!icon) return std::nullopt;
    if (icon->front() == '/') {
        if (!icon->ends_with(".png")) return std::nullopt;
        return readIcon(*icon);
    }
    if (!DesktopEntry::isSafeId(*icon)) return std::nullopt;
    for (int size : sizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        for (const auto& dir : dataDirs_)
            if (auto bytes = readIcon(dir + "/icons/hicolor/" + folder + "/apps/" + *icon + ".png")) return bytes;
    }
    for (const auto& dir : dataDirs_)
        if (auto bytes = readIcon(dir + "/pixmaps/" + *icon + ".png")) return bytes;
    return std::nullopt;
}
