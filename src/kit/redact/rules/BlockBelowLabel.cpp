#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Lines.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

// Whether the line holds ":", blanks and "|" or ">" (more lines than there are).
template <class Text>
bool mayBeIndicatorLine(const Text& text, int32_t start, int32_t end) {
    for (int32_t colon = Lines::find(text, u':', start, end); colon >= 0; colon = Lines::find(text, u':', colon + 1, end)) {
        const int32_t after = Lines::indentEnd(text, colon + 1, end);
        if (after > colon + 1 && after < end && (text.charAt(after) == '|' || text.charAt(after) == '>')) return true;
    }
    return false;
}

// The block's lines, those below the label that are blank or indented deeper than it, from the
// first to the last that is not blank, become one placeholder after the first one's indent.
int32_t redactBlock(const icu::UnicodeString& text, const Regex::Groups& match, std::vector<Hole>& holes, bool*) {
    const auto block = Lines::deeperLines(text, match[0].start, match[0].limit);
    if (!block) return match[0].limit;
    holes.push_back({block->first, block->second, Placeholders::redacted});
    return block->second;
}

std::string headPattern() {
    return R"re((?i)(?:\A|(?<=\v))(?>[\h]*)(?:[-*+](?>[\h]+))?(?>["']?))re" + Labels::namePattern() +
           R"re((?>["']?)(?>[\h]*):(?>[\h]+)[|>](?>[-+0-9]{0,2})(?:(?>[\h]+)#[^\v]*)?(?>[\h]*)(?=\R|$))re";
}

}  // namespace

// A YAML block scalar of a label ("password: |", "client_secret: >-"): its lines, indented
// deeper than the label's, go; the label and its indicator stay.
Rule blockBelowLabelRule() {
    return {.name = "block below a label",
            .pattern = Regex(headPattern()),
            .extend = redactBlock,
            .needs = {Labels::words(), alternatives("\\||>")},
            .caseFolded = true,
            .starts = [](std::string_view text) { return Lines::startsOf(Lines::AsciiText{text}, mayBeIndicatorLine<Lines::AsciiText>); },
            .startsIn16 = [](const icu::UnicodeString& text) { return Lines::startsOf(text, mayBeIndicatorLine<icu::UnicodeString>); },
            .reach = Reach::indentedLines};
}
