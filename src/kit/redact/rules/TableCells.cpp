#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Lines.hpp"
#include "kit/redact/rules/Rules.hpp"

#include <algorithm>

namespace {

struct Cell {
    int32_t start = 0;  // past its blanks
    int32_t end = 0;    // before its blanks
};

// The cells of the row on the line from `start` to `end`, which begins with "|" past its blanks:
// between each "|" and the next, and after the last when the row does not end with one.
std::vector<Cell> cellsOf(const icu::UnicodeString& text, int32_t start, int32_t end) {
    std::vector<Cell> cells;
    int32_t at = Lines::indentEnd(text, start, end) + 1;
    while (at <= end) {
        const int32_t bar = Lines::find(text, u'|', at, end);
        const int32_t limit = bar < 0 ? end : bar;
        Cell cell{Lines::indentEnd(text, at, limit), Lines::trimmedEnd(text, at, limit)};
        cell.start = std::min(cell.start, cell.end);
        if (bar >= 0 || cell.end > cell.start) cells.push_back(cell);
        if (bar < 0) break;
        at = bar + 1;
    }
    return cells;
}

template <class Text>
bool isRow(const Text& text, int32_t start, int32_t end) {
    const int32_t first = Lines::indentEnd(text, start, end);
    return first < end && text.charAt(first) == '|';
}

// A separator row below a header of `count` cells: as many cells, each dashes with a colon at
// either end or none.
bool isSeparator(const icu::UnicodeString& text, const std::vector<Cell>& cells, std::size_t count) {
    return cells.size() == count && std::all_of(cells.begin(), cells.end(), [&](const Cell& cell) {
               int32_t at = cell.start + (cell.end > cell.start && text.charAt(cell.start) == ':');
               const int32_t end = cell.end - (cell.end > at && text.charAt(cell.end - 1) == ':');
               if (at >= end) return false;
               while (at < end && text.charAt(at) == '-') ++at;
               return at == end;
           });
}

// Whether a cell is a label: looked at in code for a label word first (in any case, a character
// past ASCII passing), then asked of the pattern.
bool isLabel(const Regex& label, const icu::UnicodeString& text, const Cell& cell, bool* failed) {
    if (cell.end <= cell.start) return false;
    std::string lowered;
    for (int32_t at = cell.start; at < cell.end; ++at) {
        const char16_t c = text.charAt(at);
        if (c >= 0x80) return label.matches16(text, cell.start, cell.end, failed);
        lowered += char(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
    const auto& words = Labels::words();
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) { return lowered.find(word) != lowered.npos; }) &&
           label.matches16(text, cell.start, cell.end, failed);
}

const Regex& cellLabel() {
    static const Regex pattern("(?i)" + Labels::phrasePattern() + "(?>[\\h]*):?" + Labels::afterColonPattern());
    return pattern;
}

// A header of the bare word "key" or "token", which names a column of a mapping's or a
// keyboard's keys, or of a language's tokens, as often as one of secrets; or "pass", of tests.
const Regex& bareHeader() {
    static const Regex pattern(R"re((?i)(?>["'*_`]*)(?:key|token|pass)s?(?>["'*_`]*)(?>[\h]*):?(?>[*_`]*))re");
    return pattern;
}

// The rows of the table whose first row is matched: the cell after a label's and each cell below
// a header that is a label lose their text; the header row and the separator row stay.
int32_t redactTable(const icu::UnicodeString& text, const Regex::Groups& match, std::vector<Hole>& holes, bool* failed) {
    const Regex& label = cellLabel();
    int32_t tableEnd = match[0].start;
    std::vector<bool> labelColumns;
    for (int32_t line = match[0].start, row = 0; line < text.length(); ++row) {
        const int32_t end = Lines::end(text, line);
        if (!isRow(text, line, end)) break;
        tableEnd = end;
        const std::vector<Cell> cells = cellsOf(text, line, end);
        const int32_t next = Lines::next(text, end);
        if (row == 0 && next < text.length()) {
            const int32_t nextEnd = Lines::end(text, next);
            if (isRow(text, next, nextEnd) && isSeparator(text, cellsOf(text, next, nextEnd), cells.size())) {
                for (const Cell& cell : cells)
                    labelColumns.push_back(isLabel(label, text, cell, failed) &&
                                           !bareHeader().matches16(text, cell.start, cell.end, failed));
                line = Lines::next(text, nextEnd);
                tableEnd = nextEnd;
                ++row;
                continue;
            }
        }
        bool afterLabel = false;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            const bool goes = afterLabel || (i < labelColumns.size() && labelColumns[i]);
            afterLabel = isLabel(label, text, cell, failed);
            if (!goes || cell.end <= cell.start) continue;
            holes.push_back({cell.start, cell.end, Placeholders::redacted});
        }
        line = next;
    }
    return tableEnd;
}

}  // namespace

// A Markdown table: a cell that is a label ("| password |", "| `api_key`: |", "| API key |", in
// any column) gives the next cell as its value, and a header cell that is a label gives the
// cells below it, but for a bare "Key" or "Token"; the header row (the one above the separator
// row) keeps its cells.
Rule tableCellsRule() {
    return {.name = "table cell",
            .pattern = Regex(R"re((?:\A|(?<=\v))(?>[\h]*)\|)re"),
            .extend = redactTable,
            .needs = {Labels::words(), {"|"}},
            .caseFolded = true,
            .starts = [](std::string_view text) { return Lines::startsOf(Lines::AsciiText{text}, isRow<Lines::AsciiText>); },
            .startsIn16 = [](const icu::UnicodeString& text) { return Lines::startsOf(text, isRow<icu::UnicodeString>); },
            .reach = Reach::tableRows};
}
