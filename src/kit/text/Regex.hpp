#pragma once
#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;  // keeps <unicode/regex.h> out of every includer
U_NAMESPACE_END

// A regular expression on ICU (the syntax and Unicode semantics of NSRegularExpression),
// compiled once. A Regex is immutable and may be shared by any number of threads: every
// search makes its own matcher, bounded in time (in proportion to the text) and in stack.
//
// Nothing here throws. An invalid pattern, an ICU error or a hit limit reads as "no match";
// the optional `failed` argument learns that it happened (it is set, never cleared, so one
// flag can watch a whole series of calls).
class Regex {
public:
    struct Options {
        bool caseInsensitive = false;
        bool literal = false;  // the pattern is plain text
    };

    explicit Regex(std::string_view pattern);
    Regex(std::string_view pattern, Options options);

    [[nodiscard]] bool valid() const { return pattern_ != nullptr; }

    // A match on UTF-8 text: the text of each capture group, [0] being the whole match;
    // absent for a group that took no part.
    struct Match {
        std::vector<std::optional<std::string>> groups;
    };
    [[nodiscard]] bool contains(std::string_view text, bool* failed = nullptr) const;
    // The pattern matches the whole text. Unlike a search for "^...$", whose "$" also matches
    // before a final line break, nothing may follow the match.
    [[nodiscard]] bool matches(std::string_view text, bool* failed = nullptr) const;
    [[nodiscard]] std::optional<Match> firstMatch(std::string_view text, bool* failed = nullptr) const;
    // Every non-overlapping match, left to right.
    [[nodiscard]] std::vector<Match> allMatches(std::string_view text, bool* failed = nullptr) const;
    // Every non-overlapping match, left to right, replaced by `replacement` ("$1" is group 1,
    // "\" escapes). On failure the text comes back unchanged.
    [[nodiscard]] std::string replaceAll(std::string_view text, std::string_view replacement,
                                         bool* failed = nullptr) const;

    // The same on UTF-16, for callers that run many passes over one text. Spans count UTF-16
    // code units. (Named apart: a string literal converts to both kinds of text.)
    struct Span {
        int32_t start = 0;
        int32_t limit = 0;
    };
    [[nodiscard]] bool contains16(const icu::UnicodeString& text, bool* failed = nullptr) const;
    // The pattern matches the part of `text` from `start` to `limit` whole.
    [[nodiscard]] bool matches16(const icu::UnicodeString& text, int32_t start, int32_t limit, bool* failed = nullptr) const;
    // The whole-match spans of every non-overlapping match, left to right.
    [[nodiscard]] std::vector<Span> findAll16(const icu::UnicodeString& text, bool* failed = nullptr) const;
    [[nodiscard]] icu::UnicodeString replaceAll16(const icu::UnicodeString& text, const icu::UnicodeString& replacement,
                                                  bool* failed = nullptr) const;
    // The same where the caller knows every place a match of the whole-text search can begin,
    // other than where the last match ended: `starts` (ascending) holds them, and the pattern
    // matches there alike whether or not a match ended just before ("\G" decides nothing).
    // Only those places and the end of each match are tried, each with the whole text around
    // it, and "\G" holding at the end of a match. `replacement` is plain text with "$n" (one
    // digit) for group n.
    [[nodiscard]] icu::UnicodeString replaceAt16(const icu::UnicodeString& text, const icu::UnicodeString& replacement,
                                                 const std::vector<int32_t>& starts, bool* failed = nullptr) const;

    // A match's groups as spans, [0] being the whole match; {-1, -1} for a group that took no part.
    using Groups = std::vector<Span>;
    // What a match becomes: `rewrite` appends it to `out` and returns where the text it stands for
    // ends, at or past the match's end; the search goes on from there, "\G" holding there.
    using Rewrite = std::function<int32_t(const Groups& match, icu::UnicodeString& out)>;
    // replaceAll16 and replaceAt16 (all places when `starts` is null) with each match rewritten.
    [[nodiscard]] icu::UnicodeString rewrite16(const icu::UnicodeString& text, const std::vector<int32_t>* starts,
                                               const Rewrite& rewrite, bool* failed = nullptr) const;
    // Each match found as rewrite16 finds them, handed to `visit`, which returns where the search
    // goes on (at or past the match's end); false when the search could not run to its end.
    using Visit = std::function<int32_t(const Groups& match)>;
    [[nodiscard]] bool scan16(const icu::UnicodeString& text, const std::vector<int32_t>* starts, const Visit& visit) const;
    // Appends `replacement` to `out` with "$n" (one digit) replaced by the text of group n.
    static void expand(const icu::UnicodeString& replacement, const icu::UnicodeString& text, const Groups& match,
                       icu::UnicodeString& out);

private:
    std::shared_ptr<const icu::RegexPattern> pattern_;
};

// UTF-8 to UTF-16 (each invalid byte sequence becoming U+FFFD) and back, for the UTF-16 calls.
icu::UnicodeString utf16(std::string_view text);
std::string utf8(const icu::UnicodeString& text);
