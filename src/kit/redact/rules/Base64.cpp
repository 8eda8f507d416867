#include "kit/redact/rules/Rules.hpp"

// Long base64 data, as a data URL or bare. A match can start only where a run of base64
// characters begins (or where the last match ended), so a long run is scanned once, not once
// from each of its characters; wherever the plain pattern first matches inside a run, it matches
// at the run's start as well.
Rule base64Rule() {
    return {.name = "base64 data",
            .pattern = Regex(R"re((?:data:[\w/+.-]+;base64,)?(?:\G|(?<![A-Za-z0-9+/]))[A-Za-z0-9+/]{200}[A-Za-z0-9+/]*={0,2})re"),
            .replacement = "<BASE64>",
            .base64Run = 200};
}
