#include "kit/redact/Labels.hpp"
#include "kit/redact/rules/Rules.hpp"

// A member of JSON written inside a string, its quotes escaped ("{\"password\":\"X\"}" in a
// command or a message): the name, its escaped quotes and the colon stay, the value goes. A
// quote inside the value is escaped once more ("\\\""); past a hundred of them the value ends.
Rule escapedJsonRule() {
    return {.name = "escaped JSON member",
            .pattern = Regex(R"re((?i)(\\")re" + Labels::namePattern() +
                             R"re(\\"(?>[\h]*):(?>[\h]*))(?:\\"(?:(?>[^"\v]*)(?<=\\\\\\)"){0,100}(?>[^"\v]*)(?<=\\)"|[^\s,}\]\\](?>[^\s,}\]\\]*)))re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {Labels::words(), {"\\\""}},
            .caseFolded = true};
}
