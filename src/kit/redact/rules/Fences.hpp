#pragma once
#include <cstddef>
#include <optional>

// The fences of fenced code blocks, read alike by the rule that redacts a block below a label
// and by the cuts, which must never part one: a fence is a line of blanks and the marks of a
// quote (">"), then three or more backticks or tildes (an opening one may be followed by a word, without backticks); a block
// runs from an opening fence to the next line that closes it (as many of its characters or
// more, then blanks alone), or to the text's end. `read(at)` gives the character at `at` and
// where the next one starts; a line ends at `lineEnd`.
namespace Fences {

struct Fence {
    char32_t mark = 0;
    std::size_t length = 0;
};

// Moves `at` past the characters of the line that pass `keep`; how many.
template <class Read, class Keep>
std::size_t skip(Read& read, std::size_t& at, std::size_t lineEnd, Keep keep) {
    std::size_t count = 0;
    for (; at < lineEnd; ++count) {
        const auto [c, next] = read(at);
        if (!keep(c)) break;
        at = next;
    }
    return count;
}

inline bool isBlank(char32_t c) { return c == ' ' || c == '\t'; }

// What may stand before a fence's marks: blanks, and the marks of a quote.
inline bool isIndent(char32_t c) { return isBlank(c) || c == '>'; }

// The fence of the line from `at`, as an opening one (what follows its marks ignored but for backticks).
template <class Read>
std::optional<Fence> opening(Read read, std::size_t at, std::size_t lineEnd) {
    skip(read, at, lineEnd, isIndent);
    const char32_t mark = at < lineEnd ? read(at).first : 0;
    if (mark != '`' && mark != '~') return std::nullopt;
    const Fence fence{mark, skip(read, at, lineEnd, [&](char32_t c) { return c == mark; })};
    if (fence.length < 3) return std::nullopt;
    if (mark == '`') {
        skip(read, at, lineEnd, [](char32_t c) { return c != '`'; });
        if (at < lineEnd) return std::nullopt;  // a backtick past the fence's own
    }
    return fence;
}

// Whether the line from `at` closes a block opened by `open`.
template <class Read>
bool closes(Read read, std::size_t at, std::size_t lineEnd, Fence open) {
    skip(read, at, lineEnd, isIndent);
    if (skip(read, at, lineEnd, [&](char32_t c) { return c == open.mark; }) < open.length) return false;
    skip(read, at, lineEnd, isBlank);
    return at >= lineEnd;
}

}  // namespace Fences
