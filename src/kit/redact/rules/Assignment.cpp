#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Rules.hpp"

#include <unicode/utf16.h>

#include <algorithm>

namespace {

using namespace ByteClasses;

// On the case-folded text: a name holding a label word that is followed by quotes, marks of
// emphasis or code or closing tags, blanks and "=" or ":". Calls `found(start)` with the start of
// each such name until it returns false; whether it was called.
template <class Found>
bool forEachAssignedName(std::string_view text, Found found) {
    bool any = false;
    Labels::forEachName(text, [&](std::size_t start, std::size_t end) {
        for (std::optional<std::size_t> tagEnd = end; tagEnd; tagEnd = Labels::closingTagEnd(text, end)) {
            end = *tagEnd;
            while (end < text.size() && std::string_view("\"'*`").find(text[end]) != std::string_view::npos) ++end;
        }
        while (end < text.size() && isBlankByte(text[end])) ++end;
        if (end >= text.size() || (text[end] != '=' && text[end] != ':')) return true;
        any = true;
        return found(start);
    });
    return any;
}

bool assignmentShape(std::string_view text) {
    return forEachAssignedName(text, [](std::size_t) { return false; });
}

// Where a match can begin in an ASCII text: at the start of an assigned name, or at the quote
// before it. ("\G" decides nothing there: a match ends before a blank or one of ",;&}]", or at
// a line's end.)
std::vector<int32_t> assignmentStarts(std::string_view text) {
    std::vector<int32_t> starts;
    forEachAssignedName(text, [&](std::size_t start) {
        if (start > 0 && (text[start - 1] == '"' || text[start - 1] == '\'')) starts.push_back(static_cast<int32_t>(start - 1));
        starts.push_back(static_cast<int32_t>(start));
        return true;
    });
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

// Where a match can begin in any text, as UTF-16 offsets: at the start of a run of name
// characters, or at a quote before it, when the run is followed by quotes, marks or closing
// tags, blanks and "=" or ":". A character past ASCII may be a name character when case is
// ignored, or a blank, so it counts as either; never inside a surrogate pair. A run is measured
// once, from its first start.
std::vector<int32_t> assignmentStartsIn16(const icu::UnicodeString& text) {
    const int32_t length = text.length();
    const auto at = [&](int32_t i) { return i < length ? text.charAt(i) : char16_t(0); };
    const auto isAsciiName = [](char16_t c) { return c < 0x80 && Labels::isNameByte(static_cast<char>(c)); };
    const auto inRun = [&](char16_t c) { return isAsciiName(c) || c >= 0x80; };
    const auto separatorAfter = [&](int32_t i) {
        for (bool more = true; more;) {
            while (std::u16string_view(u"\"'*`").find(at(i)) != std::u16string_view::npos) ++i;
            more = at(i) == u'<' && at(i + 1) == u'/';
            if (!more) break;
            int32_t end = i + 2;
            while (end < length && at(end) < 0x80 && isAsciiLetter(static_cast<char>(at(end)))) ++end;
            more = at(end) == u'>';
            if (more) i = end + 1;
        }
        while (i < length && (at(i) >= 0x80 || isBlankByte(static_cast<char>(at(i))))) ++i;
        return at(i) == u'=' || at(i) == u':';
    };
    std::vector<int32_t> starts;
    int32_t runEnd = -1;  // of the run last measured, and whether it is followed by a separator
    bool assigned = false;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = text.charAt(i);
        if (i > 0 && U16_IS_TRAIL(c) && U16_IS_LEAD(text.charAt(i - 1))) continue;
        if (i > 0 && isAsciiName(text.charAt(i - 1)) && c != u'"' && c != u'\'') continue;
        const int32_t from = c == u'"' || c == u'\'' ? i + 1 : i;
        if (from >= runEnd) {
            runEnd = from;
            while (runEnd < length && inRun(text.charAt(runEnd))) ++runEnd;
            assigned = runEnd > from && separatorAfter(runEnd);
        }
        if (assigned) starts.push_back(i);
    }
    return starts;
}

// A value: a placeholder alone (what a value became, which the rest of its run does not join),
// quoted, in backticks within its line, in marks of emphasis within its line, a placeholder to
// fill in ("<your key here>"), a call or a subscript ("os.environ["KEY"]"), each with the rest
// of its run ("'x'y" is one word), or a run up to a blank or one of ",;&}]".
// Groups are counted from `group`.
std::string valuePattern(int group) {
    const std::string rest = R"re((?>[^\s,;&}\]]*))re";
    return R"re((?:<(?:REDACTED|SECRET|JWT|CREDS|EMAIL|BASE64|PRIVATE_KEY)>|"(?>[^"]*)")re" + rest + R"re(|'(?>[^']*)')re" + rest + R"re(|`(?>[^`\r\n]*)`)re" + rest +
           R"re(|(\*{1,3})(?>[^*\v]+)\)re" + std::to_string(group) + rest + R"re(|(_{1,3})(?>[^_\v]+)\)re" +
           std::to_string(group + 1) + rest + R"re(|<(?>[^<>\v]*)>)re" + rest + R"re(|\$\{(?>[^{}\v]*)\})re" + rest + R"re(|[A-Za-z_$](?>[\w.$]*)(?:\((?>[^()\v]*)\)|\[(?>[^\[\]\v]*)\]))re" + rest +
           R"re(|(?>[^\s,;&}\]]+)))re";
}

// A name of a count of tokens ("max_tokens", "input_tokens", "token_count") and a plain number:
// a count, no secret.
std::string countPattern() {
    return R"re((?=[A-Za-z0-9_.-]*(?:tokens|token[_-]?count))(?>[A-Za-z0-9_.-]+))re" + Labels::afterNamePattern() +
           R"re((?>[\s]*)(?::=|=>|[=:])(?>[\h]*)["']?[0-9][0-9_,.]*["']?(?![^\s,;&}\]]))re";
}

// A reference to a secret kept elsewhere, which is no secret: an environment variable read in a
// shell, Python, Go, JavaScript, Ruby or Rust.
const Regex& reference() {
    static const Regex pattern(
        R"re(\$\{?[A-Za-z_][A-Za-z0-9_]*(?::?[-=?+][^}\v]*)?\}?|os\.environ(?:\.get)?[\[(][^\v]*[\])]|)re"
        R"re((?:os\.(?:getenv|Getenv|LookupEnv)|System\.getenv|env::var|ENV\.fetch|getenv)\([^\v]*\)|)re"
        R"re(process\.env(?:\.[A-Za-z_][A-Za-z0-9_]*|\[[^\v]*\])|ENV\[[^\v]*\])re");
    return pattern;
}

// The value goes, unless it is a reference to a secret kept elsewhere.
int32_t redactValue(const icu::UnicodeString& text, const Regex::Groups& match, std::vector<Hole>& holes, bool* failed) {
    const int32_t start = match[1].limit;
    if (!reference().matches16(text, start, match[0].limit, failed))
        holes.push_back({start, match[0].limit, Placeholders::redacted});
    return match[0].limit;
}

// A separator between the links of a chain, after a value: a colon directly after it (or after
// its closing quote, with blanks between), or ":", "=", ":=" or "=>" with blanks on both sides
// after a value that ends as a name or a quote does (not "(key: string) => store[key]").
std::string linkPattern() {
    return R"re((?:(?<=:)|(?<=["'`])(?>[\h]*):|:|(?<=[\w.'"`-])(?>[\h]+)(?::=|=>|[=:])(?=[\h])))re";
}

std::string assignmentPattern() {
    const std::string name = Labels::namePattern();
    const std::string nameRun = "(?>" + std::string(Labels::nameClass) + "+)";
    return
        "(?i)("
        // the name, its marks and separator
        R"re((?>["']?)(?:\G|(?<![A-Za-z0-9_.-]))(?!)re" + countPattern() + R"re()(?=)re" + nameRun + Labels::afterNamePattern() + R"re((?>[\s]*)[=:]))re" +
        name + Labels::afterNamePattern() + R"re((?>[\s]*)(?::=|=>|[=:]))re"
        // marks after its colon, followed by a blank, are the label's
        R"re((?>(?:(?<=:)(?=[*_`<]))re" + Labels::afterColonPattern() + R"re((?<=[*_`>])(?=\s))?))re"
        // when it ends its line, the labels of a nested mapping on the lines below
        R"re((?:(?>[\h]*)\R(?>[\s]*))re" + Labels::beforeNamePattern() + nameRun + Labels::afterNamePattern() + "[=:]" +
        Labels::afterColonPattern() + R"re((?=\s)){0,4})re"
        // blanks, and below a separator that ends its line, blank lines and the marks of a quote,
        // but no list's item, fence or comment
        R"re((?>[\h]*)(?:\R(?>[\s]*)(?>(?:>(?>[\h]*))*)(?![-*+](?:[\s]|$)|[0-9]{1,9}[.)](?:[\s]|$)|```|~~~|#(?:[\s]|$)))?)re"
        ")"
        // no table's cell border nor block indicator, no object or array that the line opens,
        // whose members are judged on their own, and no base64 padding ("dGVzdA==")
        R"re((?![|]|>[-+0-9]*(?>[\h]*)(?:\R|$)|[{\[](?>[\h]*)(?:\R|$)|=+(?![^\s,;&}\]])))re"
        // the value and its chain: every link after the label may be the secret
        + valuePattern(2) + "(?>" + linkPattern() + R"re((?>[\h]*))re" + valuePattern(4) + "){0,100}"
        "(?:(?=" + linkPattern() + R"re([\h]*[^\s,;&}\]]).*)?)re";
}

}  // namespace

// A key-like assignment: the name, quotes, separator (":", "=", ":=" or "=>") and blanks stay,
// the value goes. The name is the whole run of name characters holding a label word. The
// lookahead first asks whether the run is followed by "=" or ":" at all, which most words are
// not.
//
// What follows the separator on its line may be a name and its value ("password: db_pass = x",
// "password: "db_pass": x", "key: password => x") or a value and a note ("password: x : rotated
// monthly", "password: hunter13: wrong password"): every link of such a chain may be the secret,
// so all go, up to the first that is not followed by a link. A link is a colon directly after a
// value (or after its closing quote, blanks between), or a separator with blanks on both sides;
// "=" directly after a value does not link, as base64 padding ends a value with it
// ("token=dGVzdA== next"), nor does "==". No chain crosses a line break: a line after the value
// is never a name of it. Each link is atomic, so that the stack keeps one frame per link, and
// past a hundred links the rest of the line goes: a longer chain would run the matcher out of
// stack and cost the whole text.
//
// A label that ends its line takes its value from below it, past blank lines and the marks of a
// quote ("> "), unless that is a list's item, a fence or a comment, which the rules of lists and
// fenced blocks read; a label below it is a nested mapping's or a marked one's ("Token:\n  user:
// bob", "Credentials:\n**Password:** x"), and its value goes.
//
// Markdown and HTML: marks of emphasis or code around a name, before or after its colon, belong
// to the label ("**Password:** x", "<b>password</b>: x"); a value in backticks or in marks of
// emphasis is quoted, within its line ("**password**: **hunter two**"). No value begins with a
// table cell's border or a block indicator ("|", ">-"), which the rules of tables and block
// scalars read.
Rule assignmentRule() {
    return {.name = "assignment",
            .pattern = Regex(assignmentPattern()),
            .replacement = "$1" + std::string(redactedValue),
            .extend = redactValue,
            .needs = {Labels::words(), alternatives("=|:")},
            .caseFolded = true,
            .shape = assignmentShape,
            .starts = assignmentStarts,
            .startsIn16 = assignmentStartsIn16,
            .reach = Reach::blanksAroundSeparator | Reach::quotedValues};
}
