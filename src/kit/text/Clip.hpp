#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The cuts every length limit on stored text uses. Lengths count user-perceived characters.

// The first n characters followed by "…" when the text is longer; no trimming.
std::string clip(std::string_view text, std::size_t n);
// Trims white space and line breaks at both ends, then "…" followed by the last n characters
// when what remains is longer.
std::string tail(std::string_view text, std::size_t n);
