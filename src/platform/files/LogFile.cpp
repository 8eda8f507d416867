#include "platform/files/LogFile.hpp"

#include "platform/files/AtomicFile.hpp"
#include "platform/files/Paths.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

bool same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What an item that is no log file of ours is, for the line that names it; nothing for a
// regular file with no other name.
std::optional<std::string> misfit(const struct stat& info, const std::string& path) {
    if (S_ISREG(info.st_mode)) {
        if (info.st_nlink <= 1) return std::nullopt;
        return "a file with " + std::to_string(info.st_nlink) + " names (hard links)";
    }
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISFIFO(info.st_mode)) return "a named pipe (FIFO)";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
    if (S_ISLNK(info.st_mode)) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(path, unreadable).string();
        return "a symbolic link" + (target.empty() ? "" : " to " + target);
    }
    return "not a regular file";
}

std::string refused(const std::string& path, const std::string& what) {
    return path + " is " + what + ", not a log file; logging to the system log and standard error only";
}

// What lies at `path` when it is no log file of ours.
std::optional<std::string> misfitAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return misfit(info, path);
}

}  // namespace

LogFile::LogFile(std::string path, off_t bound) : path_(std::move(path)), bound_(bound) {}

std::optional<std::string> LogFile::append(std::string_view text) {
    auto problem = current(text.size());
    writeFailed_ = !problem && !writeAll(file_.get(), text);
    if (writeFailed_) problem = "cannot write the log file " + path_ + ": " + std::strerror(errno);
    return news(std::move(problem));
}

std::optional<std::string> LogFile::lookAgain() {
    if (!told_ || writeFailed_) return std::nullopt;
    return news(current(0));
}

std::optional<std::string> LogFile::news(std::optional<std::string> problem) {
    if (problem == told_) return std::nullopt;
    told_ = std::move(problem);
    return told_;
}

std::optional<std::string> LogFile::current(std::size_t size) {
    struct stat open {}, there {};
    if (!file_ || ::fstat(file_.get(), &open) != 0 || ::lstat(path_.c_str(), &there) != 0 || !same(open, there)) {
        file_.reset();
        if (auto failed = this->open()) return failed;
        if (::fstat(file_.get(), &open) != 0) return "cannot open the log file " + path_ + ": " + std::strerror(errno);
    }
    if (open.st_size == 0 || open.st_size + off_t(size) <= bound_) return std::nullopt;
    if (auto failed = turnOver()) return failed;
    file_.reset();
    return this->open();
}

// Another writer may be turning the same file over: the lock lets one rename it, and the
// others find it gone from the path. One that cannot take the lock at once writes its line to
// the old file, which the other is renaming.
std::optional<std::string> LogFile::turnOver() {
    if (::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    std::optional<std::string> failed;
    struct stat open {}, there {};
    const std::string old = path_ + ".1";
    if (::fstat(file_.get(), &open) == 0 && ::lstat(path_.c_str(), &there) == 0 && same(open, there) &&
        ::rename(path_.c_str(), old.c_str()) != 0)
        failed = "cannot turn the log file " + path_ + " over to " + old + ": " + std::strerror(errno);
    ::flock(file_.get(), LOCK_UN);
    return failed;
}

std::optional<std::string> LogFile::open() {
    // Looked at first, so that a device or a pipe is not even opened.
    if (auto what = misfitAt(path_)) return refused(path_, *what);
    (void)Paths::ensureDirectory(std::filesystem::path(path_).parent_path().string(), 0700);
    UniqueFd file(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
        const int error = errno;
        if (auto what = misfitAt(path_)) return refused(path_, *what);
        return "cannot open the log file " + path_ + ": " + std::strerror(error);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return "cannot open the log file " + path_ + ": " + std::strerror(errno);
    if (auto what = misfit(info, path_)) return refused(path_, *what);
    if ((info.st_mode & 07777) != 0600 && ::fchmod(file.get(), 0600) != 0)
        return "cannot make the log file " + path_ + " private (mode 0600): " + std::strerror(errno);
    // Writes to a regular file never wait; the flag only kept the open from waiting.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return "cannot open the log file " + path_ + ": " + std::strerror(errno);
    file_ = std::move(file);
    struct stat standardError {};
    if (::fstat(STDERR_FILENO, &standardError) == 0 && same(standardError, info)) standardError_ = true;
    else if (standardError_) ::dup2(file_.get(), STDERR_FILENO);
    return std::nullopt;
}
