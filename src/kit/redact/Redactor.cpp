#include "kit/redact/Redactor.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/redact/LineCuts.hpp"
#include "kit/text/PathText.hpp"
#include "kit/text/Text.hpp"
#include "platform/Log.hpp"
#include "platform/files/Defaults.hpp"
#include "platform/formats/Utf8.hpp"

#include <nlohmann/json.hpp>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

constexpr std::string_view withheld = "<REDACTED>";

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '_' ||
           c == '=' || c == '-';
}

// Each maximal run of at least `minLength` bytes that pass `inRun`, as [start, limit) offsets, in order.
std::vector<std::pair<std::size_t, std::size_t>> runs(std::string_view text, bool (*inRun)(char), std::size_t minLength) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t at = 0; at < text.size();) {
        if (!inRun(text[at])) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < text.size() && inRun(text[at])) ++at;
        if (at - start >= minLength) found.emplace_back(start, at);
    }
    return found;
}

struct RuleText {
    std::string_view pattern;
    std::string_view replacement;
    // What every match holds, checked first, so that texts without it skip the rule (most do):
    // one of the "|"-separated texts of `needs`, and one of `alsoNeeds`; in the case-folded
    // text for a case-insensitive rule.
    std::string_view needs = {};
    std::string_view alsoNeeds = {};
    bool caseFolded = false;
    std::size_t base64Run = 0;
    bool (*shape)(std::string_view text) = nullptr;
    std::vector<int32_t> (*starts)(std::string_view text) = nullptr;
    std::vector<int32_t> (*startsIn16)(const icu::UnicodeString& text) = nullptr;
};

// The "|"-separated texts; "\|" is a "|" of a text.
std::vector<std::string> alternatives(std::string_view texts) {
    std::vector<std::string> found(1);
    for (std::size_t at = 0; at < texts.size(); ++at) {
        if (texts[at] == '\\' && at + 1 < texts.size()) found.back() += texts[++at];
        else if (texts[at] == '|') found.emplace_back();
        else found.back() += texts[at];
    }
    return found;
}

// Whether the UTF-8 text holds a run of `length` characters that pass `inRun` (all ASCII, so
// the runs are those of its UTF-16 form).
bool hasRun(std::string_view text, bool (*inRun)(char), std::size_t length) {
    std::size_t run = 0;
    for (const char c : text) {
        run = inRun(c) ? run + 1 : 0;
        if (run >= length) return true;
    }
    return false;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The full case folding of a UTF-8 text.
std::string folded(std::string_view text) {
    if (isAscii(text)) {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    return utf8(utf16(text).foldCase());
}

// Whether an ASCII text surely lacks, in any case, one of the lists of ASCII lower-case texts
// `needs` (every text of it): a look that makes no case-folded copy of a long text.
bool lacksAnyCase(std::string_view text, const std::vector<std::vector<std::string>>& needs) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto holds = [&](const std::string& part) {
        const std::boyer_moore_horspool_searcher searcher(
            part.begin(), part.end(), [&](char c) { return std::hash<char>()(lower(c)); },
            [&](char a, char b) { return lower(a) == lower(b); });
        return std::search(text.begin(), text.end(), searcher) != text.end();
    };
    const auto asciiLower = [](const std::string& part) {
        return isAscii(part) && std::none_of(part.begin(), part.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    };
    if (!isAscii(text)) return false;
    return std::any_of(needs.begin(), needs.end(), [&](const std::vector<std::string>& oneOf) {
        return std::all_of(oneOf.begin(), oneOf.end(), asciiLower) && std::none_of(oneOf.begin(), oneOf.end(), holds);
    });
}

// The text as well-formed UTF-8, each broken byte sequence as U+FFFD the way ICU reads it.
std::string readable(std::string_view text) {
    return Utf8::valid(text) ? std::string(text) : utf8(utf16(text));
}

// Every occurrence of `from` (valid UTF-8, as is `text`), left to right, replaced by `to`, as
// UnicodeString::findAndReplace does on the UTF-16 form; nothing when there is none.
std::optional<std::string> replacedEvery(std::string_view text, std::string_view from, std::string_view to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos) return std::nullopt;
    std::string out;
    std::size_t done = 0;
    for (; at != std::string::npos; at = text.find(from, done)) {
        out.append(text, done, at - done).append(to);
        done = at + from.size();
    }
    return out.append(text, done);
}

// Shapes of the UTF-8 text around what a rule's match holds. Each errs on the side of "yes": a
// byte past ASCII may be a letter or a blank of the pattern's classes, so it passes as either.
bool pastAscii(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isWordByte(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || pastAscii(c);
}

// The pattern's \s in ASCII: tab to carriage return and the space, not 0x1C-0x1F.
bool isBlankByte(char c) {
    return (c >= '\t' && c <= '\r') || c == ' ' || pastAscii(c);
}

// Where the run of bytes passing `inRun` that starts at `at` ends.
template <class InRun>
std::size_t runEnd(std::string_view text, std::size_t at, InRun inRun) {
    while (at < text.size() && inRun(text[at])) ++at;
    return at;
}

// "[A-Za-z0-9_-]", the characters of rule 10's and rule 12's tokens.
bool isDashedWordByte(char c) {
    return (isWordByte(c) && !pastAscii(c)) || c == '-';
}

// Rule 10: a prefix followed by 20 token characters (its "_" among them). A prefix inside a run
// already measured is followed by less of it.
bool vendorTokenShape(std::string_view text) {
    static constexpr std::string_view prefixes[] = {"glpat-", "npm", "hf", "whsec", "shpat", "dop_v1"};
    for (const std::string_view prefix : prefixes) {
        std::size_t measured = 0;
        for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
            if (at < measured) continue;
            measured = runEnd(text, at + prefix.size(), isDashedWordByte);
            if (measured - (at + prefix.size()) >= 20) return true;
        }
    }
    return false;
}

// Rule 13 (on the case-folded text): a scheme, blanks and 12 characters of a credential.
bool schemeShape(std::string_view text) {
    static constexpr std::string_view schemes[] = {"bearer", "basic", "token"};
    const auto inCredential = [](char c) {
        return (isWordByte(c) && !pastAscii(c) && c != '_') || std::string_view("._~+/=-").find(c) != std::string_view::npos;
    };
    for (const std::string_view scheme : schemes)
        for (std::size_t at = text.find(scheme); at != std::string_view::npos; at = text.find(scheme, at + 1)) {
            const std::size_t blanksEnd = runEnd(text, at + scheme.size(), isBlankByte);
            if (blanksEnd > at + scheme.size() && runEnd(text, blanksEnd, inCredential) - blanksEnd >= 12) return true;
        }
    return false;
}

// Rule 14: "://", a user of at least one character, ":", a password of at least one, "@".
bool credentialsShape(std::string_view text) {
    const auto scan = [&](std::size_t at, std::string_view stops) {
        while (at < text.size() && stops.find(text[at]) == std::string_view::npos &&
               (pastAscii(text[at]) || !isBlankByte(text[at])))
            ++at;
        return at;
    };
    for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 1)) {
        const std::size_t user = scan(at + 3, "/:@");
        if (user == at + 3 || user >= text.size() || text[user] != ':') continue;
        const std::size_t password = scan(user + 1, "/@");
        if (password > user + 1 && password < text.size() && text[password] == '@') return true;
    }
    return false;
}

// Rule 15 (on the case-folded text): a keyword inside a run of name characters that is
// followed by quotes, marks of emphasis or code or closing HTML tags of emphasis, blanks and
// "=", ":" or "|" (a table's cell). Calls `found(start)` with the start of each such run (the
// name of an assignment) until it returns false; whether it was called.
template <class Found>
bool forEachAssignedName(std::string_view text, Found found) {
    static constexpr std::string_view keywords[] = {"key",        "token",         "secret", "passw",
                                                    "pwd",        "credential",    "authorization", "cookie"};
    const auto isName = [](char c) { return isWordByte(c) || c == '.' || c == '-'; };
    bool any = false;
    for (const std::string_view keyword : keywords) {
        // A keyword inside a run already followed to its end ends the same way.
        std::size_t runEnd = 0;
        for (std::size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
            if (at < runEnd) continue;
            std::size_t end = at + keyword.size();
            while (end < text.size() && isName(text[end])) ++end;
            runEnd = end;
            for (std::optional<std::size_t> tagEnd = end; tagEnd; tagEnd = LineCuts::closingTagEnd(text, end)) {
                end = *tagEnd;
                while (end < text.size() && std::string_view("\"'*`").find(text[end]) != std::string_view::npos) ++end;
            }
            while (end < text.size() && isBlankByte(text[end])) ++end;
            if (end >= text.size() || (text[end] != '=' && text[end] != ':' && text[end] != '|')) continue;
            std::size_t start = at;
            while (start > 0 && isName(text[start - 1])) --start;
            any = true;
            if (!found(start)) return true;
        }
    }
    return any;
}

bool assignmentShape(std::string_view text) {
    return forEachAssignedName(text, [](std::size_t) { return false; });
}

// Where a table row whose first cell holds the name starting at `name` begins: its line's
// start, before the blanks and "|" in front of the name's marks; nothing for any other name.
std::optional<std::size_t> tableRowStart(std::string_view text, std::size_t name) {
    const auto isHorizontal = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = name;
    while (at > 0 && std::string_view("*_`").find(text[at - 1]) != std::string_view::npos) --at;
    while (at > 0 && isHorizontal(text[at - 1])) --at;
    if (at == 0 || text[at - 1] != '|') return std::nullopt;
    --at;
    while (at > 0 && isHorizontal(text[at - 1])) --at;
    if (at > 0 && std::string_view("\n\v\f\r").find(text[at - 1]) == std::string_view::npos) return std::nullopt;
    return at;
}

// Where a match of rule 15 can begin in an ASCII text: at the start of an assigned name, at
// the quote before it, or at the start of a table row whose first cell it is. ("\G" decides
// nothing there: a match ends before a blank or one of ",;&}]|", after a quote, at the end, or
// after the line break before a list's next item, which is tried as well.)
std::vector<int32_t> assignmentStarts(std::string_view text) {
    std::vector<int32_t> starts;
    forEachAssignedName(text, [&](std::size_t start) {
        if (start > 0 && (text[start - 1] == '"' || text[start - 1] == '\'')) starts.push_back(static_cast<int32_t>(start - 1));
        starts.push_back(static_cast<int32_t>(start));
        if (const auto row = tableRowStart(text, start)) starts.push_back(static_cast<int32_t>(*row));
        return true;
    });
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

// Where a match of rule 15 can begin in any text, as UTF-16 offsets: at each line's start, and
// at the start of a run of name characters, or at a quote before it, when the run is followed
// by quotes, marks or closing tags, blanks and "=" or ":". A character past ASCII may be a name
// character when case is ignored, or a blank, so it counts as either; never inside a surrogate
// pair. A run is measured once, from its first start.
std::vector<int32_t> assignmentStartsIn16(const icu::UnicodeString& text) {
    const int32_t length = text.length();
    const auto at = [&](int32_t i) { return i < length ? text.charAt(i) : char16_t(0); };
    const auto isAsciiName = [](char16_t c) {
        return c < 0x80 && (isWordByte(static_cast<char>(c)) || c == '.' || c == '-');
    };
    const auto inRun = [&](char16_t c) { return isAsciiName(c) || c >= 0x80; };
    const auto separatorAfter = [&](int32_t i) {
        for (bool more = true; more;) {
            while (std::u16string_view(u"\"'*`").find(at(i)) != std::u16string_view::npos) ++i;
            more = at(i) == u'<' && at(i + 1) == u'/';
            if (!more) break;
            int32_t end = i + 2;
            while (end < length && at(end) < 0x80 && isAsciiLetter(static_cast<char>(at(end)))) ++end;
            more = at(end) == u'>';
            if (more) i = end + 1;
        }
        while (i < length && (at(i) >= 0x80 || isBlankByte(static_cast<char>(at(i))))) ++i;
        return at(i) == u'=' || at(i) == u':';
    };
    std::vector<int32_t> starts;
    int32_t runEnd = -1;  // of the run last measured, and whether it is followed by a separator
    bool assigned = false;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = text.charAt(i);
        if (i > 0 && U16_IS_TRAIL(c) && U16_IS_LEAD(text.charAt(i - 1))) continue;
        if (i > 0 && isAsciiName(text.charAt(i - 1)) && c != u'"' && c != u'\'') continue;
        const int32_t from = c == u'"' || c == u'\'' ? i + 1 : i;
        if (from >= runEnd) {
            runEnd = from;
            while (runEnd < length && inRun(text.charAt(runEnd))) ++runEnd;
            assigned = runEnd > from && separatorAfter(runEnd);
        }
        if (assigned || i == 0 || LineCuts::endsLine(text.charAt(i - 1))) starts.push_back(i);
    }
    return starts;
}

// Where a match of rule 12 can begin in an ASCII text: at the start of a run of its characters
// that holds "eyJ" after a word boundary (at the run's start or after a "-"), the first of
// which the match commits to. ("\G" decides nothing: a match ends where such a run ends.) Given
// to the engine, which otherwise tries the rule's look-behind at every character of a long run.
std::vector<int32_t> webTokenStarts(std::string_view text) {
    std::vector<int32_t> starts;
    std::size_t runStart = 0;  // of the run holding `seen - 1`
    std::size_t seen = 0;
    for (std::size_t at = text.find("eyJ"); at != std::string_view::npos; at = text.find("eyJ", at + 1)) {
        for (; seen < at; ++seen)
            if (!isDashedWordByte(text[seen])) runStart = seen + 1;
        if (at > runStart && text[at - 1] != '-') continue;
        if (starts.empty() || starts.back() != static_cast<int32_t>(runStart))
            starts.push_back(static_cast<int32_t>(runStart));
    }
    return starts;
}

// Rule 17: "@" after a character of the local part, then a domain holding "." and two letters.
bool addressShape(std::string_view text) {
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        const char before = at > 0 ? text[at - 1] : ' ';
        if (!isWordByte(before) && before != '.' && before != '+' && before != '-') continue;
        for (std::size_t end = at + 1; end < text.size() && (isWordByte(text[end]) || text[end] == '-' || text[end] == '.');
             ++end)
            if (text[end] == '.' && end + 2 < text.size() && isAsciiLetter(text[end + 1]) && isAsciiLetter(text[end + 2]))
                return true;
    }
    return false;
}

// Applied in this order, each to the whole result of the one before.
//
// Written for ICU's engine, which keeps one backtracking frame per character in a counted
// loop "X{n,}" and in a possessive loop "X*+": they are written "X{n}X*" and "(?>X*)", the same
// match without the frames, so a long run neither slows down nor outgrows the stack. It does
// the same in a loop over a class written as an escape ("\s*", "\h+", "\S+"), which is
// written as a bracketed class ("[\s]*", "[\h]+", "[^\s]+"), the same characters: a
// megabyte of blanks inside a match is then one frame, not a million. A loop over one
// character (a bracketed class of one is that character) is taken in pieces of 4096,
// "-(?:-{4096})*-*" for "-+", one frame a piece.
//
// Several rules start with "(?:\G|(?<!C))", C being the class their match begins with: a match
// can then start only where a run of C begins (or where the last match ended), so a long run
// is scanned once instead of once from every position. That never moves a match: wherever the
// plain pattern first matches inside a run, it matches at the run's start as well.
constexpr RuleText ruleTexts[] = {
    // 1. PEM private-key block, to its end line or to the end of the text.
    {R"re(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z ]*PRIVATE KEY-----|$))re", "<PRIVATE_KEY>",
     "PRIVATE KEY-----"},
    // 2. Long base64 data, optionally as a data URL.
    {R"re((?:data:[\w/+.-]+;base64,)?(?:\G|(?<![A-Za-z0-9+/]))[A-Za-z0-9+/]{200}[A-Za-z0-9+/]*={0,2})re", "<BASE64>",
     {}, {}, false, 200},
    // 3. Anthropic API key.
    {R"re(\bsk-ant-[A-Za-z0-9_-]{10}[A-Za-z0-9_-]*)re", "<SECRET>", "sk-ant-"},
    // 4. Stripe secret, restricted and publishable keys.
    {R"re(\b(?:sk|rk|pk)_(?:live|test)_[A-Za-z0-9]{10}[A-Za-z0-9]*)re", "<SECRET>", "_live_|_test_"},
    // 5. OpenAI-style secret key.
    {R"re(\bsk-[A-Za-z0-9_-]{16}[A-Za-z0-9_-]*)re", "<SECRET>", "sk-"},
    // 6. GitHub tokens and fine-grained personal access tokens.
    {R"re(\b(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{20}[A-Za-z0-9]*|\bgithub_pat_[A-Za-z0-9_]{20}[A-Za-z0-9_]*)re", "<SECRET>",
     "ghp_|gho_|ghu_|ghs_|ghr_|github_pat_"},
    // 7. AWS access key ids, long-term and temporary.
    {R"re(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)re", "<SECRET>", "AKIA|ASIA"},
    // 8. Slack tokens.
    {R"re(\bxox[abposr]-[A-Za-z0-9-]{10}[A-Za-z0-9-]*)re", "<SECRET>", "xox"},
    // 9. Google API key.
    {R"re(\bAIza[A-Za-z0-9_-]{35})re", "<SECRET>", "AIza"},
    // 10. GitLab, npm, Hugging Face, webhook signing, Shopify and DigitalOcean tokens.
    {R"re(\b(?:glpat-|npm|hf|whsec|shpat|dop_v1)_?[A-Za-z0-9_-]{20}[A-Za-z0-9_-]*)re", "<SECRET>",
     "glpat-|npm|hf|whsec|shpat|dop_v1", {}, false, 0, vendorTokenShape},
    // 11. SendGrid API key.
    {R"re(\bSG\.[\w-]{16}[\w-]*\.[\w-]{16}[\w-]*)re", "<SECRET>", "SG."},
    // 12. JSON web token. Group 1 is the part of the run before "eyJ", kept: starting at the
    //     run and committing to its first "eyJ" keeps "eyJ-eyJ-eyJ…" linear.
    {R"re((?:\G|(?<![A-Za-z0-9_-]))((?>[A-Za-z0-9_-]*?(?=\beyJ)))eyJ(?>[A-Za-z0-9_-]{10}[A-Za-z0-9_-]*)\.(?>[A-Za-z0-9_-]{10}[A-Za-z0-9_-]*)\.[A-Za-z0-9_-]+)re",
     "$1<JWT>", "eyJ", {}, false, 0, nullptr, webTokenStarts},
    // 13. Authorization scheme and credential.
    {R"re((?i)\b(bearer|basic|token)[\s]+[A-Za-z0-9._~+/=-]{12}[A-Za-z0-9._~+/=-]*)re", "$1 <SECRET>",
     "bearer|basic|token", {}, true, 0, schemeShape},
    // 14. Credentials inside a URL. Group 1 is the part of the run before the scheme's first
    //     letter (digits, "+", ".", "-"), kept.
    {R"re((?i)(?:\G|(?<![a-z0-9+.-]))((?>[0-9+.-]*))([a-z](?>[a-z0-9+.-]*)://)(?>[^/\s:@]+):(?>[^/\s@]+)@)re",
     "$1$2<CREDS>@", "://", {}, false, 0, credentialsShape},
    // 15. Key-like assignment: the name, quotes, separator and blanks stay, the value goes.
    //     The name is the whole run of name characters holding a keyword; finding the keyword
    //     inside an atomic group and never giving back a run keeps it linear. The lookahead
    //     first asks whether the run is followed by "=" or ":" at all, which most words are not.
    //     A spaced assignment after the separator ("password: db_pass = x") is a label and
    //     its name: they stay, and the value after them goes. So is a quoted name in the shape
    //     of a JSON member (password: "db_pass": "x"): blanks but no line end, one "=" or ":",
    //     and a quoted value on the same line; any other quoted run is the value itself. A name
    //     ending in its separator is a label only at the start of a line, as a nested mapping
    //     writes it ("Token:\n  user: bob"); on the separator's line it is the value
    //     ("password: hunter13: wrong password"). A value directly followed by a colon may be a
    //     name itself ("password: db_pass: hunter15"), so the run after it on the same line
    //     goes too, and the next while each ends in a colon; "=" does not chain, as base64
    //     padding ends a value with it ("token=dGVzdA== next"); a quoted value may have
    //     blanks before its colon ("password: "db_pass" : x"). Each link is atomic, so that
    //     the stack keeps one frame per link, and past a hundred links the rest of the line
    //     goes: a longer chain would run the matcher out of stack and cost the whole text.
    //     Markdown, HTML and YAML: marks of emphasis or code around a name, before or after
    //     its colon, belong to the label ("**Password:** x", "<b>password</b>: x"); a value
    //     in backticks is quoted, within its line. A list below a label is its value: each
    //     item at the first one's indent, up to a line that is none, loses the rest of its
    //     line (one that is a label itself keeps its name: "token:\n  - db_pass: x"). The
    //     match of an item keeps the line break before the next one, where the next match
    //     goes on ("\G" after a line break). In a table row whose first cell is a label, the
    //     second cell is the value, unless the next line is the table's separator row, which
    //     makes it the header. Groups 2 and 3 say which kind of label was found (table,
    //     assignment), 4 is an item's indent and 5 says it is one; 6, kept, is the break
    //     before the next item.
    {R"re((?i)()re"
     // a table row's first cell
     R"re((?:(?:\A|(?<=\v))(?>[\h]*)\|(?>[\h]*)(?>[*_`]*)(?>[A-Za-z0-9_.-]*(?:key|token|secret|passw(?:or)?d|pwd|credential|authorization|auth_?token|cookie))(?>[A-Za-z0-9_.-]*)(?>[*_`]*):?(?>[*_`]*)(?>[\h]*)\|(?>[\h]*)(?=[^|\s]))re"
     R"re((?!(?>.*)\R(?>[\h]*)\|?(?>[\h]*):?(?>-(?:-{4096})*-*):?(?>[\h]*)\|(?>[\h]*):?-)())re"
     // or a name, its marks and separator
     R"re(|(?>["']?)(?:\G|(?<![A-Za-z0-9_.-]))(?=(?>[A-Za-z0-9_.-]+)(?>["'*`]*)(?>(?:</(?:b|strong|em|i|code)>(?>["'*`]*)){0,3})(?>[\s]*)[=:]))re"
     R"re((?>[A-Za-z0-9_.-]*(?:key|token|secret|passw(?:or)?d|pwd|credential|authorization|auth_?token|cookie))(?>[A-Za-z0-9_.-]*))re"
     R"re((?>["'*`]*)(?>(?:</(?:b|strong|em|i|code)>(?>["'*`]*)){0,3})(?>[\s]*)[=:])re"
     R"re((?:(?<=:)(?=[*_`<])(?>[*_`]*)(?>(?:</(?:b|strong|em|i|code)>(?>[*_`]*)){0,3})(?<=[*_`>])(?=\s))?)re"
     // the names after it
     R"re((?:(?>[\s]*)(?:"(?>[A-Za-z0-9_.-]+)"(?>[ \t]*)[=:](?=[ \t]*["'])|'(?>[A-Za-z0-9_.-]+)'(?>[ \t]*)[=:](?=[ \t]*["'])|(?>[A-Za-z0-9_.-]+)(?>[\s]+)[=:]))re"
     R"re(|(?>[\h]*)\R(?>[\s]*)(?>[A-Za-z0-9_.-]+)[=:](?=\s)){0,4})re"
     // then a list's first item, or blanks
     R"re((?:(?>[\h]*)\R(?>[\s]*\R)?(?=[\h]*[-*+]\h)|(?>[\s]*)()))re"
     // or the next item of a list
     R"re(|\G(?<=\v)))re"
     // an item's bullet, and its name when it is a label
     R"re((?:\2|\3|([\h]*)[-*+](?>[\h]+)(?:(?>[A-Za-z0-9_.-]+)[=:](?=\s)(?>[\s]*))?())))re"
     // the value: a table cell
     R"re((?:\2[^|\s](?:[^|\v]*[^|\s])?)re"
     // an item's line
     R"re(|\5(?:"(?>[^"]*)"(?>.*)|'(?>[^']*)'(?>.*)|(?>.+)))re"
     // or a value and its chain
     R"re(|(?:"(?>[^"]*)"|'(?>[^']*)'|`(?>[^`\r\n]*)`|(?>[^\s,;&}\]]+)))re"
     R"re((?>(?:(?<=:)|(?<=["'`])(?>[\h]*):|:)(?>[\h]*)(?:"(?>[^"]*)"|'(?>[^']*)'|`(?>[^`\r\n]*)`|(?>[^\s,;&}\]]+))){0,100})re"
     R"re((?:(?=(?:(?<=:)|(?<=["'`])[\h]*:|:)[\h]*[^\s,;&}\]]).*)?))re"
     // the break before the next item
     R"re((\R(?>[\s]*\R)?(?=\4[-*+]\h))?)re",
     "$1<REDACTED>$6", "key|token|secret|passw|pwd|credential|authorization|cookie", "=|:|\\|", true, 0, assignmentShape,
     assignmentStarts, assignmentStartsIn16},
    // 16. Secret command-line option.
    {R"re((?i)(--(?:password|token|api-key|secret)[ =])[^\s]+)re", "$1<REDACTED>", "--password|--token|--api-key|--secret", {}, true},
    // 17. E-mail address.
    {R"re((?:\G|(?<![\w.+-]))(?>[\w.+-]+)@[\w-]+(?:\.[\w-]+)*\.[A-Za-z]{2}[A-Za-z]*\b)re", "<EMAIL>", "@", {}, false, 0, addressShape},
};

// Whether the token holds a lower-case UUID, "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}",
// looked for on the bytes: a long token is not copied to be searched. At most the shape's
// length is compared from each place, so a token of any length is read in one sweep.
bool holdsUuid(std::string_view token) {
    static constexpr std::string_view shape = "........-....-....-....-............";
    const auto fits = [](char c, char want) {
        return want == '-' ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    };
    for (std::size_t start = 0; start + shape.size() <= token.size(); ++start) {
        std::size_t i = 0;
        while (i < shape.size() && fits(token[start + i], shape[i])) ++i;
        if (i == shape.size()) return true;
    }
    return false;
}

bool keepsToken(std::string_view token) {
    bool hexOnly = true;
    bool digit = false;
    bool letter = false;
    for (const char c : token) {
        hexOnly = hexOnly && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-');
        digit = digit || (c >= '0' && c <= '9');
        letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    if (hexOnly || !digit || !letter || holdsUuid(token)) return true;
    return Redactor::entropy(token) <= 4.0;
}

// Whether the letters of a run are spread as in random text: both cases make at least a fifth
// of them, and a run of one case is on average shorter than three letters. Paths, the other
// long runs that hold "/", are made of words and fail this.
bool lettersLookRandom(std::string_view token) {
    std::size_t upper = 0;
    std::size_t lower = 0;
    std::size_t caseRuns = 0;
    int last = 0;  // 1 upper, 2 lower, 0 anything else
    for (const char c : token) {
        const int now = (c >= 'A' && c <= 'Z') ? 1 : (c >= 'a' && c <= 'z') ? 2 : 0;
        upper += now == 1;
        lower += now == 2;
        caseRuns += now != 0 && now != last;
        last = now;
    }
    const std::size_t letters = upper + lower;
    return 5 * upper >= letters && 5 * lower >= letters && letters < 3 * caseRuns;
}

// The text with each of the runs `found` that `goes` replaced by "<SECRET>"; nothing when none goes.
template <class Goes>
std::optional<std::string> secretsReplaced(std::string_view text,
                                           const std::vector<std::pair<std::size_t, std::size_t>>& found, Goes goes) {
    std::optional<std::string> out;
    std::size_t done = 0;
    for (const auto& [start, limit] : found) {
        if (!goes(text.substr(start, limit - start))) continue;
        if (!out) out.emplace();
        out->append(text, done, start - done).append("<SECRET>");
        done = limit;
    }
    if (out) out->append(text, done);
    return out;
}

// The high-entropy pass over valid UTF-8, whose runs of these ASCII characters are those of the
// UTF-16 form the pattern reads: the matches of "[A-Za-z0-9+_=-]{32,}" are exactly the maximal
// runs of those characters that are 32 or longer. Then, as base64 counts "/" among its
// characters, runs of base64 characters (with their "=" fill) that hold a "/" are judged whole,
// so a key is not let through in pieces. Nothing when no token goes.
std::optional<std::string> scrubbedHighEntropy(std::string_view text) {
    std::optional<std::string> tokensOut = secretsReplaced(text, runs(text, isTokenChar, 32), [](std::string_view token) {
        return !keepsToken(token);
    });
    const std::string_view afterTokens = tokensOut ? std::string_view(*tokensOut) : text;
    auto base64 = runs(afterTokens, isBase64Char, 32);
    for (auto& [start, limit] : base64) {
        const std::size_t end = limit;
        while (limit < afterTokens.size() && limit - end < 2 && afterTokens[limit] == '=') ++limit;
    }
    std::optional<std::string> base64Out = secretsReplaced(afterTokens, base64, [](std::string_view run) {
        return run.find('/') != std::string_view::npos && lettersLookRandom(run) && !keepsToken(run);
    });
    return base64Out ? std::move(base64Out) : std::move(tokensOut);
}

std::vector<std::string> nameParts(std::string_view fullName) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= fullName.size()) {
        std::size_t end = fullName.find(' ', start);
        if (end == std::string_view::npos) end = fullName.size();
        const std::string_view part = fullName.substr(start, end - start);
        if (Text::characterCount(part) >= 3) parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool Redactor::Rule::mayMatch(std::string_view text) const {
    for (const auto& oneOf : needs)
        if (std::none_of(oneOf.begin(), oneOf.end(), [&](const std::string& part) { return text.find(part) != text.npos; }))
            return false;
    return (base64Run == 0 || hasRun(text, isBase64Char, base64Run)) && (!shape || shape(text));
}

// A text on its way through the steps: always as UTF-8, for the looks before each step, and
// besides it at most one other form, made when a step needs it: its UTF-16 form (what ICU
// searches) or its case-folded copy (what a case-insensitive rule's look reads), so that a long
// text never holds both (three times its size). Valid UTF-8 is read where it lies until a step
// changes it, so a long text is not copied to be looked at.
struct Redactor::Draft {
    std::string_view plain;  // the text passed in, or `made`
    std::string made;
    std::optional<icu::UnicodeString> wide;
    std::optional<std::string> lowered;

    explicit Draft(std::string_view text) : plain(text) {
        if (!Utf8::valid(text)) rewrote(utf8(utf16(text)));
    }
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    const std::string& caseFolded() {
        if (!lowered) {
            wide.reset();
            lowered = folded(plain);
        }
        return *lowered;
    }
    // Whether the text surely lacks, in any case, one of the lists of `needs`: looked at on the
    // case-folded copy once there is one, else on the text itself, so as not to make it.
    bool surelyLacks(const std::vector<std::vector<std::string>>& needs) const {
        return !lowered && lacksAnyCase(plain, needs);
    }
    icu::UnicodeString& utf16Form() {
        if (!wide) {
            lowered.reset();
            wide = utf16(plain);
        }
        return *wide;
    }
    // After a step rewrote the UTF-16 form / made the text anew as UTF-8.
    void rewroteWide() {
        made = utf8(*wide);
        plain = made;
        lowered.reset();
    }
    void rewrote(std::string text) {
        made = std::move(text);
        plain = made;
        wide.reset();
        lowered.reset();
    }
    // The text made; nothing while it is still the text passed in.
    std::optional<std::string> result() {
        return plain.data() == made.data() ? std::optional(std::move(made)) : std::nullopt;
    }
};

Redactor::Redactor(std::string home, std::string_view fullName, const Defaults& defaults, Log& log)
    : home_(std::move(home)), user_(basename(home_)), names_(nameParts(fullName)), defaults_(&defaults), log_(&log) {
    auto compiled = std::make_shared<Compiled>();
    for (const RuleText& text : ruleTexts) {
        Rule rule{Regex(text.pattern), std::string(text.replacement), {}, text.caseFolded, text.base64Run, text.shape,
                  text.starts, text.startsIn16};
        for (const auto needs : {text.needs, text.alsoNeeds})
            if (!needs.empty()) rule.needs.push_back(alternatives(needs));
        compiled->rules.push_back(std::move(rule));
    }
    if (Text::characterCount(user_) >= 3) {
        compiled->userAnyCase.emplace(user_, Regex::Options{.caseInsensitive = true, .literal = true});
        compiled->userFolded = folded(readable(user_));
    }
    compiled->home = readable(home_);
    compiled->usersFolder = readable("-Users-" + user_);
    for (const auto& name : names_) compiled->names.push_back(readable(name));
    if (home_.find_first_not_of('/') != std::string::npos) compiled->cutHome = compiled->home;
    compiled->lineCuts = LineCuts::homeAllowsCuts(compiled->cutHome) && LineCuts::nameAllowsCuts(user_) &&
                         std::all_of(names_.begin(), names_.end(), LineCuts::nameAllowsCuts);
    compiled_ = std::move(compiled);
}

std::optional<std::string> Redactor::homeReplaced(std::string_view text) const {
    if (home_.find_first_not_of('/') == std::string::npos) return std::nullopt;
    return replacedEvery(text, compiled_->home, "~");
}

void Redactor::replaceNames(Draft& text) const {
    if (compiled_->userAnyCase) {
        if (auto out = replacedEvery(text.plain, compiled_->usersFolder, "-Users-USER")) text.rewrote(std::move(*out));
        // Most texts do not hold the user's name in any case: a look at the case-folded text first.
        if (!text.surelyLacks({{compiled_->userFolded}}) &&
            text.caseFolded().find(compiled_->userFolded) != std::string::npos) {
            icu::UnicodeString& wide = text.utf16Form();
            wide = compiled_->userAnyCase->replaceAll16(wide, u"USER");
            text.rewroteWide();
        }
    }
    for (const auto& name : compiled_->names)
        if (auto out = replacedEvery(text.plain, name, "NAME")) text.rewrote(std::move(*out));
}

std::string Redactor::failed(std::string_view what, std::string_view text) const {
    log_->write("RevedOzovez: redactor: " + std::string(what) + " could not run on a text of " +
                std::to_string(text.size()) + " bytes; the whole text was withheld");
    return std::string(withheld);
}

std::string Redactor::operator()(std::string_view text) const {
    std::optional<std::string> out = rewritten(text);
    return out ? std::move(*out) : std::string(text);
}

std::optional<std::string> Redactor::rewritten(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    Draft draft(text);
    if (auto out = homeReplaced(draft.plain)) draft.rewrote(std::move(*out));
    for (std::size_t i = 0; i < compiled_->rules.size(); ++i) {
        const Rule& rule = compiled_->rules[i];
        if (rule.caseFolded && draft.surelyLacks(rule.needs)) continue;
        const std::string_view look = rule.caseFolded ? std::string_view(draft.caseFolded()) : draft.plain;
        if (!rule.mayMatch(look)) continue;
        // Read before the UTF-16 form is made, which lets go of the case-folded copy.
        auto starts = rule.starts && isAscii(draft.plain) ? std::optional(rule.starts(look)) : std::nullopt;
        bool broke = false;
        icu::UnicodeString& wide = draft.utf16Form();
        if (!starts && rule.startsIn16) starts = rule.startsIn16(wide);
        const icu::UnicodeString replacement = utf16(rule.replacement);
        icu::UnicodeString replaced = starts ? rule.pattern.replaceAt16(wide, replacement, *starts, &broke)
                                             : rule.pattern.replaceAll16(wide, replacement, &broke);
        if (broke) return failed("rule " + std::to_string(i + 1), text);
        if (replaced == wide) continue;
        wide = std::move(replaced);
        draft.rewroteWide();
    }
    // The pass works on the UTF-8, which it may copy once or twice.
    draft.wide.reset();
    if (auto scrubbed = scrubbedHighEntropy(draft.plain)) draft.rewrote(std::move(*scrubbed));
    replaceNames(draft);
    return draft.result();
}

std::string Redactor::scrubHighEntropy(std::string_view text) {
    std::string valid = readable(text);
    std::optional<std::string> scrubbed = scrubbedHighEntropy(valid);
    return scrubbed ? std::move(*scrubbed) : std::move(valid);
}

double Redactor::entropy(std::string_view text) {
    std::vector<std::size_t> counts;
    std::size_t total = 0;
    // A token of the high-entropy pass is ASCII without CR, each byte a character of its own, and
    // may be as long as the text: it is counted byte by byte, never cut into characters.
    if (isAscii(text) && text.find('\r') == std::string_view::npos) {
        counts.assign(128, 0);
        for (const char c : text) ++counts[static_cast<unsigned char>(c)];
        total = text.size();
    } else {
        std::map<std::string, std::size_t> byCharacter;
        for (auto& character : Text::characters(text)) {
            ++byCharacter[std::move(character)];
            ++total;
        }
        for (const auto& [character, count] : byCharacter) counts.push_back(count);
    }
    double bits = 0;
    for (const std::size_t count : counts) {
        if (count == 0) continue;
        const double p = static_cast<double>(count) / static_cast<double>(total);
        bits -= p * std::log2(p);
    }
    return bits;
}

Event Redactor::event(Event event) const {
    for (auto* field : {&event.title, &event.app, &event.target})
        if (*field) **field = (*this)(**field);
    if (event.frame) {
        std::string frame = readable(*event.frame);
        if (auto out = homeReplaced(frame)) frame = std::move(*out);
        event.frame = std::move(frame);
        if (excluded(event.bundle)) event.frame.reset();
    }
    for (auto& [key, value] : event.detail) value = json(value);
    return event;
}

JSON Redactor::json(const JSON& value) const {
    if (const auto text = value.string()) return JSON::s((*this)(*text));
    if (auto items = value.array()) {
        for (auto& item : *items) item = json(item);
        return JSON::a(std::move(*items));
    }
    return value;
}

const std::set<std::string, std::less<>>& Redactor::defaultExcluded() {
    static const std::set<std::string, std::less<>> bundles = {
        "com.revedozovez.companion", "com.1password.1password", "com.agilebits.onepassword7",
        "com.apple.keychainaccess",  "com.apple.Passwords",     "com.bitwarden.desktop",
        "com.lastpass.LastPass",     "com.dashlane.dashlanephonefinal",
        // Linux
        "org.keepassxc.KeePassXC", "keepassxc", "keepass2", "1password", "bitwarden", "org.gnome.seahorse.Application",
        "org.gnome.World.Secrets", "org.kde.kwalletmanager5",
        // This program's window class and instance, as the desktop reports them.
        "Vazezi Ruvuru", "vazezi-ruvuru",
    };
    return bundles;
}

bool Redactor::excludedIgnoringCase(std::string_view name) const {
    const std::string wanted = Text::lower(name);
    for (const std::string& id : defaultExcluded())
        if (Text::lower(id) == wanted) return true;
    const std::optional<nlohmann::json> listed = defaults_->get("excludedApps");
    if (!listed || !listed->is_array()) return false;
    return std::any_of(listed->begin(), listed->end(), [&](const nlohmann::json& item) {
        return item.is_string() && Text::lower(item.get_ref<const std::string&>()) == wanted;
    });
}

bool Redactor::excluded(const std::optional<std::string>& bundle) const {
    if (!bundle) return false;
    if (defaultExcluded().contains(*bundle)) return true;
    const std::optional<nlohmann::json> listed = defaults_->get("excludedApps");
    if (!listed || !listed->is_array()) return false;
    if (!std::all_of(listed->begin(), listed->end(), [](const nlohmann::json& item) { return item.is_string(); }))
        return false;
    return std::any_of(listed->begin(), listed->end(),
                       [&](const nlohmann::json& item) { return item.get_ref<const std::string&>() == *bundle; });
}
