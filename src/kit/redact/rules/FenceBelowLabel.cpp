#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Fences.hpp"
#include "kit/redact/rules/Lines.hpp"
#include "kit/redact/rules/Rules.hpp"

namespace {

template <class Text>
auto reader(const Text& text) {
    return [&text](std::size_t at) { return Lines::read(text, at); };
}

template <class Text>
std::optional<Fences::Fence> openingAt(const Text& text, int32_t lineStart) {
    return Fences::opening(reader(text), std::size_t(lineStart), std::size_t(Lines::end(text, lineStart)));
}

// Where the block opened on the line from `opener` ends: the start of its closing line, or the
// text's end.
template <class Text>
int32_t closingLine(const Text& text, int32_t opener, Fences::Fence fence) {
    for (int32_t line = Lines::next(text, Lines::end(text, opener)); line < text.length();
         line = Lines::next(text, Lines::end(text, line)))
        if (Fences::closes(reader(text), std::size_t(line), std::size_t(Lines::end(text, line)), fence)) return line;
    return text.length();
}

template <class Text>
bool isBlankLine(const Text& text, int32_t line) {
    return Lines::trimmedEnd(text, line, Lines::end(text, line)) == line;
}

// The line before each opening fence that is not blank, where a label may stand; fences are
// read from the text's start, so a fence inside a block closes it.
template <class Text>
std::vector<int32_t> labelsAboveFences(const Text& text) {
    std::vector<int32_t> starts;
    int32_t lastFilled = -1;  // the start of the last line that is not blank
    for (int32_t line = 0; line < text.length();) {
        if (const auto fence = openingAt(text, line)) {
            if (lastFilled >= 0) starts.push_back(lastFilled);
            line = closingLine(text, line, *fence);
            lastFilled = line;
            if (line < text.length()) line = Lines::next(text, Lines::end(text, line));
            continue;
        }
        if (!isBlankLine(text, line)) lastFilled = line;
        line = Lines::next(text, Lines::end(text, line));
    }
    return starts;
}

// The block's lines, from the first to the last that is not blank, become one placeholder.
int32_t redactBlock(const icu::UnicodeString& text, const Regex::Groups& match, std::vector<Hole>& holes, bool*) {
    const int32_t opener = match[0].limit;
    const auto fence = openingAt(text, opener);
    const int32_t first = Lines::next(text, Lines::end(text, opener));
    int32_t last = -1;  // the end of the last line that is not blank
    if (fence)
        for (int32_t line = first, closer = closingLine(text, opener, *fence); line < closer;
             line = Lines::next(text, Lines::end(text, line)))
            if (!isBlankLine(text, line)) last = Lines::end(text, line);
    if (last < 0) return opener;
    holes.push_back({first, last, Placeholders::redacted});
    return last;
}

std::string headPattern() {
    const std::string tail =
        R"re((?>[\h]*):)re" + Labels::afterColonPattern() + R"re((?>[\h]*)\R(?>[\s]*\R)?(?=[ \t>]*(?:```|~~~)))re";
    return "(?i)(?:" + Labels::labelLinePattern() + R"re(\R(?>[\s]*\R)?(?=[ \t>]*(?:```|~~~))|(?:\A|(?<=\v))[^\v]*[\h])re" +
           Labels::phraseEndingPattern() + tail + ")";
}

}  // namespace

// A fenced code block below a line that is a label ("Password:", "**API key:**"), or below a
// sentence whose last words name the value: a word and a label ("Here is the api key:"), the
// word no article or possessive ("Fixed the token:" stays). The block's lines go; its fences
// and the line above stay.
Rule fenceBelowLabelRule() {
    return {.name = "fenced block below a label",
            .pattern = Regex(headPattern()),
            .extend = redactBlock,
            .needs = {Labels::words(), alternatives("```|~~~")},
            .caseFolded = true,
            .starts = [](std::string_view text) { return labelsAboveFences(Lines::AsciiText{text}); },
            .startsIn16 = [](const icu::UnicodeString& text) { return labelsAboveFences(text); },
            .startsDecide = true,
            .reach = Reach::fencedBlocks};
}
