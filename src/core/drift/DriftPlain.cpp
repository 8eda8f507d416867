#include "core/drift/DriftPlain.hpp"

#include "kit/redact/Redactor.hpp"
#include "kit/text/Regex.hpp"
#include "kit/text/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace Drift {

namespace {

bool isNumber(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Code points, with each invalid byte read as one that is not a number.
template <class Visit>
void eachCodePoint(std::string_view text, Visit visit) {
    int32_t at = 0;
    const auto length = int32_t(text.size());
    while (at < length) {
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        visit(c);
    }
}

bool holdsNumber(std::string_view text) {
    bool found = false;
    eachCodePoint(text, [&](UChar32 c) { found = found || isNumber(c); });
    return found;
}

std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    eachCodePoint(text, [&](UChar32) { ++count; });
    return count;
}

bool looksLikeIdentifier(std::string_view text) {
    if (!holdsNumber(text)) return false;
    if (text.find('-') != std::string_view::npos) return true;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('_', start), text.size());
        const auto piece = text.substr(start, end - start);
        if (codePoints(piece) >= 6 && holdsNumber(piece)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool plain(std::string_view text, const Redactor& redact) {
    static const Regex shape("^[A-Za-z_][A-Za-z0-9_-]*$");
    static const Regex hexRun("[0-9a-f]{12}");
    return Text::characterCount(text) <= 48 && !looksLikeIdentifier(text) &&
           text.find("__") == std::string_view::npos && shape.matches(text) && !hexRun.contains(text) &&
           redact(text) == text;
}

}  // namespace Drift
