#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/LabelLines.hpp"
#include "kit/redact/rules/Lines.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

struct Line {
    int32_t start = 0;
    int32_t end = 0;        // before its line break
    int32_t indentEnd = 0;  // its first character that is no "\h"
    bool blank = false;
    int32_t indent() const { return indentEnd - start; }
};

Line lineAt(const icu::UnicodeString& text, int32_t start) {
    Line line{start, Lines::end(text, start)};
    line.indentEnd = Lines::indentEnd(text, start, line.end);
    line.blank = Lines::trimmedEnd(text, line.indentEnd, line.end) == line.indentEnd;
    return line;
}

// Where an item's text starts when the line is a list's item ("-", "*" or "+", or a number
// and "." or ")", then blanks or the line's end); nothing for any other line.
std::optional<int32_t> itemText(const icu::UnicodeString& text, const Line& line) {
    int32_t at = line.indentEnd;
    const char16_t first = at < line.end ? text.charAt(at) : u'\0';
    if (first == '-' || first == '*' || first == '+') {
        ++at;
    } else {
        while (at < line.end && at - line.indentEnd < 10 && u_isdigit(text.charAt(at)) && text.charAt(at) < 0x80) ++at;
        if (at == line.indentEnd || at - line.indentEnd > 9 || at >= line.end ||
            (text.charAt(at) != '.' && text.charAt(at) != ')'))
            return std::nullopt;
        ++at;
    }
    if (at < line.end && !Lines::isHorizontalBlank(text.charAt(at))) return std::nullopt;
    return Lines::indentEnd(text, at, line.end);
}

// Past an item's name and separator when it is a label itself ("db_pass: x"), and the blanks
// after them.
int32_t pastItemName(const icu::UnicodeString& text, int32_t at, int32_t end) {
    int32_t name = at;
    while (name < end && text.charAt(name) < 0x80 && Labels::isNameByte(char(text.charAt(name)))) ++name;
    if (name == at || name >= end || (text.charAt(name) != '=' && text.charAt(name) != ':')) return at;
    if (name + 1 < end && !u_isUWhiteSpace(text.charAt(name + 1))) return at;
    return Lines::indentEnd(text, name + 1, end);
}

// Where the value starting at `at` ends: at its line's end, or, when it opens a quote that
// closes within the next hundred lines, at the end of that line. (Unbounded, a list of items
// that each open a quote would be read to the end once per item.)
int32_t valueEnd(const icu::UnicodeString& text, int32_t at, int32_t lineEnd) {
    const char16_t quote = text.charAt(at);
    if (quote != '"' && quote != '\'') return lineEnd;
    for (int32_t line = at + 1, end = lineEnd, lines = 0; lines <= 100; ++lines) {
        const int32_t closing = text.indexOf(quote, line, end - line);
        if (closing >= 0) return closing < lineEnd ? lineEnd : end;
        if (end >= text.length()) break;
        line = Lines::next(text, end);
        end = Lines::end(text, line);
    }
    return lineEnd;
}

// The list below the label line matched: each item, nested item and continuation loses its
// text; the item's bullet or number, its name when it is a label, and comment lines stay. Comment
// lines may stand before the first item too.
int32_t redactList(const icu::UnicodeString& text, const Regex::Groups& match, std::vector<Hole>& holes, bool*) {
    int32_t listEnd = match[0].limit;  // the end of the list's last line
    std::optional<int32_t> indent;  // the list's
    for (int32_t at = Lines::next(text, listEnd); at < text.length();) {
        const Line line = lineAt(text, at);
        at = Lines::next(text, line.end);
        if (line.blank) continue;
        const auto item = itemText(text, line);
        const bool comment = !item && text.charAt(line.indentEnd) == '#';
        if (!indent && comment) continue;
        if (!indent && !item) break;
        if (!indent) indent = line.indent();
        if (line.indent() < *indent || (line.indent() == *indent && !item && !comment)) break;
        listEnd = line.end;
        const int32_t value = item ? pastItemName(text, *item, line.end) : line.indentEnd;
        if (comment || value >= line.end) continue;
        listEnd = valueEnd(text, value, line.end);
        at = Lines::next(text, listEnd);
        holes.push_back({value, listEnd, Placeholders::redacted});
    }
    return listEnd;
}

}  // namespace

// A list below a line that is a label and its colon alone ("Tokens:", "**API tokens:**"; a
// sentence that ends in a label word is no label of a list): every item goes, "-", "*", "+"
// or numbered, nested or not, with its continuation lines, up to a line that is neither an
// item, a deeper line nor a "#" comment at the first item's indent or beyond. An item that is a
// label keeps its name ("- db_pass: x"); an item's quoted value may run over lines.
Rule listBelowLabelRule() {
    return {.name = "list below a label",
            .pattern = Regex("(?i)" + Labels::labelLinePattern()),
            .extend = redactList,
            .needs = {Labels::words(), {":"}},
            .caseFolded = true,
            .starts = [](std::string_view text) { return Lines::startsOf(Lines::AsciiText{text}, mayBeLabelLine<Lines::AsciiText>); },
            .startsIn16 = [](const icu::UnicodeString& text) { return Lines::startsOf(text, mayBeLabelLine<icu::UnicodeString>); },
            .reach = Reach::listLines | Reach::indentedLines | Reach::quotedValues};
}
