#include "kit/redact/Redactor.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Text.hpp"
#include "platform/formats/Utf8.hpp"

namespace {

// A long text is redacted on a window around the part kept: that part plus this many bytes
// at first, doubled until the redacted window still holds `kSafety` characters beyond the part
// kept. A secret cut at the window's edge then lies at least that far from what is kept.
constexpr std::size_t kMargin = 2048;
constexpr std::size_t kSafety = 512;

// Moves a byte position back to the start of its UTF-8 sequence.
std::size_t sequenceStart(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace

std::string Redactor::clip(std::string_view text, std::size_t n) const {
    for (std::size_t window = Text::prefix(text, n).size() + kMargin;; window *= 2) {
        if (window >= text.size()) return ::clip((*this)(text), n);
        const std::string redacted = (*this)(text.substr(0, sequenceStart(text, window)));
        if (Text::longerThan(redacted, n + kSafety - 1)) return ::clip(redacted, n);
    }
}

std::string Redactor::tail(std::string_view text, std::size_t n) const {
    // A long output is trimmed where it lies; only broken UTF-8 is repaired into a copy first.
    const bool valid = Utf8::valid(text);
    const std::string repaired = valid ? std::string() : Text::trim(text);
    const std::string_view whole = valid ? Text::trimmedValid(text) : std::string_view(repaired);
    for (std::size_t window = Text::suffix(whole, n).size() + kMargin;; window *= 2) {
        if (window >= whole.size()) return ::tail((*this)(whole), n);
        const std::string redacted = Text::trim((*this)(whole.substr(sequenceStart(whole, whole.size() - window))));
        if (Text::longerThan(redacted, n + kSafety - 1)) return ::tail(redacted, n);
    }
}
