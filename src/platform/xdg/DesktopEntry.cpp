#include "platform/xdg/DesktopEntry.hpp"

#include "platform/files/AtomicFile.hpp"

#include <algorithm>
#include <sstream>

namespace {

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> entryValue(std::istream& file, std::string_view wanted) {
    bool inEntry = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inEntry = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inEntry || equals == std::string::npos) continue;
        if (trimmed(std::string_view(text).substr(0, equals)) != wanted) continue;
        std::string value = trimmed(std::string_view(text).substr(equals + 1));
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

}  // namespace

namespace DesktopEntry {

bool isSafeId(std::string_view id) {
    if (id.empty() || id.front() == '.') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

std::optional<std::string> value(const std::vector<std::string>& dataDirs, std::string_view appId, std::string_view key) {
    if (!isSafeId(appId)) return std::nullopt;
    for (const auto& dir : dataDirs) {
        // A FIFO or device named like an entry is never waited on; an entry is read up to a size
        // none comes near.
        const UniqueFd file = openRegularFile(dir + "/applications/" + std::string(appId) + ".desktop");
        const auto text = file ? readAtMost(file.get(), 1 << 20) : std::nullopt;
        if (!text) continue;
        std::istringstream lines(*text);
        if (auto found = entryValue(lines, key)) return found;
    }
    return std::nullopt;
}

std::optional<std::string> execArgument(std::string_view argument) {
    // Inside the quotes '"', '`', '$' and '\' take a backslash, and the key's string value
    // writes every backslash twice; a lone "%" would start a field code.
    std::string quoted = "\"";
    for (const char c : argument) {
        if ((unsigned char)c < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '"' || c == '`' || c == '$') quoted += R"(\\)";
        if (c == '\\') quoted += R"(\\\)";
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}

}  // namespace DesktopEntry
