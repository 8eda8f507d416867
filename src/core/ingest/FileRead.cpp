#include "core/ingest/FileRead.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// How many bytes before a stored position make its fingerprint: enough to take in a whole line
// of most logs, whose last bytes alone are often the same from line to line.
constexpr std::uint64_t fingerprintSpan = 4096;

}  // namespace

std::string fingerprintBefore(int fd, std::uint64_t offset) {
    if (offset == 0) return {};
    const std::size_t size = std::size_t(std::min(offset, fingerprintSpan));
    char bytes[fingerprintSpan];
    const ssize_t n = LineReader::readAt(fd, offset - size, bytes, size);
    std::uint64_t hash = 14695981039346656037ull;
    for (ssize_t i = 0; i < n; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

FileRead::FileRead(std::string name, UniqueFd opened) : path(std::move(name)), file(std::move(opened)) {}
