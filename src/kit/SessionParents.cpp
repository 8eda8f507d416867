// Session parents of Summarizer: the main session of a scratch-pad transcript.
#include "kit/Summarizer.hpp"

#include "kit/Regex.hpp"
#include "kit/Text.hpp"

#include <fstream>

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

std::optional<std::string> fileHead(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string head(kHeadBytes, '\0');
    file.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(file.gcount()));
    return head;
}

}  // namespace

std::optional<std::string> Summarizer::scratchParent(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    if (auto parent = parentIn(*path)) return parent;
    auto head = fileHead(*path);
    if (!head) return std::nullopt;
    return parentIn(Text::lossyUtf8(*head));
}
