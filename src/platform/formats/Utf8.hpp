#pragma once
#include <string>
#include <string_view>

namespace Utf8 {

// Decodes bytes as UTF-8 and returns valid UTF-8: each maximal invalid subpart (as the Unicode
// standard defines it, the same rule ICU follows) becomes one U+FFFD. Never fails.
std::string lossy(std::string_view bytes);
// Whether the bytes are well-formed UTF-8 (then `lossy` returns them unchanged).
bool valid(std::string_view bytes);

}  // namespace Utf8
