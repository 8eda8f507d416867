#include "kit/redact/rules/Rules.hpp"

// A secret command-line option: the option and its separator stay.
Rule secretOptionRule() {
    return {.name = "secret option",
            .pattern = Regex(R"re((?i)(--(?:password|token|api-key|secret)[ =])[^\s]+)re"),
            .replacement = "$1" + std::string(redactedValue),
            .needs = {alternatives("--password|--token|--api-key|--secret")},
            .caseFolded = true};
}
