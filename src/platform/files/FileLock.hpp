#pragma once
#include "platform/files/UniqueFd.hpp"

#include <sys/types.h>

#include <functional>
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

// A place held by the process `holder` (0: one that cannot be told), with its command name.
LockState heldBy(pid_t holder);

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

// A lock this process keeps at its path: when the file there is gone or replaced, the one
// found there (or a new one) is locked again. It gives way only to the process `owner` names:
// given what holds the lock at the path, the process the place belongs to then, or nothing
// while it stays this one's. Any other holder keeps it only until it lets go.
class HeldLock {
public:
    using Owner = std::function<std::optional<LockState>(const LockState& holder)>;
    HeldLock(std::string path, UniqueFd file, Log& log, Owner owner);
    // Checks that the file at the path is the one held (so a problem that has cleared, as a
    // folder moved away and back, is forgotten), and claims the path again when it is not (a
    // lock found held by the owner is tried for half a second more, as a look holds it for a
    // moment). What keeps the lock from being held there now, or nothing. A change of either
    // is a log line, but for the owner's (`takenBy`), which the caller tells.
    std::optional<std::string> keep();
    // The process the place belongs to since `keep` last looked, when it is not this one.
    const std::optional<LockState>& takenBy() const { return takenBy_; }
    const std::string& path() const { return path_; }

private:
    bool heldAtPath() const;
    // The owner the claim found holding the lock, never this process.
    std::optional<LockState> taker(const LockClaim& claim) const;
    std::optional<std::string> settle(std::optional<std::string> problem, const std::string& told);

    std::string path_;
    UniqueFd file_;
    Log& log_;
    Owner owner_;
    std::optional<std::string> problem_;
    std::optional<LockState> takenBy_;
};
