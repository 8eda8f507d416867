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

icu::UnicodeString Rule::apply(const icu::UnicodeString& text, const std::vector<int32_t>* at, bool* failed) const {
    const icu::UnicodeString wide = utf16(replacement);
    std::vector<int32_t> found;
    if (!at && startsDecide) at = &(found = startsIn16(text));
    return pattern.rewrite16(text, at, [&](const Regex::Groups& match, icu::UnicodeString& out) {
        if (extend) return extend(text, match, out, failed);
        Regex::expand(wide, text, match, out);
        return match[0].limit;
    }, failed);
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
