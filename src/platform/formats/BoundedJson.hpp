#pragma once
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

// Nesting deeper than this is refused, so that no reader of a decoded value can be driven into
// unbounded recursion, nor the parser into holding a value for every "[" of a text.
inline constexpr int maxJsonDepth = 256;

// The text parsed as a JSON value nested at most `maxJsonDepth` deep; absent for a parse error
// or deeper nesting.
std::optional<nlohmann::json> boundedJson(std::string_view text);
