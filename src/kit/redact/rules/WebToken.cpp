#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

using namespace ByteClasses;

// Where a match can begin in an ASCII text: at the start of a run of the token's characters that
// holds "eyJ" after a word boundary (at the run's start or after a "-"), the first of which the
// match commits to. ("\G" decides nothing: a match ends where such a run ends.) Given to the
// engine, which otherwise tries the rule's look-behind at every character of a long run.
std::vector<int32_t> webTokenStarts(std::string_view text) {
    std::vector<int32_t> starts;
    std::size_t runStart = 0;  // of the run holding `seen - 1`
    std::size_t seen = 0;
    for (std::size_t at = text.find("eyJ"); at != std::string_view::npos; at = text.find("eyJ", at + 1)) {
        for (; seen < at; ++seen)
            if (!isDashedWordByte(text[seen])) runStart = seen + 1;
        if (at > runStart && text[at - 1] != '-') continue;
        if (starts.empty() || starts.back() != static_cast<int32_t>(runStart))
            starts.push_back(static_cast<int32_t>(runStart));
    }
    return starts;
}

}  // namespace

// A JSON web token: three base64url segments, the first the form of an opening brace and a
// quote. Group 1 is the part of the run before "eyJ", kept: starting at the run and committing
// to its first "eyJ" keeps "eyJ-eyJ-eyJ…" linear.
Rule webTokenRule() {
    return {.name = "web token",
            .pattern = Regex(
                R"re((?:\G|(?<![A-Za-z0-9_-]))((?>[A-Za-z0-9_-]*?(?=\beyJ)))eyJ(?>[A-Za-z0-9_-]{10}[A-Za-z0-9_-]*)\.(?>[A-Za-z0-9_-]{10}[A-Za-z0-9_-]*)\.[A-Za-z0-9_-]+)re"),
            .replacement = "$1<JWT>",
            .needs = {{"eyJ"}},
            .starts = webTokenStarts};
}
