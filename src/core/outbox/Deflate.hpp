#pragma once
#include <optional>
#include <string>
#include <string_view>

// Raw DEFLATE streams (RFC 1951: no zlib header, no checksum), on zlib.
namespace Deflate {

// Absent only when zlib fails.
std::optional<std::string> raw(std::string_view bytes);

}  // namespace Deflate
