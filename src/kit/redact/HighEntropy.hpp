#pragma once
#include <optional>
#include <string>
#include <string_view>

// The high-entropy pass over valid UTF-8: long random-looking tokens become "<SECRET>". Nothing
// when no token goes.
std::optional<std::string> scrubbedHighEntropy(std::string_view text);
