#include "kit/redact/rules/Rules.hpp"

namespace {

// The end of a private key's begin or end line's marker starting at `at` with `lead` ("-----",
// the word and a blank): a run of capitals and blanks ending in "PRIVATE KEY", then "-----".
std::optional<std::size_t> markerEnd(std::string_view text, std::size_t at, std::string_view lead) {
    if (text.compare(at, lead.size(), lead) != 0) return std::nullopt;
    std::size_t run = at + lead.size();
    while (run < text.size() && ((text[run] >= 'A' && text[run] <= 'Z') || text[run] == ' ')) ++run;
    constexpr std::string_view label = "PRIVATE KEY";
    if (run - (at + lead.size()) < label.size() || text.compare(run - label.size(), label.size(), label) != 0 ||
        text.compare(run, 5, "-----") != 0)
        return std::nullopt;
    return run + 5;
}

}  // namespace

// From a begin line whose label ends in "PRIVATE KEY" (capitals, so every key type) through the
// shortest run up to the first such end line, or to the end of the text.
Rule privateKeyRule() {
    return {.name = "private key",
            .pattern = Regex(R"re(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z ]*PRIVATE KEY-----|$))re"),
            .replacement = "<PRIVATE_KEY>",
            .needs = {{"PRIVATE KEY-----"}},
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
