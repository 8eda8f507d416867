#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Lines.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

// Where a match can begin: at the word `word` ("name" or "value"), in any case, after no word
// character (one past ASCII may be, when case is ignored, so it passes).
template <class Text>
std::vector<int32_t> words(const Text& text, std::u16string_view word) {
    std::vector<int32_t> starts;
    const auto lower = [&](int32_t at) { return char16_t(text.charAt(at) | 0x20); };
    const auto length = int32_t(word.size());
    for (int32_t at = 0; at + length <= text.length(); ++at) {
        bool same = true;
        for (int32_t i = 0; i < length && same; ++i) same = lower(at + i) == word[std::size_t(i)];
        if (!same) continue;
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

// What stands between a name and its value: a comma, or line breaks with blank lines and "#"
// comments between; no list's bullet, which begins the next pair.
const std::string between = R"re((?>[\h]*)(?:,(?>[\h]*)(?:\R(?>[\s]*))?|(?:(?>[\h]*)(?:#[^\v]*)?\R(?>[\s]*)){1,10}))re";

const std::string value = R"re("(?>[^"\v]*)"|'(?>[^'\v]*)'|[^\s,}\]](?:[^\v,}\]]*[^\s,}\]])?)re";

}  // namespace

// A name and its value as separate members, as Kubernetes and compose write an environment
// ("- name: DB_PASSWORD" and "value: X" on the next line, with blank lines or comments between, or
// in JSON on one line or as pretty-printed JSON prints it): the value of a
// name holding a label word goes; "name", "value" and the name stay. A value that is a block
// scalar ("value: |") is the block below it.
Rule nameThenValueRule() {
    return {.name = "name then value",
            .pattern = Regex(R"re((?i)(\bname["']?(?>[\h]*)[:=](?>[\h]*)(["']?))re" + Labels::namePattern() +
                             "\\2" + between + R"re(["']?value["']?(?>[\h]*)[:=](?>[\h]*)))re"
                             R"re((?:([|>][-+0-9]{0,2})(?=(?>[\h]*)(?:\R|$))|)re" + value + ")"),
            .replacement = "$1" + std::string(redactedValue),
            .extend = redactValue,
            .needs = {Labels::words(), {"name"}, {"value"}},
            .caseFolded = true,
            .starts = [](std::string_view text) { return words(Lines::AsciiText{text}, u"name"); },
            .startsIn16 = [](const icu::UnicodeString& text) { return words(text, u"name"); },
            .reach = Reach::indentedLines | Reach::listLines | Reach::memberLines};
}

// The same with the value first ("- value: X" and then "name: DB_PASSWORD").
Rule valueThenNameRule() {
    return {.name = "value then name",
            .pattern = Regex(R"re((?i)(\bvalue["']?(?>[\h]*)[:=](?>[\h]*))(?:)re" + value + ")(?=" + between +
                             R"re(["']?name["']?(?>[\h]*)[:=](?>[\h]*)(["']?))re" + Labels::namePattern() + R"re(\2(?![A-Za-z0-9_.-])))re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {Labels::words(), {"name"}, {"value"}},
            .caseFolded = true,
            .starts = [](std::string_view text) { return words(Lines::AsciiText{text}, u"value"); },
            .startsIn16 = [](const icu::UnicodeString& text) { return words(text, u"value"); },
            .reach = Reach::indentedLines | Reach::listLines | Reach::memberLines};
}
