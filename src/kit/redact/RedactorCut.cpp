#include "kit/redact/LineCuts.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Text.hpp"

namespace {

// A text of no more than this beyond the part kept is redacted whole.
constexpr std::size_t kMargin = 2048;

bool isTrailByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the part kept is likely to end: past the first / before the last n characters counted
// as code points (the real cut counts characters, so these are guesses only).
std::size_t leadBytes(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    for (; n > 0 && at < text.size(); --n)
        for (++at; at < text.size() && isTrailByte(text[at]);) ++at;
    return at;
}

std::size_t trailBytes(std::string_view text, std::size_t n) {
    std::size_t at = text.size();
    while (at > 0 && (text[at - 1] == ' ' || (text[at - 1] >= '\t' && text[at - 1] <= '\r'))) --at;
    for (; n > 0 && at > 0; --n)
        for (--at; at > 0 && isTrailByte(text[at]);) --at;
    return text.size() - at;
}

}  // namespace

std::string Redactor::scrubbedAndCut(std::string_view part, std::size_t n, Cut cut) const {
    const std::optional<std::string> out = scrubbedText(part);
    return cut(out ? std::string_view(*out) : part, n);
}

// A text is cut where its home folder and names are already replaced, as the rules read it.
// A long one is scrubbed up to a line break where it may be cut (see LineCuts), the first one
// past the part kept, or a later one while what that gives is too short; whole when there is none.
std::string Redactor::clip(std::string_view text, std::size_t n) const {
    const std::optional<std::string> preparedCopy = preparedText(text);
    const std::string_view prepared = preparedCopy ? std::string_view(*preparedCopy) : text;
    const std::size_t kept = leadBytes(prepared, n);
    if (prepared.size() - kept <= kMargin) return scrubbedAndCut(prepared, n, ::clip);
    LineCuts cuts(prepared, compiled_->reach);
    for (std::size_t wanted = kept + 1;;) {
        std::optional<std::size_t> cut = cuts.next();
        while (cut && *cut < wanted) cut = cuts.next();
        if (!cut || *cut >= prepared.size()) return scrubbedAndCut(prepared, n, ::clip);
        const std::optional<std::string> out = scrubbedText(prepared.substr(0, *cut));
        const std::string_view redacted = out ? std::string_view(*out) : prepared.substr(0, *cut);
        if (Text::longerThan(redacted, n)) return ::clip(redacted, n);
        wanted = 2 * *cut;
    }
}

// The same from the end: from the last cut before the part kept, or an earlier one ever further
// back while what that gives is too short. Every cut is found from the start of the text, as a
// block or a quoted value may begin anywhere before it.
std::string Redactor::tail(std::string_view text, std::size_t n) const {
    const std::optional<std::string> preparedCopy = preparedText(text);
    const std::string_view prepared = preparedCopy ? std::string_view(*preparedCopy) : text;
    const std::size_t kept = trailBytes(prepared, n);
    if (prepared.size() - kept <= kMargin) return scrubbedAndCut(prepared, n, ::tail);
    // The starts wanted, each twice as far from the end as the one before, and the last cut at
    // or before each of them; while the cuts pass them one by one.
    std::vector<std::size_t> wanted;
    for (std::size_t back = kept + 1; back < prepared.size(); back *= 2) wanted.push_back(prepared.size() - back);
    std::vector<std::optional<std::size_t>> found(wanted.size());
    std::size_t open = wanted.size();  // wanted[0, open) are not yet passed
    std::optional<std::size_t> last;
    LineCuts cuts(prepared, compiled_->reach);
    while (const auto cut = cuts.next()) {
        for (; open > 0 && wanted[open - 1] < *cut; --open) found[open - 1] = last;
        if (open == 0) break;
        last = cut;
    }
    for (; open > 0; --open) found[open - 1] = last;
    std::optional<std::size_t> tried;
    for (const auto& start : found) {
        if (!start || start == tried) continue;
        tried = start;
        const std::optional<std::string> out = scrubbedText(prepared.substr(*start));
        const std::string_view redacted = out ? std::string_view(*out) : prepared.substr(*start);
        if (Text::longerThan(Text::trimmedValid(redacted), n)) return ::tail(redacted, n);
    }
    return scrubbedAndCut(prepared, n, ::tail);
}
