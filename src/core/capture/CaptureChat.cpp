// Whether the Claude desktop app's chat drives the computer, from its own log.
#include "core/capture/Capture.hpp"

#include "kit/text/Text.hpp"
#include "platform/Clock.hpp"
#include "platform/files/AtomicFile.hpp"

#include <unistd.h>

namespace {

constexpr std::int64_t cacheMs = 5000;
constexpr off_t tailBytes = 200'000;

// The last bytes of the file as UTF-8, a character cut at the start replaced; "" when there is no
// file or it cannot be read, absent when it is something else (a FIFO or a device is never
// waited on nor read from).
std::optional<std::string> logTail(const std::string& path) {
    const OpenedFile opened = openRegular(path);
    if (opened.special) return std::nullopt;
    if (!opened.file) return "";
    const off_t size = off_t(opened.size);
    if (::lseek(opened.file.get(), size > tailBytes ? size - tailBytes : 0, SEEK_SET) < 0) return "";
    return Text::lossyUtf8(readAtMost(opened.file.get(), std::size_t(tailBytes)).value_or(""));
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
    const auto tail = logTail(claudeLog_);
    if (!tail && !chat_.unreadable) log_.write("capture: " + claudeLog_ + " is not a regular file; it is not read");
    chat_ = Chat{at, tail && chatActive(*tail), !tail};
    return chat_.active;
}
