#include "kit/redact/HighEntropy.hpp"

#include "kit/redact/ByteClasses.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/text/Text.hpp"
#include "platform/formats/Utf8.hpp"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

using ByteClasses::isBase64Char;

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

}  // namespace

// On valid UTF-8, whose runs of these ASCII characters are those of the UTF-16 form the pattern
// reads: the matches of "[A-Za-z0-9+_=-]{32,}" are exactly the maximal runs of those characters
// that are 32 or longer. Then, as base64 counts "/" among its characters, runs of base64
// characters (with their "=" fill) that hold a "/" are judged whole, so a key is not let through
// in pieces.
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

std::string Redactor::scrubHighEntropy(std::string_view text) {
    std::string valid = Utf8::valid(text) ? std::string(text) : utf8(utf16(text));
    std::optional<std::string> scrubbed = scrubbedHighEntropy(valid);
    return scrubbed ? std::move(*scrubbed) : std::move(valid);
}

double Redactor::entropy(std::string_view text) {
    std::vector<std::size_t> counts;
    std::size_t total = 0;
    // A token of the high-entropy pass is ASCII without CR, each byte a character of its own, and
    // may be as long as the text: it is counted byte by byte, never cut into characters.
    if (ByteClasses::isAscii(text) && text.find('\r') == std::string_view::npos) {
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

