#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Lines.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

// Where a match can begin: at the word "name", in any case, after no word character (one past
// ASCII may be, when case is ignored, so it passes).
template <class Text>
std::vector<int32_t> nameWords(const Text& text) {
    std::vector<int32_t> starts;
    const auto lower = [&](int32_t at) { return char16_t(text.charAt(at) | 0x20); };
    for (int32_t at = 0; at + 4 <= text.length(); ++at) {
        if (lower(at) != u'n' || lower(at + 1) != u'a' || lower(at + 2) != u'm' || lower(at + 3) != u'e') continue;
        const char16_t before = at > 0 ? text.charAt(at - 1) : u' ';
        if (before < 0x80 && Labels::isNameByte(char(before)) && before != '.' && before != '-') continue;
        starts.push_back(at);
    }
    return starts;
}

// The value goes; a block scalar's indicator ("|", ">-") stays, and the block below it goes.
int32_t redactValue(const icu::UnicodeString& text, const Regex::Groups& match, std::vector<Hole>& holes, bool*) {
    if (match[3].start < 0) {
        holes.push_back({match[1].limit, match[0].limit, Placeholders::redacted});
        return match[0].limit;
    }
    const auto block = Lines::deeperLines(text, Lines::start(text, match[3].start), Lines::end(text, match[3].limit));
    if (!block) return match[0].limit;
    holes.push_back({block->first, block->second, Placeholders::redacted});
    return block->second;
}

}  // namespace

// A name and its value as separate members, as Kubernetes and compose write an environment
// ("- name: DB_PASSWORD" and "value: X" on the next line, or on one line in JSON): the value of a
// name holding a label word goes; "name", "value" and the name stay. A value that is a block
// scalar ("value: |") is the block below it.
Rule nameThenValueRule() {
    return {.name = "name then value",
            .pattern = Regex(R"re((?i)(\bname["']?(?>[\h]*)[:=](?>[\h]*)(["']?))re" + Labels::namePattern() +
                             R"re(\2(?>[\h]*)(?:,(?>[\h]*)|\R(?>[\h]*)(?:-(?>[\h]+))?)["']?value["']?(?>[\h]*)[:=](?>[\h]*)))re"
                             R"re((?:([|>][-+0-9]{0,2})(?=(?>[\h]*)(?:\R|$))|"(?>[^"\v]*)"|'(?>[^'\v]*)'|[^\s,}\]](?:[^\v,}\]]*[^\s,}\]])?))re"),
            .replacement = "$1" + std::string(redactedValue),
            .extend = redactValue,
            .needs = {Labels::words(), {"name"}, {"value"}},
            .caseFolded = true,
            .starts = [](std::string_view text) { return nameWords(Lines::AsciiText{text}); },
            .startsIn16 = [](const icu::UnicodeString& text) { return nameWords(text); },
            .reach = Reach::indentedLines | Reach::valueLines};
}
