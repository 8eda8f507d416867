#include "platform/Applications.hpp"

#include <algorithm>
#include <fstream>

namespace {

// An application id names a file; only the characters of desktop file ids may reach the
// file system, so an id from a log can never point outside the applications folders.
bool isSafeAppId(std::string_view appId) {
    if (appId.empty() || appId.front() == '.') return false;
    return std::all_of(appId.begin(), appId.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_';
    });
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The unlocalised "Name" key of the "[Desktop Entry]" group.
std::optional<std::string> entryName(std::istream& file) {
    bool inEntry = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inEntry = text == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || text.rfind("Name", 0) != 0) continue;
        const std::string key = trimmed(std::string_view(text).substr(0, text.find('=')));
        if (key != "Name" || text.find('=') == std::string::npos) continue;
        std::string name = trimmed(std::string_view(text).substr(text.find('=') + 1));
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

}  // namespace

DesktopEntryApplications::DesktopEntryApplications(std::vector<std::string> dataDirs)
    : dataDirs_(std::move(dataDirs)) {}

std::optional<std::string> DesktopEntryApplications::displayName(std::string_view appId) const {
    if (!isSafeAppId(appId)) return std::nullopt;
    for (const auto& dir : dataDirs_) {
        std::ifstream file(dir + "/applications/" + std::string(appId) + ".desktop");
        if (!file) continue;
        if (auto name = entryName(file)) return name;
    }
    return std::nullopt;
}
