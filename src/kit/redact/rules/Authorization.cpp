#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

using namespace ByteClasses;

// On the case-folded text: a scheme, blanks and 12 characters of a credential.
bool schemeShape(std::string_view text) {
    const auto inCredential = [](char c) {
        return isAsciiLetter(c) || isDigit(c) || std::string_view("._~+/=-").find(c) != std::string_view::npos;
    };
    for (const std::string& scheme : authorizationSchemes())
        for (std::size_t at = text.find(scheme); at != std::string_view::npos; at = text.find(scheme, at + 1)) {
            const std::size_t blanksEnd = runEnd(text, at + scheme.size(), isBlankByte);
            if (blanksEnd > at + scheme.size() && runEnd(text, blanksEnd, inCredential) - blanksEnd >= 12) return true;
        }
    return false;
}

std::string schemePattern() {
    std::string alternatives;
    for (const std::string& scheme : authorizationSchemes()) alternatives += (alternatives.empty() ? "" : "|") + scheme;
    return R"re((?i)\b()re" + alternatives + R"re()[\s]+[A-Za-z0-9._~+/=-]{12}[A-Za-z0-9._~+/=-]*)re";
}

}  // namespace

const std::vector<std::string>& authorizationSchemes() {
    static const std::vector<std::string> schemes = {"bearer", "basic", "token"};
    return schemes;
}

// An authorization scheme and its credential: the scheme stays as written, its blanks become
// one space.
Rule authorizationRule() {
    return {.name = "authorization",
            .pattern = Regex(schemePattern()),
            .replacement = "$1 <SECRET>",
            .needs = {authorizationSchemes()},
            .caseFolded = true,
            .shape = schemeShape,
            .reach = Reach::blanksAfterScheme};
}
