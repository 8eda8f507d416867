#pragma once
#include "platform/files/UniqueFd.hpp"

#include <sys/types.h>

#include <optional>
#include <string>

class Log;

// An exclusive lock on a file (flock): held while its descriptor is open, and let go by the
// kernel when the process ends however it ends, so a crash never leaves a stale lock.
// Opens (making it, mode 0600) the file at `path` and takes the lock without waiting; closed
// (false) while another open of the file holds it, or when the file cannot be opened.
UniqueFd lockFile(const std::string& path);

// What stands at a lock file's path.
struct LockState {
    enum class Kind { free, held, unusable };
    Kind kind = Kind::free;
    // held: the process that holds it and its command name; 0 and empty when they cannot be told.
    pid_t holder = 0;
    std::string holderName;
    // unusable: what is wrong, naming the path ("<path> is a folder, not a lock file").
    std::string problem;
};

// "process <pid> (<name>)", or "another process" when it cannot be told which.
std::string holderText(const LockState& held);

// Looks at `path` without keeping the lock (it is tried and let go at once): nothing there, or
// a regular file nobody locks, is free; a file locked by a process is held (by the process
// /proc/locks names); a folder, a link or a file this process cannot open or lock is unusable.
LockState lockState(const std::string& path);

// The lock taken (`file` open, `state` free), or what stood in the way.
struct LockClaim {
    UniqueFd file;
    LockState state;
};
LockClaim claimLock(const std::string& path);

// A lock this process keeps at its path for its whole life: when the file there is gone or
// replaced, the one found there (or a new one) is locked again.
class HeldLock {
public:
    HeldLock(std::string path, UniqueFd file, Log& log);
    // Checks that the file at the path is the one held, and claims the path again when it is
    // not. What keeps the lock from being held there now, or nothing. A change of either is a
    // log line.
    std::optional<std::string> keep();

private:
    std::string path_;
    UniqueFd file_;
    Log& log_;
    std::optional<std::string> problem_;
};
