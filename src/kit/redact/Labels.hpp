#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What makes a name a label, whose value is a secret, and the marks that may stand around it:
// said once, for every rule that reads a label, for their patterns and for the looks at the
// bytes before and around them. Patterns here are fragments of case-insensitive patterns.
namespace Labels {

// The words a name holds to be a label, in lower case.
const std::vector<std::string>& words();
// A name's characters, as a bracketed class of a pattern and as bytes (one past ASCII may be
// one when case is ignored, so it passes).
inline constexpr std::string_view nameClass = "[A-Za-z0-9_.-]";
bool isNameByte(char c);
// A name holding a label word, as an atomic pattern: finding the word inside an atomic group
// and never giving back a run keeps it linear.
std::string namePattern();

// Marks of emphasis or code that may stand around a label.
inline constexpr std::string_view marks = "*_`";
// A closing HTML tag of emphasis or code, which marks a label as "**" does: as a pattern, and
// the end of one starting at `at` (in any case).
std::string closingTagPattern();
std::optional<std::size_t> closingTagEnd(std::string_view text, std::size_t at);
// The opening tags, quotes and marks before a label's name.
std::string beforeNamePattern();
// The quotes, marks and closing tags after a label's name, before or after its separator.
std::string afterNamePattern();
std::string afterColonPattern();

// A label as the whole of a heading, a list item's text or a table's cell: a name holding a
// label word, or a word and such a name ("API key", "Access token"), the word no article or
// possessive ("the token", "your password" name no value), with the marks and tags around them.
std::string phrasePattern();
// The same ending a sentence ("Here is the api key"): the word before the name is required.
std::string phraseEndingPattern();
// A line that is a label and its colon alone ("Password:", "**API tokens:**", "- token:"), up
// to its line's end.
std::string labelLinePattern();

// Calls `found(start, end)` with each run of name characters holding a label word in the
// case-folded text, from its start to its end, until it returns false.
template <class Found>
void forEachName(std::string_view text, Found found);

}  // namespace Labels

template <class Found>
void Labels::forEachName(std::string_view text, Found found) {
    for (const std::string& word : words()) {
        // A word inside a run already followed to its end ends the same way.
        std::size_t measured = 0;
        for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
            if (at < measured) continue;
            std::size_t end = at + word.size();
            while (end < text.size() && isNameByte(text[end])) ++end;
            measured = end;
            std::size_t start = at;
            while (start > 0 && isNameByte(text[start - 1])) --start;
            if (!found(start, end)) return;
        }
    }
}
