#include "platform/files/AtomicFile.hpp"

#include "platform/Log.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the rename itself durable; a failure here does not undo the write.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Fills a fresh hidden name in the folder of `path` through `fill`, flushes it to disk and
// renames it over `path`; on failure removes it and leaves `path` as it was.
template <typename Fill>
bool replaceAtomically(const std::string& path, mode_t mode, Fill fill) {
    const std::string folder = folderOf(path);
    // Hidden, so that nobody scanning the folder for its own names picks it up half written.
    std::string temporary = folder + "/." + nameOf(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && fill(fd) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

// Copies the rest of `from` into `to`, in the kernel where it can.
bool copyAll(int from, int to) {
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0) break;  // not between these files: copy by hand
        if (copied == 0) return true;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        if (!writeAll(to, std::string_view(buffer, size_t(got)))) return false;
    }
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    return replaceAtomically(path, mode, [&](int fd) { return writeAll(fd, bytes); });
}

bool copyFileAtomically(const std::string& source, const std::string& path, mode_t mode) {
    const UniqueFd from = openRegular(source).file;
    return from && replaceAtomically(path, mode, [&](int fd) { return copyAll(from.get(), fd); });
}

OpenedFile openRegular(const std::string& path) {
    // Looked at first, so that no device is even opened (opening some has effects of its own).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {.error = errno};
    if (!S_ISREG(info.st_mode)) return {.special = true};
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file || ::fstat(file.get(), &info) != 0) return {.error = errno};
    // Replaced by something else in between: still never read.
    if (!S_ISREG(info.st_mode)) return {.special = true};
    return {.file = std::move(file), .size = std::uintmax_t(info.st_size)};
}

UniqueFd openRegularFile(const std::string& path) { return openRegular(path).file; }

std::optional<std::string> readRegularFile(const std::string& path, std::size_t cap, Log& log) {
    const auto cannot = [&](int error) {
        log.write("RevedOzovez: cannot read " + path + ": " + std::generic_category().message(error));
        return std::nullopt;
    };
    const auto refuse = [&](const std::string& why) {
        log.write("RevedOzovez: " + path + " " + why + "; it is not read");
        return std::nullopt;
    };
    const auto larger = [&] { return "is larger than " + std::to_string(cap) + " bytes"; };
    const OpenedFile opened = openRegular(path);
    if (opened.special) return refuse("is not a regular file");
    if (opened.error == ENOENT || opened.error == ENOTDIR) return std::nullopt;
    if (!opened.file) return cannot(opened.error);
    if (opened.size > cap) return refuse(larger());
    // One byte more than the cap: a file may grow, or hold more than its size says (/proc).
    auto content = readAtMost(opened.file.get(), cap + 1);
    if (!content) return cannot(errno);
    if (content->size() > cap) return refuse(larger());
    return content;
}

std::optional<std::string> readAtMost(int fd, std::size_t bytes) {
    std::string content;
    char buffer[65536];
    while (content.size() < bytes) {
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, bytes - content.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        content.append(buffer, size_t(got));
    }
    return content;
}
