#pragma once
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the rules put in place of what they found: the placeholders, said once.
namespace Placeholders {

enum Which : uint8_t { redacted, secret, spacedSecret, credentials, webToken, email, base64, privateKey };

// The text of each, as UTF-16 ("<REDACTED>", "<SECRET>", " <SECRET>", "<CREDS>@", ...).
std::u16string_view text(Which which);
// The placeholder whose text this is; nothing for any other text.
std::optional<Which> named(std::string_view text);
// Whether the part of `text` from `start` to `limit` is one placeholder and nothing else, which
// a second redaction leaves as it is.
bool isOne(const icu::UnicodeString& text, int32_t start, int32_t limit);

}  // namespace Placeholders

// A part of the text that a rule found to be (or hold) a secret, in UTF-16 offsets, and what
// takes its place.
struct Hole {
    int32_t start = 0;
    int32_t limit = 0;
    Placeholders::Which with = Placeholders::redacted;
};

// The holes of every rule on one text, each rule's found on that same text: where two overlap,
// the earlier rule's stays, unless the later one holds it whole and more, which then takes its
// place (a word too many beats a secret kept). A later hole that begins or ends inside an earlier
// one found its shape in part of a secret and is dropped ("https://u:p@host" is no e-mail
// address). A hole that is a placeholder already is no hole, so that a second redaction changes
// nothing.
class Holes {
public:
    // The holes of the next rule, sorted and apart from each other.
    void add(const icu::UnicodeString& text, const std::vector<Hole>& later);
    bool empty() const { return holes_.empty(); }
    const std::vector<Hole>& all() const { return holes_; }
    // `text` (valid UTF-8, the text the holes were found in) with every hole filled.
    std::string spliced(std::string_view text) const;

private:
    std::vector<Hole> holes_;  // sorted, apart
};
