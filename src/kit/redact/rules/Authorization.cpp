#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

using namespace ByteClasses;

// On the case-folded text: a scheme, blanks and 12 characters of a credential.
bool schemeShape(std::string_view text) {
    static constexpr std::string_view schemes[] = {"bearer", "basic", "token"};
    const auto inCredential = [](char c) {
        return isAsciiLetter(c) || isDigit(c) || std::string_view("._~+/=-").find(c) != std::string_view::npos;
    };
    for (const std::string_view scheme : schemes)
        for (std::size_t at = text.find(scheme); at != std::string_view::npos; at = text.find(scheme, at + 1)) {
            const std::size_t blanksEnd = runEnd(text, at + scheme.size(), isBlankByte);
            if (blanksEnd > at + scheme.size() && runEnd(text, blanksEnd, inCredential) - blanksEnd >= 12) return true;
        }
    return false;
}

}  // namespace

// An authorization scheme and its credential: the scheme stays as written, its blanks become
// one space.
Rule authorizationRule() {
    return {.name = "authorization",
            .pattern = Regex(R"re((?i)\b(bearer|basic|token)[\s]+[A-Za-z0-9._~+/=-]{12}[A-Za-z0-9._~+/=-]*)re"),
            .replacement = "$1 <SECRET>",
            .needs = {alternatives("bearer|basic|token")},
            .caseFolded = true,
            .shape = schemeShape,
            .reach = Reach::blanksAfterScheme};
}
