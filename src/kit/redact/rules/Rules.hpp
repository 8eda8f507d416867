#pragma once
#include "kit/redact/Rule.hpp"

#include <optional>
#include <string>
#include <vector>

// The redactor's rules, in order: each finds its matches in the same text, and where two overlap
// the earlier one's stays unless the later one takes more (Holes). The fixed shapes of secrets
// come first; then the shapes of a label and its value.
std::vector<Rule> redactionRules();

// The rules, one shape of secret each.
Rule privateKeyRule();
Rule base64Rule();
std::vector<Rule> vendorTokenRules();
Rule webTokenRule();
Rule authorizationRule();
Rule authorizationHeaderRule();
Rule urlCredentialsRule();
Rule escapedJsonRule();
Rule fenceBelowLabelRule();
Rule blockBelowLabelRule();
Rule listBelowLabelRule();
Rule tableCellsRule();
Rule nameThenValueRule();
Rule valueThenNameRule();
Rule assignmentRule();
Rule quotedNameRule();
Rule xmlElementRule();
Rule xmlAttributeRule();
Rule netrcRule();
Rule secretOptionRule();
Rule emailAddressRule();

// The authorization schemes whose credential the authorization rule takes, in lower case.
const std::vector<std::string>& authorizationSchemes();

// The end of a private key block starting at `at` (its end line's, or the text's end), as the
// private key rule finds it; nothing when none starts there.
std::optional<std::size_t> privateKeyBlockEnd(std::string_view text, std::size_t at);
