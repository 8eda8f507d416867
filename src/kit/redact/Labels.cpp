#include "kit/redact/Labels.hpp"

#include "kit/redact/ByteClasses.hpp"

const std::vector<std::string>& Labels::words() {
    static const std::vector<std::string> all = {"key",        "token",         "secret", "password", "passwd", "pwd",
                                                 "credential", "authorization", "cookie"};
    return all;
}

std::string Labels::wordPattern() {
    std::string pattern;
    for (const std::string& word : words()) pattern += (pattern.empty() ? "" : "|") + word;
    return pattern;
}

bool Labels::isNameByte(char c) { return ByteClasses::isWordByte(c) || c == '.' || c == '-'; }

std::string Labels::namePattern() {
    return "(?>" + std::string(nameClass) + "*(?:" + wordPattern() + "))(?>" + std::string(nameClass) + "*)";
}

namespace {

constexpr std::string_view closingTags[] = {"b", "strong", "em", "i", "code"};

}  // namespace

std::string Labels::closingTagPattern() {
    std::string names;
    for (const std::string_view tag : closingTags) names += (names.empty() ? "" : "|") + std::string(tag);
    return "</(?:" + names + ")>";
}

std::optional<std::size_t> Labels::closingTagEnd(std::string_view text, std::size_t at) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; };
    if (text.size() - at < 3 || text[at] != '<' || text[at + 1] != '/') return std::nullopt;
    for (const std::string_view tag : closingTags) {
        const std::size_t end = at + 2 + tag.size();
        if (end >= text.size() || text[end] != '>') continue;
        bool same = true;
        for (std::size_t i = 0; i < tag.size() && same; ++i) same = lower(text[at + 2 + i]) == tag[i];
        if (same) return end + 1;
    }
    return std::nullopt;
}
