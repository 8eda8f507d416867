#include "platform/IconProvider.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/DesktopEntry.hpp"

#include <array>
#include <filesystem>

namespace {

// Icons are small; anything bigger is not read.
constexpr std::uintmax_t maxIconBytes = 8 * 1024 * 1024;
constexpr std::array<int, 9> sizes = {96, 128, 192, 256, 512, 64, 48, 32, 24};

std::optional<std::string> readIcon(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > maxIconBytes) return std::nullopt;
    return readWholeFile(path);
}

}  // namespace

DesktopEntryIcons::DesktopEntryIcons(std::vector<std::string> dataDirs) : dataDirs_(std::move(dataDirs)) {}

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
