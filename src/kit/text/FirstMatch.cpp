#include "kit/text/FirstMatch.hpp"

#include "kit/text/Regex.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace {

// Compiled patterns by their text; a pattern that does not compile is kept too, as invalid.
std::shared_ptr<const Regex> compiled(std::string_view pattern) {
    constexpr std::size_t maxKept = 64;
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const Regex>, std::less<>> kept;
    {
        std::lock_guard guard(lock);
        if (const auto found = kept.find(pattern); found != kept.end()) return found->second;
    }
    auto regex = std::make_shared<const Regex>(pattern);
    std::lock_guard guard(lock);
    if (kept.size() < maxKept) kept.emplace(pattern, regex);
    return regex;
}

}  // namespace

std::optional<std::string> firstMatch(std::string_view text, std::string_view pattern, int group) {
    const auto match = compiled(pattern)->firstMatch(text);
    if (!match || group < 0 || static_cast<std::size_t>(group) >= match->groups.size()) return std::nullopt;
    return match->groups[static_cast<std::size_t>(group)];
}
