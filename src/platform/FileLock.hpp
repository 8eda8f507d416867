#pragma once
#include "platform/UniqueFd.hpp"

#include <string>

// An exclusive lock on a file (flock): held while its descriptor is open, and let go by the
// kernel when the process ends however it ends, so a crash never leaves a stale lock.
// Opens (making it, mode 0600) the file at `path` and takes the lock without waiting; closed
// (false) while another open of the file holds it, or when the file cannot be opened.
UniqueFd lockFile(const std::string& path);
