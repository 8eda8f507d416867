#include "kit/redact/Rule.hpp"

#include "kit/redact/ByteClasses.hpp"

#include <algorithm>

bool Rule::mayMatch(std::string_view text) const {
    for (const auto& oneOf : needs)
        if (std::none_of(oneOf.begin(), oneOf.end(), [&](const std::string& part) { return text.find(part) != text.npos; }))
            return false;
    return fits(text);
}

bool Rule::fits(std::string_view text) const {
    return (base64Run == 0 || ByteClasses::hasRun(text, ByteClasses::isBase64Char, base64Run)) && (!shape || shape(text));
}

std::vector<Hole> Rule::holes(const icu::UnicodeString& text, const std::vector<int32_t>* at, bool* failed) const {
    // The template's groups kept and its placeholder.
    std::size_t kept = 0;
    std::size_t rest = 0;
    while (rest + 1 < replacement.size() && replacement[rest] == '$' && ByteClasses::isDigit(replacement[rest + 1])) {
        kept = std::size_t(replacement[rest + 1] - '0');
        rest += 2;
    }
    const auto placeholder = Placeholders::named(std::string_view(replacement).substr(rest));
    std::vector<int32_t> found;
    if (!at && startsDecide) at = &(found = startsIn16(text));
    std::vector<Hole> holes;
    const bool done = pattern.scan16(text, at, [&](const Regex::Groups& match) {
        if (extend) return extend(text, match, holes, failed);
        const int32_t start = kept == 0 || match[kept].limit < 0 ? match[0].start : match[kept].limit;
        if (placeholder && start < match[0].limit) holes.push_back({start, match[0].limit, *placeholder});
        return match[0].limit;
    });
    if (!done && failed) *failed = true;
    return holes;
}

std::vector<std::string> alternatives(std::string_view texts) {
    std::vector<std::string> found(1);
    for (std::size_t at = 0; at < texts.size(); ++at) {
        if (texts[at] == '\\' && at + 1 < texts.size()) found.back() += texts[++at];
        else if (texts[at] == '|') found.emplace_back();
        else found.back() += texts[at];
    }
    return found;
}
