#include "core/ingest/LineReader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The file is read in pieces of this size, so a large back-fill never sits in memory whole; the
// first pieces are smaller, growing with the buffer, so a small file gets a small buffer.
constexpr std::size_t pieceSize = 1 << 20;
constexpr std::size_t firstPieceSize = 64 << 10;

}  // namespace

ssize_t LineReader::readAt(int fd, std::uint64_t at, char* into, std::size_t size) {
    ssize_t n;
    do n = ::pread(fd, into, size, off_t(at));
    while (n < 0 && errno == EINTR);
    return n;
}

LineReader::LineReader(int fd, std::uint64_t start, std::uint64_t scanned, std::size_t maxLine)
    : fd_(fd), maxLine_(maxLine), bufferAt_(start), scanned_(std::max(start, scanned)) {}

std::optional<LineReader::Line> LineReader::next() {
    for (;;) {
        const std::uint64_t lineAt = bufferAt_ + from_;
        const std::uint64_t held = bufferAt_ + held_;
        if (held >= scanned_) {
            const std::size_t feed = std::string_view(buffer_.data(), held_).find('\n', std::size_t(scanned_ - bufferAt_));
            if (feed != std::string_view::npos) {
                Line line{lineAt, bufferAt_ + feed + 1, std::string_view(buffer_.data() + from_, feed - from_)};
                // Found within the piece that took it past the limit: passed over all the same.
                if (line.text.size() > maxLine_) line = {line.at, line.end, {}, true};
                from_ = feed + 1;
                scanned_ = line.end;
                return line;
            }
            scanned_ = held;
            // Only when a line was taken: moving the held bytes onto themselves at every piece of
            // a long line would copy it over and over.
            if (from_ > 0) std::memmove(buffer_.data(), buffer_.data() + from_, held_ - from_);
            held_ -= from_;
            bufferAt_ = lineAt;
            from_ = 0;
            if (scanned_ - lineAt <= maxLine_) {
                if (!more()) return std::nullopt;
                continue;
            }
        }
        // The line is too long to hold, or its start is known to hold no line feed: find its
        // end without holding it, then take it whole or pass it over.
        buffer_.clear();
        buffer_.shrink_to_fit();
        held_ = 0;
        const auto feed = scanForLineFeed();
        if (!feed) return std::nullopt;
        if (*feed - lineAt > maxLine_) {
            bufferAt_ = *feed + 1;
            scanned_ = bufferAt_;
            return Line{lineAt, *feed + 1, {}, true};
        }
        buffer_.resize(std::size_t(*feed + 1 - lineAt));
        for (held_ = 0; held_ < buffer_.size();) {
            const ssize_t n = readAt(fd_, lineAt + held_, buffer_.data() + held_, buffer_.size() - held_);
            if (n <= 0) {
                failed_ = n < 0;
                buffer_.clear();
                held_ = 0;
                return std::nullopt;
            }
            held_ += std::size_t(n);
        }
    }
}

void LineReader::forgetLine() {
    if (buffer_.capacity() <= 2 * pieceSize) return;
    // Swapped, not moved: a rest short enough to be kept inside a string would be copied into
    // the long buffer, which would then be kept.
    std::string rest(buffer_, from_, held_ - from_);
    buffer_.swap(rest);
    bufferAt_ += from_;
    held_ = buffer_.size();
    from_ = 0;
}

bool LineReader::more() {
    // The buffer only grows: its room past what it holds is not cleared again before each read.
    const std::size_t piece = std::clamp(buffer_.size(), firstPieceSize, pieceSize);
    if (buffer_.size() < held_ + piece) buffer_.resize(held_ + piece);
    const ssize_t n = readAt(fd_, bufferAt_ + held_, buffer_.data() + held_, piece);
    held_ += std::size_t(std::max<ssize_t>(n, 0));
    failed_ = n < 0;
    return n > 0;
}

std::optional<std::uint64_t> LineReader::scanForLineFeed() {
    std::string piece(pieceSize, '\0');
    for (;;) {
        const ssize_t n = readAt(fd_, scanned_, piece.data(), piece.size());
        if (n <= 0) {
            failed_ = n < 0;
            return std::nullopt;
        }
        const std::size_t feed = std::string_view(piece.data(), std::size_t(n)).find('\n');
        if (feed != std::string_view::npos) {
            scanned_ += feed;
            return scanned_;
        }
        scanned_ += std::uint64_t(n);
    }
}
