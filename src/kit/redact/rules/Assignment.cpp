#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/Labels.hpp"
#include "kit/redact/LineCuts.hpp"
#include "kit/redact/rules/Rules.hpp"

#include <unicode/utf16.h>

#include <algorithm>

namespace {

using namespace ByteClasses;

// On the case-folded text: a name holding a label word that is followed by quotes, marks of
// emphasis or code or closing tags, blanks and "=", ":" or "|" (a table's cell). Calls
// `found(start)` with the start of each such name until it returns false; whether it was called.
template <class Found>
bool forEachAssignedName(std::string_view text, Found found) {
    bool any = false;
    bool more = true;
    Labels::forEachName(text, [&](std::size_t start, std::size_t end) {
        for (std::optional<std::size_t> tagEnd = end; tagEnd; tagEnd = Labels::closingTagEnd(text, end)) {
            end = *tagEnd;
            while (end < text.size() && std::string_view("\"'*`").find(text[end]) != std::string_view::npos) ++end;
        }
        while (end < text.size() && isBlankByte(text[end])) ++end;
        if (end >= text.size() || (text[end] != '=' && text[end] != ':' && text[end] != '|')) return true;
        any = true;
        return more = found(start);
    });
    return any;
}

bool assignmentShape(std::string_view text) {
    return forEachAssignedName(text, [](std::size_t) { return false; });
}

// Where a table row whose first cell holds the name starting at `name` begins: its line's
// start, before the blanks and "|" in front of the name's marks; nothing for any other name.
std::optional<std::size_t> tableRowStart(std::string_view text, std::size_t name) {
    const auto isHorizontal = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = name;
    while (at > 0 && std::string_view("*_`").find(text[at - 1]) != std::string_view::npos) --at;
    while (at > 0 && isHorizontal(text[at - 1])) --at;
    if (at == 0 || text[at - 1] != '|') return std::nullopt;
    --at;
    while (at > 0 && isHorizontal(text[at - 1])) --at;
    if (at > 0 && std::string_view("\n\v\f\r").find(text[at - 1]) == std::string_view::npos) return std::nullopt;
    return at;
}

// Where a match can begin in an ASCII text: at the start of an assigned name, at the quote
// before it, or at the start of a table row whose first cell it is. ("\G" decides nothing there:
// a match ends before a blank or one of ",;&}]|", after a quote, at the end, or after the line
// break before a list's next item, which is tried as well.)
std::vector<int32_t> assignmentStarts(std::string_view text) {
    std::vector<int32_t> starts;
    forEachAssignedName(text, [&](std::size_t start) {
        if (start > 0 && (text[start - 1] == '"' || text[start - 1] == '\'')) starts.push_back(static_cast<int32_t>(start - 1));
        starts.push_back(static_cast<int32_t>(start));
        if (const auto row = tableRowStart(text, start)) starts.push_back(static_cast<int32_t>(*row));
        return true;
    });
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

// Where a match can begin in any text, as UTF-16 offsets: at each line's start, and at the start
// of a run of name characters, or at a quote before it, when the run is followed by quotes,
// marks or closing tags, blanks and "=" or ":". A character past ASCII may be a name character
// when case is ignored, or a blank, so it counts as either; never inside a surrogate pair. A run
// is measured once, from its first start.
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
        if (assigned || i == 0 || LineCuts::endsLine(text.charAt(i - 1))) starts.push_back(i);
    }
    return starts;
}

std::string assignmentPattern() {
    const std::string name = Labels::namePattern();
    const std::string tag = Labels::closingTagPattern();
    return
        "(?i)("
        // a table row's first cell
        R"re((?:(?:\A|(?<=\v))(?>[\h]*)\|(?>[\h]*)(?>[*_`]*))re" + name + R"re((?>[*_`]*):?(?>[*_`]*)(?>[\h]*)\|(?>[\h]*)(?=[^|\s]))re"
        R"re((?!(?>.*)\R(?>[\h]*)\|?(?>[\h]*):?(?>-(?:-{4096})*-*):?(?>[\h]*)\|(?>[\h]*):?-)())re"
        // or a name, its marks and separator
        R"re(|(?>["']?)(?:\G|(?<![A-Za-z0-9_.-]))(?=(?>[A-Za-z0-9_.-]+)(?>["'*`]*)(?>(?:)re" + tag + R"re((?>["'*`]*)){0,3})(?>[\s]*)[=:]))re" +
        name + R"re((?>["'*`]*)(?>(?:)re" + tag + R"re((?>["'*`]*)){0,3})(?>[\s]*)[=:])re"
        R"re((?:(?<=:)(?=[*_`<])(?>[*_`]*)(?>(?:)re" + tag + R"re((?>[*_`]*)){0,3})(?<=[*_`>])(?=\s))?)re"
        // the names after it
        R"re((?:(?>[\s]*)(?:"(?>[A-Za-z0-9_.-]+)"(?>[ \t]*)[=:](?=[ \t]*["'])|'(?>[A-Za-z0-9_.-]+)'(?>[ \t]*)[=:](?=[ \t]*["'])|(?>[A-Za-z0-9_.-]+)(?>[\s]+)[=:]))re"
        R"re(|(?>[\h]*)\R(?>[\s]*)(?>[A-Za-z0-9_.-]+)[=:](?=\s)){0,4})re"
        // then a list's first item, or blanks
        R"re((?:(?>[\h]*)\R(?>[\s]*\R)?(?=[\h]*[-*+]\h)|(?>[\s]*)()))re"
        // or the next item of a list
        R"re(|\G(?<=\v)))re"
        // an item's bullet, and its name when it is a label
        R"re((?:\2|\3|([\h]*)[-*+](?>[\h]+)(?:(?>[A-Za-z0-9_.-]+)[=:](?=\s)(?>[\s]*))?())))re"
        // the value: a table cell
        R"re((?:\2[^|\s](?:[^|\v]*[^|\s])?)re"
        // an item's line
        R"re(|\5(?:"(?>[^"]*)"(?>.*)|'(?>[^']*)'(?>.*)|(?>.+)))re"
        // or a value and its chain
        R"re(|(?:"(?>[^"]*)"|'(?>[^']*)'|`(?>[^`\r\n]*)`|(?>[^\s,;&}\]]+)))re"
        R"re((?>(?:(?<=:)|(?<=["'`])(?>[\h]*):|:)(?>[\h]*)(?:"(?>[^"]*)"|'(?>[^']*)'|`(?>[^`\r\n]*)`|(?>[^\s,;&}\]]+))){0,100})re"
        R"re((?:(?=(?:(?<=:)|(?<=["'`])[\h]*:|:)[\h]*[^\s,;&}\]]).*)?))re"
        // the break before the next item
        R"re((\R(?>[\s]*\R)?(?=\4[-*+]\h))?)re";
}

}  // namespace

// A key-like assignment: the name, quotes, separator and blanks stay, the value goes. The name
// is the whole run of name characters holding a label word. The lookahead first asks whether
// the run is followed by "=" or ":" at all, which most words are not.
//
// A spaced assignment after the separator ("password: db_pass = x") is a label and its name:
// they stay, and the value after them goes. So is a quoted name in the shape of a JSON member
// (password: "db_pass": "x"): blanks but no line end, one "=" or ":", and a quoted value on the
// same line; any other quoted run is the value itself. A name ending in its separator is a label
// only at the start of a line, as a nested mapping writes it ("Token:\n  user: bob"); on the
// separator's line it is the value ("password: hunter13: wrong password"). A value directly
// followed by a colon may be a name itself ("password: db_pass: hunter15"), so the run after it
// on the same line goes too, and the next while each ends in a colon; "=" does not chain, as
// base64 padding ends a value with it ("token=dGVzdA== next"); a quoted value may have blanks
// before its colon ("password: "db_pass" : x"). Each link is atomic, so that the stack keeps one
// frame per link, and past a hundred links the rest of the line goes: a longer chain would run
// the matcher out of stack and cost the whole text.
//
// Markdown, HTML and YAML: marks of emphasis or code around a name, before or after its colon,
// belong to the label ("**Password:** x", "<b>password</b>: x"); a value in backticks is quoted,
// within its line. A list below a label is its value: each item at the first one's indent, up
// to a line that is none, loses the rest of its line (one that is a label itself keeps its
// name: "token:\n  - db_pass: x"). The match of an item keeps the line break before the next
// one, where the next match goes on ("\G" after a line break). In a table row whose first cell
// is a label, the second cell is the value, unless the next line is the table's separator row,
// which makes it the header. Groups 2 and 3 say which kind of label was found (table,
// assignment), 4 is an item's indent and 5 says it is one; 6, kept, is the break before the
// next item.
Rule assignmentRule() {
    return {.name = "assignment",
            .pattern = Regex(assignmentPattern()),
            .replacement = "$1<REDACTED>$6",
            .needs = {Labels::words(), alternatives("=|:|\\|")},
            .caseFolded = true,
            .shape = assignmentShape,
            .starts = assignmentStarts,
            .startsIn16 = assignmentStartsIn16,
            .reach = Reach::blanksAroundSeparator | Reach::quotedValues | Reach::listLines | Reach::tableRows};
}
