#include "core/parsers/Frames.hpp"
#include "kit/text/PathText.hpp"
#include "platform/files/AtomicFile.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr std::uintmax_t smallestImage = 13;
constexpr std::uintmax_t largestImage = 14'999'999;

bool startsWith(const std::string& bytes, std::size_t at, std::string_view magic) {
    return bytes.compare(at, magic.size(), magic) == 0;
}

bool isImage(const std::string& bytes) {
    if (bytes.size() < 12) return false;
    return startsWith(bytes, 0, "\x89PNG") || startsWith(bytes, 0, "\xFF\xD8\xFF") ||
           startsWith(bytes, 0, "GIF8") ||
           (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) ||
           startsWith(bytes, 4, "ftyp");
}

std::optional<std::string> resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

}  // namespace

namespace Frames {

std::string dir(const Paths& paths) {
    std::string frames = paths.supportDir() + "/frames";
    (void)Paths::ensureDirectory(frames, 0700);
    return frames;
}

std::optional<std::string> readImage(std::string_view path, std::string_view home) {
    const auto real = resolved(expandTilde(path, home));
    if (!real) return std::nullopt;
    const UniqueFd file = openRegularFile(*real);
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) return std::nullopt;
    const auto size = std::uintmax_t(info.st_size);
    if (size < smallestImage || size > largestImage) return std::nullopt;
    auto bytes = readAtMost(file.get(), std::size_t(size));
    if (!bytes || bytes->size() != size || !isImage(*bytes)) return std::nullopt;
    return bytes;
}

}  // namespace Frames
