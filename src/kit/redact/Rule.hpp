#pragma once
#include "kit/redact/Holes.hpp"
#include "kit/redact/Reach.hpp"
#include "kit/text/Regex.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One rule of the redactor: one shape of secret, found by its pattern and replaced by its
// template, with the looks that let a text skip it or try it at a few places only.
//
// Patterns are written for ICU's engine, which keeps one backtracking frame per character in a
// counted loop "X{n,}", in a possessive loop "X*+" and in a loop over a class written as an
// escape ("\s*", "\h+", "\S+"), and one per iteration of a loop over a group: they are written
// "X{n}X*", "(?>X*)" and "[\s]*", the same match without the frames, and a loop over a group is
// bounded, so that a long run neither slows a rule down nor outgrows the stack. A loop over one
// character (a bracketed class of one is that character) is taken in pieces of 4096,
// "-(?:-{4096})*-*" for "-+", one frame a piece.
struct Rule {
    // What of a match goes when more than the match may go (the lines below a label): appends
    // its holes to `holes` and returns where the text it read ends, at or past the match's end;
    // sets `failed` when a pattern it asks cannot run.
    using Extend = int32_t (*)(const icu::UnicodeString& text, const Regex::Groups& match, std::vector<Hole>& holes,
                               bool* failed);

    std::string name;  // as a log line names the rule
    Regex pattern;
    // The template: the groups kept ("$1", "$1$2", each starting where the one before ends, the
    // first at the match's start), then a placeholder, which takes the rest of the match.
    std::string replacement;
    Extend extend = nullptr;  // in place of `replacement` when set
    // What every match holds: one text of each list (looked for in the case-folded text when
    // `caseFolded`), a run of `base64Run` base64 characters when not 0, and what `shape` finds
    // when set (a look at the bytes around those texts).
    std::vector<std::vector<std::string>> needs;
    bool caseFolded = false;
    std::size_t base64Run = 0;
    bool (*shape)(std::string_view text) = nullptr;
    // Where a match can begin, read from the (case-folded) text when it is all ASCII, whose
    // offsets are then those of its UTF-16 form: the pattern is tried there alone.
    std::vector<int32_t> (*starts)(std::string_view text) = nullptr;
    // The same for any other text, read from its UTF-16 form: more places than there are,
    // fewer than every one.
    std::vector<int32_t> (*startsIn16)(const icu::UnicodeString& text) = nullptr;
    // Whether the places `startsIn16` finds are part of the rule, which matches nowhere else
    // (where a block's fences are, read from the text's start).
    bool startsDecide = false;
    // What of a match may lie across a line break.
    Reach reach = Reach::none;

    // False only when the rule surely leaves the text unchanged: a cheap look at its UTF-8
    // before the pattern runs. `text` is case-folded when `caseFolded`.
    bool mayMatch(std::string_view text) const;
    // The part of that look that is not at `needs`: the base64 run and the shape.
    bool fits(std::string_view text) const;
    // The holes of every match, tried at the places `at` alone when given (and where the last
    // match ended), else everywhere the rule may match; sorted and apart.
    std::vector<Hole> holes(const icu::UnicodeString& text, const std::vector<int32_t>* at, bool* failed) const;
};

// What a label's value becomes.
inline constexpr std::string_view redactedValue = "<REDACTED>";

// The "|"-separated texts; "\|" is a "|" of a text.
std::vector<std::string> alternatives(std::string_view texts);
