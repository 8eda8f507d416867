// Whether the Claude desktop app's chat drives the computer, from its own log.
#include "core/capture/Capture.hpp"

#include "kit/Text.hpp"
#include "platform/Clock.hpp"

#include <fstream>

namespace {

constexpr std::int64_t cacheMs = 5000;
constexpr std::streamoff tailBytes = 200'000;

// The last bytes of the file as UTF-8, a character cut at the start replaced; "" when unreadable.
std::string logTail(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "";
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(size > tailBytes ? size - tailBytes : 0, std::ios::beg);
    if (!file) return "";
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return Text::lossyUtf8(bytes);
}

}  // namespace

bool Capture::chatActive(std::string_view log) {
    std::size_t end = log.size();
    while (end > 0) {
        const std::size_t begin = log.rfind('\n', end - 1);
        const std::size_t from = begin == std::string_view::npos ? 0 : begin + 1;
        const std::string_view line = log.substr(from, end - from);
        if (line.find("[remote-tools-device] keep-awake") != std::string_view::npos)
            return line.find("keep-awake held") != std::string_view::npos;
        if (begin == std::string_view::npos) break;
        end = begin;
    }
    return false;
}

bool Capture::chatActive() {
    const Date at = now();
    if (at.ms - chat_.checked.ms < cacheMs) return chat_.active;
    chat_ = Chat{at, chatActive(logTail(claudeLog_))};
    return chat_.active;
}
