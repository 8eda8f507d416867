#pragma once
// Rules applied as the redactor applies them, without its looks before each rule: each finds
// its holes in the same text, tried everywhere, and the holes are filled at once.
#include "kit/redact/Holes.hpp"
#include "kit/redact/Rule.hpp"

#include <string>
#include <vector>

inline std::string applied(const std::vector<const Rule*>& rules, const std::string& text, bool* failed) {
    const icu::UnicodeString wide = utf16(text);
    Holes holes;
    for (const Rule* rule : rules) holes.add(wide, rule->holes(wide, nullptr, failed));
    return holes.spliced(utf8(wide));
}
