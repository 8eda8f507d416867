#include "kit/text/Text.hpp"

#include "platform/formats/Utf8.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace Text {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Pure ASCII without CR: every byte is one character (CR LF is the only ASCII pair that
// forms one cluster).
bool isSimple(std::string_view text) {
    return isAscii(text) && text.find('\r') == std::string_view::npos;
}

// Character boundaries as byte offsets into `utf8`, which must be valid UTF-8. Calls
// `visit(offset)` for each boundary after the start, in order (from the end backwards, each
// boundary before the end, when `backwards`), until it returns false.
template <class Visit>
void forEachBoundary(std::string_view utf8, Visit visit, bool backwards = false) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (U_SUCCESS(status)) breaks->setText(text, status);
    if (U_SUCCESS(status)) {
        if (backwards) breaks->last();
        const auto step = [&] { return backwards ? breaks->previous() : breaks->next(); };
        for (int32_t at = step(); at != icu::BreakIterator::DONE; at = step())
            if (!visit(static_cast<std::size_t>(at))) break;
    }
    utext_close(text);
}

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> decodingTable() {
    std::array<int, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return table;
}

}  // namespace

std::string_view readable(std::string_view text, std::string& repaired) {
    if (Utf8::valid(text)) return text;
    repaired = lossyUtf8(text);
    return repaired;
}

std::size_t characterCount(std::string_view text) {
    if (isAscii(text)) {
        std::size_t pairs = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++pairs;
        return text.size() - pairs;
    }
    std::string repaired;
    std::size_t count = 0;
    forEachBoundary(readable(text, repaired), [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    if (isSimple(text)) {
        for (const char c : text) out.emplace_back(1, c);
        return out;
    }
    const std::string clean = lossyUtf8(text);
    std::size_t start = 0;
    forEachBoundary(clean, [&](std::size_t at) {
        out.push_back(clean.substr(start, at - start));
        start = at;
        return true;
    });
    return out;
}

std::string prefix(std::string_view text, std::size_t n) {
    if (isSimple(text)) return std::string(text.substr(0, n));
    std::string repaired;
    const std::string_view clean = readable(text, repaired);
    std::size_t end = n == 0 ? 0 : clean.size();
    std::size_t seen = 0;
    if (n > 0) {
        forEachBoundary(clean, [&](std::size_t at) {
            if (++seen < n) return true;
            end = at;
            return false;
        });
    }
    return std::string(clean.substr(0, end));
}

// Counted from the end, so a long text's last characters cost no more than its first.
std::string suffix(std::string_view text, std::size_t n) {
    if (isSimple(text)) return std::string(text.substr(text.size() - std::min(n, text.size())));
    std::string repaired;
    const std::string_view clean = readable(text, repaired);
    std::size_t start = n == 0 ? clean.size() : 0;
    std::size_t seen = 0;
    if (n > 0) {
        forEachBoundary(
            clean,
            [&](std::size_t at) {
                if (++seen < n) return true;
                start = at;
                return false;
            },
            true);
    }
    return std::string(clean.substr(start));
}

bool longerThan(std::string_view text, std::size_t n) {
    if (text.size() <= n) return false;  // every character takes at least one byte
    if (isAscii(text)) return characterCount(text) > n;
    std::string repaired;
    std::size_t count = 0;
    forEachBoundary(readable(text, repaired), [&](std::size_t) { return ++count <= n; });
    return count > n;
}

std::string trim(std::string_view text) {
    std::string repaired;
    return std::string(trimmedValid(readable(text, repaired)));
}

void trimInPlace(std::string& text) {
    if (!Utf8::valid(text)) text = lossyUtf8(text);
    const std::string_view kept = trimmedValid(text);
    const auto start = std::size_t(kept.data() - text.data());
    text.erase(start + kept.size());
    text.erase(0, start);
}

// Offsets of any size: a text may be longer than ICU's 32-bit lengths.
std::string_view trimmedValid(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, text.size(), c);
        if (!u_isUWhiteSpace(c)) break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Valid text: the character before `end` starts at the last byte that is no trail byte.
        std::size_t previous = end - 1;
        while (previous > start && U8_IS_TRAIL(bytes[previous])) --previous;
        std::size_t next = previous;
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        if (!u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(start, end - start);
}

namespace {

// Case mapping by the root locale; ASCII text takes the short way.
template <char From, char To>
std::string mapCase(std::string_view text, void (*wide)(icu::UnicodeString&)) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= From && c <= To) c = static_cast<char>(c ^ 0x20);
        return out;
    }
    icu::UnicodeString mapped = icu::UnicodeString::fromUTF8(lossyUtf8(text));
    wide(mapped);
    std::string out;
    mapped.toUTF8String(out);
    return out;
}

}  // namespace

std::string lower(std::string_view text) {
    return mapCase<'A', 'Z'>(text, [](icu::UnicodeString& wide) { wide.toLower(icu::Locale::getRoot()); });
}

std::string upper(std::string_view text) {
    return mapCase<'a', 'z'>(text, [](icu::UnicodeString& wide) { wide.toUpper(icu::Locale::getRoot()); });
}

std::string nfc(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composer = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(lossyUtf8(text));
    if (U_FAILURE(status)) return lossyUtf8(text);
    const icu::UnicodeString composed = composer->normalize(wide, status);
    if (U_FAILURE(status)) return lossyUtf8(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string escapeControls(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        constexpr std::string_view hex = "0123456789abcdef";
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
    }
    return out;
}

std::string lossyUtf8(std::string_view bytes) {
    return Utf8::lossy(bytes);
}

std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const auto word = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) << 16 |
                                                static_cast<unsigned char>(bytes[at + 1]) << 8 |
                                                static_cast<unsigned char>(bytes[at + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(word >> shift) & 0x3F]);
    }
    const std::size_t rest = bytes.size() - at;
    if (rest > 0) {
        uint32_t word = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) << 16);
        if (rest == 2) word |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1]) << 8);
        out.push_back(alphabet[(word >> 18) & 0x3F]);
        out.push_back(alphabet[(word >> 12) & 0x3F]);
        out.push_back(rest == 2 ? alphabet[(word >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> fromBase64(std::string_view text) {
    static constexpr std::array<int, 256> table = decodingTable();
    if (text.size() % 4 != 0) return std::nullopt;
    const std::size_t fill = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t word = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size() - fill; ++i) {
        const int value = table[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;
        word = (word << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((word >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace Text
