#pragma once

// What of a rule's match may lie across a line break. Each rule states the reaches of its
// matches, and LineCuts cuts a text at no line break that one of them may take in: a new rule
// that reads across lines names its reach here, and the cuts follow.
enum class Reach : unsigned {
    none = 0,
    // From a private key's begin line to its end line, or to the end of the text.
    privateKeyBlocks = 1u << 0,
    // Blanks after an authorization scheme's word, before its credential.
    blanksAfterScheme = 1u << 1,
    // Blanks before a separator, and after one with the marks of emphasis or code and the
    // closing tags that follow it.
    blanksAroundSeparator = 1u << 2,
    // A quoted value after a separator or a list's bullet, up to its closing quote.
    quotedValues = 1u << 3,
    // Credentials in a URL, which may take a quote in (which then closes no quoted value).
    urlCredentials = 1u << 4,
    // A line that begins with a list's bullet or number, or with "#", may go on a list above.
    listLines = 1u << 5,
    // A line that begins with "|" may go on a table above.
    tableRows = 1u << 6,
    // An indented line may go on a block or a list above.
    indentedLines = 1u << 7,
    // A fenced code block, from the line break before its opening fence to its closing fence.
    fencedBlocks = 1u << 8,
    // A line that begins with the word "value" or "name" may hold the value of a name on a line
    // above, or the name of a value.
    memberLines = 1u << 9,
};

constexpr Reach operator|(Reach a, Reach b) { return Reach(unsigned(a) | unsigned(b)); }
constexpr Reach& operator|=(Reach& a, Reach b) { return a = a | b; }
// Whether `set` holds every reach of `wanted`.
constexpr bool reaches(Reach set, Reach wanted) { return (unsigned(set) & unsigned(wanted)) == unsigned(wanted); }
