#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Rules.hpp"

#include <algorithm>

namespace {

// Where a match can begin in an ASCII text (case-folded): at the escaped quote before a name
// holding a label word.
std::vector<int32_t> quotedNameStarts(std::string_view text) {
    std::vector<int32_t> starts;
    Labels::forEachName(text, [&](std::size_t start, std::size_t) {
        if (start >= 2 && text.compare(start - 2, 2, "\\\"") == 0) starts.push_back(static_cast<int32_t>(start - 2));
        return true;
    });
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

// The same in any text: at every escaped quote.
std::vector<int32_t> escapedQuotes(const icu::UnicodeString& text) {
    std::vector<int32_t> starts;
    for (int32_t at = text.indexOf(u"\\\""); at >= 0; at = text.indexOf(u"\\\"", at + 1)) starts.push_back(at);
    return starts;
}

}  // namespace

// A member of JSON written inside a string, its quotes escaped ("{\"password\":\"X\"}" in a
// command or a message): the name, its escaped quotes and the colon stay, the value goes. A
// quote inside the value is escaped once more ("\\\""); past a hundred of them the value ends.
Rule escapedJsonRule() {
    return {.name = "escaped JSON member",
            .pattern = Regex(R"re((?i)(\\")re" + Labels::namePattern() +
                             R"re(\\"(?>[\h]*):(?>[\h]*))(?:\\"(?:(?>[^"\v]*)(?<=\\\\\\)"){0,100}(?>[^"\v]*)(?<=\\)"|[^\s,}\]\\](?>[^\s,}\]\\]*)))re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {Labels::words(), {"\\\""}},
            .caseFolded = true,
            .starts = quotedNameStarts,
            .startsIn16 = escapedQuotes};
}
