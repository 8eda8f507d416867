#pragma once
#include <optional>
#include <string>
#include <string_view>

// Capture group `group` (0: the whole match) of the first match of `pattern` in `text`; absent
// when the pattern does not compile, nothing matches or the group took no part. Each pattern is
// compiled once and kept (the callers' patterns are a few fixed texts; past a bound, a pattern
// is compiled for its one call).
std::optional<std::string> firstMatch(std::string_view text, std::string_view pattern, int group);
