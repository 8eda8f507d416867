#include "kit/redact/rules/Rules.hpp"

namespace {

// The end of a private key's begin or end line's marker starting at `at` with `lead` ("-----",
// the word and a blank): a run of capitals and blanks ending in "PRIVATE KEY" (or, as PGP's
// armour writes it, "PRIVATE KEY BLOCK"), then "-----".
std::optional<std::size_t> markerEnd(std::string_view text, std::size_t at, std::string_view lead) {
    if (text.compare(at, lead.size(), lead) != 0) return std::nullopt;
    std::size_t run = at + lead.size();
    while (run < text.size() && ((text[run] >= 'A' && text[run] <= 'Z') || text[run] == ' ')) ++run;
    if (text.compare(run, 5, "-----") != 0) return std::nullopt;
    const std::string_view label = text.substr(at + lead.size(), run - (at + lead.size()));
    return label.ends_with("PRIVATE KEY") || label.ends_with("PRIVATE KEY BLOCK") ? std::optional(run + 5) : std::nullopt;
}

}  // namespace

// From a begin line whose label ends in "PRIVATE KEY" (capitals, so every key type; "PRIVATE KEY
// BLOCK" in PGP's armour) through the shortest run up to the first such end line, or to the end
// of the text.
Rule privateKeyRule() {
    return {.name = "private key",
            .pattern = Regex(R"re(-----BEGIN [A-Z ]*PRIVATE KEY(?: BLOCK)?-----[\s\S]*?(?:-----END [A-Z ]*PRIVATE KEY(?: BLOCK)?-----|$))re"),
            .replacement = "<PRIVATE_KEY>",
            .needs = {alternatives("PRIVATE KEY-----|PRIVATE KEY BLOCK-----")},
            .reach = Reach::privateKeyBlocks};
}

std::optional<std::size_t> privateKeyBlockEnd(std::string_view text, std::size_t at) {
    const auto begin = markerEnd(text, at, "-----BEGIN ");
    if (!begin) return std::nullopt;
    for (std::size_t end = text.find("-----END ", *begin); end != std::string_view::npos;
         end = text.find("-----END ", end + 1))
        if (const auto after = markerEnd(text, end, "-----END ")) return after;
    return text.size();  // to the end of the text, its last line feed included
}
