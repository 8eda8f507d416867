#pragma once
#include <algorithm>
#include <cstddef>
#include <string_view>

// Classes of the bytes of UTF-8 text, for the looks that the rules take at a text before and
// around their patterns. Each errs on the side of "yes": a byte past ASCII may be a letter or a
// blank of a pattern's classes, so it passes as either.
namespace ByteClasses {

inline bool pastAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

inline bool isAscii(std::string_view text) { return std::none_of(text.begin(), text.end(), pastAscii); }

inline bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline bool isWordByte(char c) { return isAsciiLetter(c) || isDigit(c) || c == '_' || pastAscii(c); }

// A pattern's \s in ASCII: tab to carriage return and the space, not 0x1C-0x1F.
inline bool isBlankByte(char c) { return (c >= '\t' && c <= '\r') || c == ' ' || pastAscii(c); }

// "[A-Za-z0-9_-]", the characters of the vendor tokens' and web tokens' runs.
inline bool isDashedWordByte(char c) { return isAsciiLetter(c) || isDigit(c) || c == '_' || c == '-'; }

inline bool isBase64Char(char c) { return isAsciiLetter(c) || isDigit(c) || c == '+' || c == '/'; }

// Where the run of bytes passing `inRun` that starts at `at` ends.
template <class InRun>
std::size_t runEnd(std::string_view text, std::size_t at, InRun inRun) {
    while (at < text.size() && inRun(text[at])) ++at;
    return at;
}

// Whether the text holds a run of `length` bytes that pass `inRun`.
template <class InRun>
bool hasRun(std::string_view text, InRun inRun, std::size_t length) {
    std::size_t run = 0;
    for (const char c : text) {
        run = inRun(c) ? run + 1 : 0;
        if (run >= length) return true;
    }
    return false;
}

}  // namespace ByteClasses
