#include "kit/text/Clip.hpp"

#include "kit/text/Text.hpp"

namespace {
constexpr std::string_view ellipsis = "\u2026";
}

std::string clip(std::string_view text, std::size_t n) {
    if (!Text::longerThan(text, n)) return std::string(text);
    return Text::prefix(text, n) + std::string(ellipsis);
}

std::string tail(std::string_view text, std::size_t n) {
    // Valid UTF-8 is trimmed where it lies, so a long text is not copied.
    std::string repaired;
    const std::string_view trimmed = Text::trimmedValid(Text::readable(text, repaired));
    if (!Text::longerThan(trimmed, n)) return std::string(trimmed);
    return std::string(ellipsis) + Text::suffix(trimmed, n);
}
