#include "kit/redact/rules/Rules.hpp"

// An authorization header of any scheme ("Authorization: Bot x", "Proxy-Authorization: SSWS x"):
// a header's value is its scheme and credential, which go together; the header's name stays.
Rule authorizationHeaderRule() {
    return {.name = "authorization header",
            .pattern = Regex(R"re((?i)(\bauthorization["']?(?>[\h]*):(?>[\h]*))[A-Za-z](?>[A-Za-z0-9._~+/=-]*)(?>[\h]+)[^\s"'`,;]+)re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {{"authorization"}},
            .caseFolded = true};
}
