#include "kit/redact/LineCuts.hpp"

#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Lines.hpp"
#include "kit/redact/rules/Rules.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace {

// Every character the rules' "\s", "\h" or "\R" may take, and a few more: a blank too many
// only moves the look to the characters around it, which then decide.
bool isBlank(char32_t c) {
    if (c < 0x80) return (c >= '\t' && c <= '\r') || c == ' ' || (c >= 0x1C && c <= 0x1F);
    const auto code = UChar32(c);
    return u_isUWhiteSpace(code) || u_isWhitespace(code) || u_isspace(code) || c == 0x180E || c == 0x200B || c == 0xFEFF;
}

bool isSeparator(char32_t c) { return c == '=' || c == ':'; }

// A mark of emphasis or code, which may stand between a label's separator and its value.
bool isMark(char32_t c) { return c < 0x80 && Labels::marks.find(char(c)) != std::string_view::npos; }

bool isBullet(char32_t c) { return c == '-' || c == '*' || c == '+'; }

constexpr std::string_view memberWords[] = {"value", "name"};

bool isAsciiLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A character a credential after an authorization scheme may begin with; any past ASCII, which
// may match one of its letters when case is ignored.
bool mayBeginCredential(char32_t c) {
    if (c >= 0x80) return true;
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || std::string_view("._~+/=-").find(char(c)) != std::string_view::npos;
}

// The character at `at` (U+FFFD for a broken sequence, 0 past the end) and the offset past it.
std::pair<char32_t, std::size_t> characterAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {0, at};
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    UChar32 c = 0;
    U8_NEXT(bytes, at, text.size(), c);
    return {c < 0 ? U'\uFFFD' : char32_t(c), at};
}

// Where the line holding `at` ends.
std::size_t lineEndFrom(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const auto [c, next] = characterAt(text, at);
        if (Lines::endsLine(c)) break;
        at = next;
    }
    return at;
}

// Whether a list's number begins at `at`: digits, then "." or ")".
bool numberAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end > at && end < text.size() && (text[end] == '.' || text[end] == ')');
}

// Whether the word "value" or "name" (in any case) begins at `at`, after a bullet and blanks or a quote.
bool memberAt(std::string_view text, std::size_t at) {
    if (at < text.size() && isBullet(text[at])) {
        ++at;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    }
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
    return std::any_of(std::begin(memberWords), std::end(memberWords), [&](std::string_view word) {
        if (text.size() - at < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((text[at + i] | 0x20) != word[i]) return false;
        return true;
    });
}

}  // namespace

LineCuts::LineCuts(std::string_view text, Reach reach) : text_(text), reach_(reach) {
    for (const std::string& scheme : authorizationSchemes()) longestScheme_ = std::max(longestScheme_, scheme.size());
}

std::optional<std::size_t> LineCuts::next() {
    while (at_ < text_.size()) {
        // No cut inside a private key's block; what it holds is read on, as the other rules read it.
        if (text_[at_] == '-' && at_ >= keyEnd_ && reaches(reach_, Reach::privateKeyBlocks))
            if (const auto end = privateKeyBlockEnd(text_, at_)) keyEnd_ = *end;
        // Tags of emphasis after a separator belong to the label, as marks do.
        if (text_[at_] == '<' && afterSeparator_)
            if (const auto end = Labels::closingTagEnd(text_, at_)) {
                at_ = *end;
                placed('>');
                afterSeparator_ = true;
                continue;
            }
        const auto [c, next] = characterAt(text_, at_);
        if (isBlank(c)) {
            if (const auto cut = blanks()) return cut;
            continue;
        }
        if (lineStart_ && (c == '`' || c == '~' || c == '>') && reaches(reach_, Reach::fencedBlocks)) fence();
        if (c == '"' || c == '\'') quote(c);
        if (c == '/') inCredentials_ = at_ >= 2 && text_.compare(at_ - 2, 2, ":/") == 0;
        letter(c);
        // ":=" and "=>" are separators too.
        afterSeparator_ = isSeparator(c) || (afterSeparator_ && (isMark(c) || (c == '>' && before_ == '=')));
        bullet_ = (lineStart_ && isBullet(c)) || (digitsOnly_ && (c == '.' || c == ')'));
        digitsOnly_ = (lineStart_ || digitsOnly_) && c >= '0' && c <= '9';
        lineStart_ = false;
        before_ = c;
        at_ = next;
    }
    return std::nullopt;
}

void LineCuts::placed(char32_t c) {
    before_ = c;
    letters_.clear();
    oddLetters_ = false;
    afterSeparator_ = false;
    bullet_ = false;
    digitsOnly_ = false;
    lineStart_ = false;
}

std::optional<std::size_t> LineCuts::blanks() {
    std::optional<std::size_t> lineEnd;
    bool ascii = false;
    bool indented = false;  // the line of what follows begins with a blank
    char32_t after = 0;
    while (at_ < text_.size()) {
        const auto [c, next] = characterAt(text_, at_);
        if (!isBlank(c)) {
            after = c;
            break;
        }
        if (c == '\n') lineEnd = next;
        indented = !Lines::endsLine(c);
        if (Lines::endsLine(c)) {
            lineStart_ = true;
            lineBegin_ = next;
            digitsOnly_ = false;
        }
        ascii = ascii || c < 0x80;
        at_ = next;
    }
    const std::string_view word = letters_;
    const auto& schemes = authorizationSchemes();
    const bool scheme = oddLetters_ || std::any_of(schemes.begin(), schemes.end(), [&](const std::string& s) { return word.ends_with(s); });
    const bool cut = lineEnd && *lineEnd > keyEnd_ && !(reaches(reach_, Reach::quotedValues) && (open_[0] || open_[1])) &&
                     !(reaches(reach_, Reach::blanksAroundSeparator) && (afterSeparator_ || isSeparator(after))) &&
                     !(reaches(reach_, Reach::blanksAfterScheme) && scheme && mayBeginCredential(after)) &&
                     !(at_ < text_.size() && goesOn(lineBegin_, indented));
    letters_.clear();
    oddLetters_ = false;
    // Credentials in a URL hold no blank; one past ASCII is left to the look at the quote.
    if (ascii) inCredentials_ = false;
    return cut ? lineEnd : std::nullopt;
}

bool LineCuts::goesOn(std::size_t lineStart, bool indented) const {
    const char first = text_[at_];
    const auto read = [this](std::size_t at) { return characterAt(text_, at); };
    return (reaches(reach_, Reach::listLines) && (isBullet(first) || first == '#' || numberAt(text_, at_))) ||
           (reaches(reach_, Reach::tableRows) && first == '|') || (reaches(reach_, Reach::indentedLines) && indented) ||
           (reaches(reach_, Reach::memberLines) && memberAt(text_, at_)) ||
           (reaches(reach_, Reach::fencedBlocks) &&
            (fence_ || Fences::opening(read, lineStart, lineEndFrom(text_, at_))));
}

void LineCuts::fence() {
    const auto read = [this](std::size_t at) { return characterAt(text_, at); };
    const std::size_t end = lineEndFrom(text_, at_);
    if (fence_) {
        if (Fences::closes(read, lineBegin_, end, *fence_)) fence_.reset();
    } else {
        fence_ = Fences::opening(read, lineBegin_, end);
    }
}

void LineCuts::quote(char32_t c) {
    bool& open = open_[c == '\''];
    // Closed by the next quote of its kind that stays in the text the rule reads. Opened after a
    // separator or a bullet, or at a line's start, where a list item's continuation begins.
    if (open && !(reaches(reach_, Reach::urlCredentials) && inCredentials_)) open = false;
    if (!open && (afterSeparator_ || bullet_ || lineStart_)) open = true;
}

void LineCuts::letter(char32_t c) {
    if (isAsciiLetter(c)) {
        letters_.push_back(char(c | 0x20));
        if (letters_.size() > longestScheme_) letters_.erase(0, 1);
    } else if (c >= 0x80 && u_hasBinaryProperty(UChar32(c), UCHAR_CHANGES_WHEN_CASEFOLDED)) {
        oddLetters_ = true;
    } else {
        letters_.clear();
        oddLetters_ = false;
    }
}
