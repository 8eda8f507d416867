#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

// Cuts a file's bytes after a position into complete lines, reading a piece at a time: only the
// current line is held, and a line longer than the limit is passed over without being held.
// Bytes after the last line feed stay unread; how far they were scanned is kept, so that the
// next read of a growing unfinished line scans only what was added.
class LineReader {
public:
    struct Line {
        std::uint64_t at = 0;   // where it starts in the file
        std::uint64_t end = 0;  // the position after its line feed
        std::string_view text;  // empty when `tooLong`; valid until the next call
        bool tooLong = false;
    };

    // `scanned`: a position up to which the bytes from `start` are known to hold no line feed
    // (`start` when nothing is known).
    LineReader(int fd, std::uint64_t start, std::uint64_t scanned, std::size_t maxLine);

    // The next complete line; nothing at the end of the data or on a read error.
    std::optional<Line> next();
    // Lets go of the line just returned, whose text must no longer be used: a long line's bytes
    // are freed now rather than held until the next one.
    void forgetLine();
    // Where the bytes after the last complete line were scanned to.
    std::uint64_t scanned() const { return scanned_; }
    // Whether reading stopped on an error rather than at the end of the data.
    bool failed() const { return failed_; }

    // Up to `size` bytes at `at` into `into`; the number read, 0 at the end, negative on an error.
    static ssize_t readAt(int fd, std::uint64_t at, char* into, std::size_t size);

private:
    // Appends the next piece of the file to the buffer; false at the end or on an error.
    bool more();
    // Reads on from `scanned_` without holding the bytes until a line feed; its position.
    std::optional<std::uint64_t> scanForLineFeed();

    int fd_;
    std::size_t maxLine_;
    std::string buffer_;        // the file's bytes from `bufferAt_`, its first `held_` bytes
    std::size_t held_ = 0;
    std::uint64_t bufferAt_;    // the file position of buffer_[0]
    std::size_t from_ = 0;      // where the next line starts in the buffer
    std::uint64_t scanned_;     // no line feed between the next line's start and here
    bool failed_ = false;
};
