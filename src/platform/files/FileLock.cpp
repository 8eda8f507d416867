#include "platform/files/FileLock.hpp"

#include "platform/Log.hpp"
#include "platform/process/ProcFs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// How long a lock found held is tried again before its holder is taken to keep it.
constexpr int lookTries = 50;
constexpr std::chrono::milliseconds lookPause{10};

// How often /proc/locks is read for a held lock it does not list. It is read a page at a time,
// and a lock let go of before where the next page begins moves the lines after it back past
// that place, so a line may be missed while other programs' locks come and go; a file that
// some file systems (an overlay) name by other numbers than stat does is never listed.
constexpr int listTries = 10;

// The process /proc/locks names as holding a lock on `file` ("<major>:<minor>:<inode>", the
// device numbers in hexadecimal, as it writes them: "1: FLOCK ADVISORY WRITE <pid> <file> 0
// EOF"), when it lists one.
std::optional<pid_t> listedHolder(const std::string& file) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind;
        // A lock someone waits for is listed after the one that holds it, marked "->".
        if (kind == "->") continue;
        fields >> mode >> access >> pid >> where;
        if (where == file) return std::atoi(pid.c_str());
    }
    return std::nullopt;
}

// The process holding a lock on the file open as `descriptor`; 0 when none is named, or the one
// named no longer has the file open: the lock is its file's, kept by whatever inherited it, and
// the number may be another process's by now.
pid_t lockHolder(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return 0;
    std::ostringstream file;
    file << std::hex << std::setfill('0') << std::setw(2) << major(info.st_dev) << ':' << std::setw(2)
         << minor(info.st_dev) << ':' << std::dec << info.st_ino;
    std::optional<pid_t> holder;
    for (int tries = 0; !holder && tries < listTries; ++tries) holder = listedHolder(file.str());
    return holder && ProcFs::hasOpen(*holder, descriptor).value_or(true) ? *holder : 0;
}

LockState unusable(std::string problem) { return {LockState::Kind::unusable, 0, {}, std::move(problem)}; }

}  // namespace

LockState heldBy(pid_t holder) {
    return {LockState::Kind::held, holder, ProcFs::commandName(holder), {}};
}

UniqueFd lockFile(const std::string& path) { return claimLock(path).file; }

std::string holderText(const LockState& held) {
    if (!held.holder) return "another process";
    return "process " + std::to_string(held.holder) + (held.holderName.empty() ? "" : " (" + held.holderName + ")");
}

LockState lockState(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? LockState{} : unusable(path + " cannot be read: " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return unusable(path + " is a folder, not a lock file");
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(path, error).string();
        const bool dangling = !std::filesystem::exists(path, error);
        return unusable(path + " is a symbolic link" + (target.empty() ? "" : " to " + target) +
                        (dangling ? ", which does not exist" : "") + ", not a lock file");
    }
    if (!S_ISREG(info.st_mode)) return unusable(path + " is not a regular file, so it cannot be a lock file");
    UniqueFd opened(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!opened) return unusable(path + " cannot be opened: " + std::strerror(errno));
    // Tried rather than read from /proc/locks, which names a file on some file systems (an
    // overlay) by other numbers than stat does; let go at once.
    if (::flock(opened.get(), LOCK_EX | LOCK_NB) == 0) return {};
    if (errno != EWOULDBLOCK) return unusable(path + " cannot be locked: " + std::strerror(errno));
    return heldBy(lockHolder(opened.get()));
}

LockClaim claimLock(const std::string& path) {
    // Close-on-exec: a program we start must not keep the lock after we are gone.
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) {
        const int error = errno;
        LockState state = lockState(path);
        if (state.kind == LockState::Kind::free) state = unusable(path + " cannot be made: " + std::strerror(error));
        return {UniqueFd(), std::move(state)};
    }
    int taken;
    do {
        taken = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken == 0) return {std::move(file), {}};
    if (errno != EWOULDBLOCK) return {UniqueFd(), unusable(path + " cannot be locked: " + std::strerror(errno))};
    return {UniqueFd(), heldBy(lockHolder(file.get()))};
}

HeldLock::HeldLock(std::string path, UniqueFd file, Log& log, Owner owner)
    : path_(std::move(path)), file_(std::move(file)), log_(log), owner_(std::move(owner)) {}

bool HeldLock::heldAtPath() const {
    struct stat held {}, found {};
    return ::fstat(file_.get(), &held) == 0 && ::lstat(path_.c_str(), &found) == 0 && held.st_dev == found.st_dev &&
           held.st_ino == found.st_ino;
}

std::optional<LockState> HeldLock::taker(const LockClaim& claim) const {
    const pid_t self = ::getpid();
    if (claim.file || claim.state.kind != LockState::Kind::held || claim.state.holder == self) return std::nullopt;
    auto owner = owner_(claim.state);
    return owner && owner->holder != self ? owner : std::nullopt;
}

std::optional<std::string> HeldLock::keep() {
    takenBy_.reset();
    if (heldAtPath()) return settle(std::nullopt, path_ + " is back, locked by this process all along");
    LockClaim claim = claimLock(path_);
    // A start that looks at the lock holds it for a moment (lockState): only an owner that keeps
    // it has taken the place.
    auto owner = taker(claim);
    for (int tries = 1; owner && tries < lookTries; ++tries) {
        std::this_thread::sleep_for(lookPause);
        claim = claimLock(path_);
        owner = taker(claim);
    }
    if (claim.file) {
        file_ = std::move(claim.file);
        log_.write("RevedOzovez: " + path_ + (problem_ ? ": locked again" : " was gone or replaced; locked it again"));
        return problem_ = std::nullopt;
    }
    if (owner) {
        takenBy_ = owner;
        return problem_ = path_ + " is held by " + holderText(*owner);
    }
    if (claim.state.kind != LockState::Kind::held) return settle(claim.state.problem, claim.state.problem);
    // Its own lock, by another descriptor.
    if (claim.state.holder == ::getpid()) return settle(std::nullopt, path_ + " is locked by this process");
    const std::string held = path_ + " is held by " + holderText(claim.state);
    return settle(held, held + ", not by a copy of this program: serving on, and taking it back once it is free");
}

// A change of what keeps the lock is told once.
std::optional<std::string> HeldLock::settle(std::optional<std::string> problem, const std::string& told) {
    if (problem != problem_) log_.write("RevedOzovez: " + told);
    problem_ = std::move(problem);
    return problem_;
}
