#pragma once
#include "platform/files/UniqueFd.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Log;

// Writes all of `bytes` to `fd`, going on after an interrupted or partial write; false when a
// write fails (errno tells why).
[[nodiscard]] bool writeAll(int fd, std::string_view bytes);

// Whole files that are either the old version or the new one, never half of each.

// Writes `bytes` to a fresh hidden name in the same folder, flushes it to disk and renames it
// over `path`. The file ends up with exactly `mode`. On failure `path` is left as it was, the
// temporary file is removed and the result is false. The folder must exist.
[[nodiscard]] bool writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);
// The same for a copy of the regular file at `source`, read to its end however large.
[[nodiscard]] bool copyFileAtomically(const std::string& source, const std::string& path, mode_t mode);

// Files read by their path: only regular files, so that a FIFO, device or folder named like a
// file we read is never waited on, and never more than a cap fitting the file's kind, so that
// one linked to /dev/zero or grown huge cannot exhaust the process.

// A regular file opened for reading, or why not: an errno, or that it is something else.
struct OpenedFile {
    UniqueFd file;
    int error = 0;
    bool special = false;     // a FIFO, device or folder, never opened
    std::uintmax_t size = 0;  // of the file opened
};
OpenedFile openRegular(const std::string& path);
// The file at `path` open for reading, when it is a regular file; closed (false) otherwise.
UniqueFd openRegularFile(const std::string& path);
// The whole content of the regular file at `path` when it holds at most `cap` bytes. Absent when
// there is none, when it is anything else, larger or unreadable; `log` says which, but for a
// file that is simply not there.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t cap, Log& log);
// At most `bytes` bytes of an open file, from where it stands; absent on a read error.
std::optional<std::string> readAtMost(int fd, std::size_t bytes);
