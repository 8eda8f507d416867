#pragma once
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The lines of a text as the rules' patterns read them: a line ends before "\R", and its
// indent is its run of "\h". A text is its UTF-16 form, or an ASCII text, whose offsets are the
// same (AsciiText), so that a rule finds where it may match in either without making the other.
namespace Lines {

struct AsciiText {
    std::string_view bytes;
    int32_t length() const { return static_cast<int32_t>(bytes.size()); }
    char16_t charAt(int32_t at) const { return char16_t(static_cast<unsigned char>(bytes[std::size_t(at)])); }
};

// The character at `at` and where the next one starts (0 past the end).
inline std::pair<char32_t, std::size_t> read(const icu::UnicodeString& text, std::size_t at) {
    const auto i = static_cast<int32_t>(at);
    if (i >= text.length()) return {0, at};
    const UChar32 c = text.char32At(i);
    return {char32_t(c), at + U16_LENGTH(c)};
}
inline std::pair<char32_t, std::size_t> read(const AsciiText& text, std::size_t at) {
    if (at >= text.bytes.size()) return {0, at};
    return {text.charAt(static_cast<int32_t>(at)), at + 1};
}

// Whether `c` ends a line, as the patterns' "\R" and "$" read it.
inline bool endsLine(char32_t c) { return (c >= '\n' && c <= '\r') || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Whether `c` is a pattern's "\h": a tab or a space separator.
inline bool isHorizontalBlank(char16_t c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Where the line holding `at` ends, before its line break.
template <class Text>
int32_t end(const Text& text, int32_t at) {
    while (at < text.length() && !endsLine(text.charAt(at))) ++at;
    return at;
}

// Where the line holding `at` starts.
template <class Text>
int32_t start(const Text& text, int32_t at) {
    while (at > 0 && !endsLine(text.charAt(at - 1))) --at;
    return at;
}

// Where the line after the one ending at `lineEnd` starts ("\r\n" is one break); the text's
// length past the last.
template <class Text>
int32_t next(const Text& text, int32_t lineEnd) {
    if (lineEnd >= text.length()) return text.length();
    return lineEnd + (text.charAt(lineEnd) == '\r' && lineEnd + 1 < text.length() && text.charAt(lineEnd + 1) == '\n' ? 2 : 1);
}

// Where the first character past the indent of the line from `at` to `lineEnd` stands.
template <class Text>
int32_t indentEnd(const Text& text, int32_t at, int32_t lineEnd) {
    while (at < lineEnd && isHorizontalBlank(text.charAt(at))) ++at;
    return at;
}

// Where the last character that is no "\s" of the line ends; `from` for a blank line.
template <class Text>
int32_t trimmedEnd(const Text& text, int32_t from, int32_t lineEnd) {
    while (lineEnd > from && u_isUWhiteSpace(text.charAt(lineEnd - 1))) --lineEnd;
    return lineEnd;
}

// Where `c` first stands from `from` to `to`; -1 when it does not.
template <class Text>
int32_t find(const Text& text, char16_t c, int32_t from, int32_t to) {
    for (; from < to; ++from)
        if (text.charAt(from) == c) return from;
    return -1;
}

// A block below the line from `head` to `headEnd`: the lines after it that are blank or indented
// deeper than it, up to the first that is neither. Where the first one's text starts and where
// the last one that is not blank ends; nothing when all are blank.
template <class Text>
std::optional<std::pair<int32_t, int32_t>> deeperLines(const Text& text, int32_t head, int32_t headEnd) {
    const int32_t indent = indentEnd(text, head, headEnd) - head;
    std::optional<std::pair<int32_t, int32_t>> block;
    for (int32_t line = next(text, headEnd); line < text.length();) {
        const int32_t lineEnd = end(text, line);
        const int32_t textStart = indentEnd(text, line, lineEnd);
        if (trimmedEnd(text, textStart, lineEnd) > textStart) {
            if (textStart - line <= indent) break;
            if (!block) block.emplace(textStart, lineEnd);
            block->second = lineEnd;
        }
        line = next(text, lineEnd);
    }
    return block;
}

// The start of every line that `wanted(text, start, end)` keeps.
template <class Text, class Wanted>
std::vector<int32_t> startsOf(const Text& text, Wanted wanted) {
    std::vector<int32_t> starts;
    for (int32_t line = 0; line < text.length();) {
        const int32_t lineEnd = end(text, line);
        if (wanted(text, line, lineEnd)) starts.push_back(line);
        line = next(text, lineEnd);
    }
    return starts;
}

}  // namespace Lines
