#include "kit/redact/Holes.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::u16string_view, 8> texts = {u"<REDACTED>", u"<SECRET>", u" <SECRET>", u"<CREDS>@",
                                                      u"<JWT>",      u"<EMAIL>",  u"<BASE64>",  u"<PRIVATE_KEY>"};

}  // namespace

std::u16string_view Placeholders::text(Which which) { return texts[which]; }

std::optional<Placeholders::Which> Placeholders::named(std::string_view text) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (std::equal(text.begin(), text.end(), texts[i].begin(), texts[i].end(),
                       [](char a, char16_t b) { return char16_t(static_cast<unsigned char>(a)) == b; }))
            return Which(i);
    return std::nullopt;
}

bool Placeholders::isOne(const icu::UnicodeString& text, int32_t start, int32_t limit) {
    if (limit - start < 5 || text.charAt(start) != u'<' || text.charAt(limit - 1) != u'>') return false;
    return std::any_of(texts.begin(), texts.end(), [&](std::u16string_view placeholder) {
        if (placeholder.front() != u'<' || std::size_t(limit - start) != placeholder.size()) return false;
        for (std::size_t i = 0; i < placeholder.size(); ++i)
            if (text.charAt(start + int32_t(i)) != placeholder[i]) return false;
        return true;
    });
}

void Holes::add(const icu::UnicodeString& text, const std::vector<Hole>& later) {
    if (later.empty()) return;
    std::vector<Hole> merged;
    merged.reserve(holes_.size() + later.size());
    std::size_t i = 0;  // the next of `holes_` not yet in `merged`
    for (const Hole& hole : later) {
        if (hole.limit <= hole.start || Placeholders::isOne(text, hole.start, hole.limit)) continue;
        while (i < holes_.size() && holes_[i].limit <= hole.start) merged.push_back(holes_[i++]);
        // The earlier holes it meets, holes_[i, j): it takes their place when it holds them all.
        std::size_t j = i;
        while (j < holes_.size() && holes_[j].start < hole.limit) ++j;
        if (j == i) {
            merged.push_back(hole);
        } else if (hole.start <= holes_[i].start && hole.limit >= holes_[j - 1].limit &&
                   (hole.start < holes_[i].start || hole.limit > holes_[j - 1].limit || j - i > 1)) {
            merged.push_back(hole);
            i = j;
        }
    }
    while (i < holes_.size()) merged.push_back(holes_[i++]);
    holes_ = std::move(merged);
}

std::string Holes::spliced(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t byte = 0;  // where UTF-16 offset `unit` stands in the UTF-8
    int32_t unit = 0;
    // Moves to the UTF-16 offset `to`, copying what it passes when `copy`.
    const auto walk = [&](int32_t to, bool copy) {
        const int32_t from = byte;
        while (unit < to && byte < length) {
            UChar32 c = 0;
            U8_NEXT(bytes, byte, length, c);
            unit += U16_LENGTH(c < 0 ? 0xFFFD : c);
        }
        if (copy) out.append(text.substr(std::size_t(from), std::size_t(byte - from)));
    };
    for (const Hole& hole : holes_) {
        walk(hole.start, true);
        walk(hole.limit, false);
        for (const char16_t c : Placeholders::text(hole.with)) out += char(c);
    }
    out.append(text.substr(std::size_t(byte)));
    return out;
}
