#pragma once
#include "platform/UniqueFd.hpp"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Whole files that are either the old version or the new one, never half of each.

// Writes `bytes` to a fresh hidden name in the same folder, flushes it to disk and renames it
// over `path`. The file ends up with exactly `mode`. On failure `path` is left as it was, the
// temporary file is removed and the result is false. The folder must exist.
[[nodiscard]] bool writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// The whole content of the file at `path`; absent when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);
// The rest of an open file, read to its end; absent on a read error.
std::optional<std::string> readWholeFile(int fd);
// The file at `path` open for reading, when it is a regular file: a FIFO or a device named like
// a file we read is never waited on. Closed (false) otherwise.
UniqueFd openRegularFile(const std::string& path);
// The whole content of the regular file at `path`; absent when it is anything else or cannot be
// opened or read.
std::optional<std::string> readRegularFile(const std::string& path);
