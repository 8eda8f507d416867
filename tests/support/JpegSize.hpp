#pragma once
#include <optional>
#include <string>
#include <utility>

// A baseline or progressive JPEG's width and height from its frame header.
inline std::optional<std::pair<int, int>> jpegSize(const std::string& bytes) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    for (std::size_t at = 2; at + 9 < bytes.size() && byte(at) == 0xFF;) {
        const unsigned char marker = byte(at + 1);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            return std::pair{byte(at + 7) << 8 | byte(at + 8), byte(at + 5) << 8 | byte(at + 6)};
        at += 2 + (byte(at + 2) << 8 | byte(at + 3));
    }
    return std::nullopt;
}
