#include "kit/text/Regex.hpp"

#include <unicode/regex.h>

#include <algorithm>
#include <optional>

namespace {

// The backtracking stack a single search may grow to.
constexpr int32_t stackLimitBytes = 8 * 1024 * 1024;

// ICU counts time in steps of about ten thousand engine operations. The redactor's rules stay
// within 10 steps plus one per thousand characters on real logs and on adversarial texts; this
// leaves them a wide margin, while a pattern that backtracks without bound gives up within a
// fraction of a second on a short text (a few seconds on a megabyte).
int32_t timeLimitFor(const icu::UnicodeString& text) {
    return 100 + text.length() / 64;
}

void noteFailure(bool* failed) {
    if (failed) *failed = true;
}

// A fresh matcher over `text` (which must outlive it), with its limits set; null on failure.
std::unique_ptr<icu::RegexMatcher> matcherOver(const icu::RegexPattern* pattern, const icu::UnicodeString& text) {
    if (!pattern) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_SUCCESS(status)) matcher->setTimeLimit(timeLimitFor(text), status);
    if (U_SUCCESS(status)) matcher->setStackLimit(stackLimitBytes, status);
    if (U_FAILURE(status)) return nullptr;
    return matcher;
}

// One yes-or-no question (a search, a whole match) asked of a fresh matcher; a failure is
// noted and answers no.
template <class Question>
bool ask(const icu::RegexPattern* pattern, const icu::UnicodeString& text, bool* failed, Question question) {
    const auto matcher = matcherOver(pattern, text);
    if (!matcher) {
        noteFailure(failed);
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool yes = question(*matcher, status);
    if (U_FAILURE(status)) {
        noteFailure(failed);
        return false;
    }
    return yes;
}

}  // namespace

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.literal) flags |= UREGEX_LITERAL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(utf16(pattern), flags, where, status));
    if (U_SUCCESS(status)) pattern_ = std::move(compiled);
}

bool Regex::contains(std::string_view text, bool* failed) const {
    return contains16(utf16(text), failed);
}

bool Regex::matches(std::string_view text, bool* failed) const {
    return ask(pattern_.get(), utf16(text), failed,
               [](icu::RegexMatcher& matcher, UErrorCode& status) { return matcher.matches(status); });
}

namespace {

// The groups of the matcher's current match; a group that took no part is absent.
Regex::Match matchOf(icu::RegexMatcher& matcher, const icu::UnicodeString& text, UErrorCode& status) {
    Regex::Match match;
    for (int32_t group = 0; group <= matcher.groupCount(); ++group) {
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        if (U_FAILURE(status) || start < 0) match.groups.emplace_back();
        else match.groups.emplace_back(utf8(text.tempSubStringBetween(start, end)));
    }
    return match;
}

}  // namespace

std::optional<Regex::Match> Regex::firstMatch(std::string_view text, bool* failed) const {
    const icu::UnicodeString wide = utf16(text);
    const auto matcher = matcherOver(pattern_.get(), wide);
    if (!matcher) {
        noteFailure(failed);
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(status);
    if (U_FAILURE(status)) noteFailure(failed);
    if (!found || U_FAILURE(status)) return std::nullopt;
    return matchOf(*matcher, wide, status);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text, bool* failed) const {
    const icu::UnicodeString wide = utf16(text);
    const auto matcher = matcherOver(pattern_.get(), wide);
    if (!matcher) {
        noteFailure(failed);
        return {};
    }
    std::vector<Match> matches;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) matches.push_back(matchOf(*matcher, wide, status));
    if (U_FAILURE(status)) {
        noteFailure(failed);
        return {};
    }
    return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement, bool* failed) const {
    bool broke = false;
    const icu::UnicodeString wide = utf16(text);
    const icu::UnicodeString replaced = replaceAll16(wide, utf16(replacement), &broke);
    if (broke) {
        noteFailure(failed);
        return std::string(text);
    }
    return utf8(replaced);
}

bool Regex::contains16(const icu::UnicodeString& text, bool* failed) const {
    return ask(pattern_.get(), text, failed,
               [](icu::RegexMatcher& matcher, UErrorCode& status) { return matcher.find(status); });
}

bool Regex::matches16(const icu::UnicodeString& text, int32_t start, int32_t limit, bool* failed) const {
    return ask(pattern_.get(), text, failed, [&](icu::RegexMatcher& matcher, UErrorCode& status) {
        matcher.region(start, limit, status);
        return matcher.matches(status);
    });
}

std::vector<Regex::Span> Regex::findAll16(const icu::UnicodeString& text, bool* failed) const {
    const auto matcher = matcherOver(pattern_.get(), text);
    if (!matcher) {
        noteFailure(failed);
        return {};
    }
    std::vector<Span> spans;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t limit = matcher->end(status);
        spans.push_back({start, limit});
    }
    if (U_FAILURE(status)) {
        noteFailure(failed);
        return {};
    }
    return spans;
}

namespace {

// The text rewritten by `rewrite(matcher, out, status)` on a fresh matcher, which returns
// whether it replaced anything; the text itself when it did not or on failure.
template <class Rewrite>
icu::UnicodeString rewritten(const icu::RegexPattern* pattern, const icu::UnicodeString& text, bool* failed,
                             Rewrite rewrite) {
    const auto matcher = matcherOver(pattern, text);
    if (!matcher) {
        noteFailure(failed);
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    const bool any = rewrite(*matcher, out, status);
    if (U_FAILURE(status)) {
        noteFailure(failed);
        return text;
    }
    return any ? out : text;
}

}  // namespace

icu::UnicodeString Regex::replaceAll16(const icu::UnicodeString& text, const icu::UnicodeString& replacement,
                                       bool* failed) const {
    return rewritten(pattern_.get(), text, failed, [&](icu::RegexMatcher& matcher, icu::UnicodeString& out, UErrorCode& status) {
        bool any = false;
        while (matcher.find(status) && U_SUCCESS(status)) {
            matcher.appendReplacement(out, replacement, status);
            any = true;
        }
        if (any && U_SUCCESS(status)) matcher.appendTail(out);
        return any;
    });
}

icu::UnicodeString Regex::replaceAt16(const icu::UnicodeString& text, const icu::UnicodeString& replacement,
                                      const std::vector<int32_t>& starts, bool* failed) const {
    return rewrite16(text, &starts, [&](const Groups& match, icu::UnicodeString& out) {
        expand(replacement, text, match, out);
        return match[0].limit;
    }, failed);
}

void Regex::expand(const icu::UnicodeString& replacement, const icu::UnicodeString& text, const Groups& match,
                   icu::UnicodeString& out) {
    for (int32_t at = 0; at < replacement.length(); ++at) {
        const char16_t c = replacement.charAt(at);
        const int32_t group = at + 1 < replacement.length() ? replacement.charAt(at + 1) - u'0' : -1;
        if (c != u'$' || group < 0 || group > 9 || group >= static_cast<int32_t>(match.size())) {
            out.append(c);
            continue;
        }
        const Span span = match[static_cast<std::size_t>(group)];
        if (span.start >= 0) out.append(text, span.start, span.limit - span.start);
        ++at;
    }
}

namespace {

Regex::Groups groupsOf(const icu::RegexMatcher& matcher, UErrorCode& status) {
    Regex::Groups groups;
    for (int32_t group = 0; group <= matcher.groupCount(); ++group)
        groups.push_back({matcher.start(group, status), matcher.end(group, status)});
    return groups;
}

}  // namespace

bool Regex::scan16(const icu::UnicodeString& text, const std::vector<int32_t>* starts, const Visit& visit) const {
    const auto matcher = matcherOver(pattern_.get(), text);
    if (!matcher) return false;
    UErrorCode status = U_ZERO_ERROR;
    // A search from where a visit took the text to is a region starting there that the
    // pattern's look-arounds see past, where "\G" holds as it does for the search.
    matcher->useTransparentBounds(true).useAnchoringBounds(false);
    // Visits the match found and says where the search goes on; nothing when it failed.
    const auto take = [&]() -> std::optional<int32_t> {
        Groups match = groupsOf(*matcher, status);
        if (U_FAILURE(status)) return std::nullopt;
        return std::max(visit(match), match[0].limit);
    };
    if (!starts) {
        while (matcher->find(status) && U_SUCCESS(status)) {
            const int32_t end = matcher->end(status);
            const auto next = take();
            if (!next) return false;
            if (*next > end) matcher->region(*next, text.length(), status);
        }
    } else {
        int32_t next = 0;                // where the next match may begin
        std::optional<int32_t> lastEnd;  // where the last match ended, tried next
        for (std::size_t i = 0; lastEnd || i < starts->size();) {
            const bool afterMatch = lastEnd.has_value();
            const int32_t start = afterMatch ? *lastEnd : (*starts)[i++];
            lastEnd.reset();
            if (start < next || start > text.length()) continue;
            if (afterMatch) matcher->region(start, text.length(), status);
            const bool found = afterMatch ? matcher->lookingAt(status) : matcher->lookingAt(start, status);
            if (U_FAILURE(status)) return false;
            next = start + 1;
            if (!found) continue;
            const auto taken = take();
            if (!taken) return false;
            if (*taken > start) next = lastEnd.emplace(*taken);
        }
    }
    return U_SUCCESS(status);
}

icu::UnicodeString Regex::rewrite16(const icu::UnicodeString& text, const std::vector<int32_t>* starts,
                                    const Rewrite& rewrite, bool* failed) const {
    icu::UnicodeString out;
    int32_t copied = 0;  // text before this is in `out`
    bool any = false;
    const bool done = scan16(text, starts, [&](const Groups& match) {
        any = true;
        out.append(text, copied, match[0].start - copied);
        copied = std::max(rewrite(match, out), match[0].limit);
        return copied;
    });
    if (!done) {
        noteFailure(failed);
        return text;
    }
    if (!any) return text;
    return out.append(text, copied, text.length() - copied);
}

icu::UnicodeString utf16(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}
