// Session parents of Summarizer: the main session of a scratch-pad transcript.
#include "kit/summary/Summarizer.hpp"

#include "kit/text/Regex.hpp"
#include "kit/text/Text.hpp"
#include "platform/files/AtomicFile.hpp"

namespace {

constexpr std::size_t kHeadBytes = 4096;

// A session id before "-scratchpad" or "/scratchpad". Lower-case only: the agents write ids
// that way.
std::optional<std::string> parentIn(std::string_view text) {
    static const Regex pattern("([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})[-/]scratchpad");
    auto match = pattern.firstMatch(text);
    if (!match) return std::nullopt;
    return match->groups.at(1);
}

// A FIFO or device named like a transcript is never waited on or read from.
std::optional<std::string> fileHead(const std::string& path) {
    const UniqueFd file = openRegularFile(path);
    if (!file) return std::nullopt;
    return readAtMost(file.get(), kHeadBytes);
}

}  // namespace

std::optional<std::string> Summarizer::scratchParent(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    if (auto parent = parentIn(*path)) return parent;
    auto head = fileHead(*path);
    if (!head) return std::nullopt;
    return parentIn(Text::lossyUtf8(*head));
}
