#include "platform/process/ProcFs.hpp"

#include "platform/files/AtomicFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <sstream>

namespace {

// A process's files are the kernel's and short; what is looked at lies within their first page.
std::string readAll(const std::string& path) {
    const UniqueFd file = openRegularFile(path);
    return file ? readAtMost(file.get(), 4096).value_or("") : "";
}

std::string folder(std::int32_t pid) { return "/proc/" + std::to_string(pid); }

// The path a descriptor's entry in /proc names (its target's, as the kernel keeps it); nothing
// when it cannot be read or does not fit.
std::optional<std::string> namedPath(const std::string& entry) {
    char text[PATH_MAX];
    const ssize_t length = ::readlink(entry.c_str(), text, sizeof text);
    if (length < 0 || std::size_t(length) == sizeof text) return std::nullopt;
    return std::string(text, std::size_t(length));
}

}  // namespace

namespace ProcFs {

std::string commandName(std::int32_t pid) {
    if (pid <= 0) return {};
    std::string comm = readAll(folder(pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

std::vector<std::string> names(std::int32_t pid) {
    const std::string comm = commandName(pid);
    if (comm.empty()) return {};
    std::vector<std::string> found{comm};
    const std::string command = readAll(folder(pid) + "/cmdline");
    std::string first = command.substr(0, command.find('\0'));
    // A title set in place may fill the argument area with blanks after it.
    first = first.substr(0, first.find_last_not_of(' ') + 1);
    const std::string program = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1);
    if (!program.empty() && program != comm) found.push_back(program);
    return found;
}

std::int32_t parent(std::int32_t pid) {
    if (pid <= 0) return 0;
    const std::string stat = readAll(folder(pid) + "/stat");
    const auto close = stat.rfind(')');  // the command name may hold ")" itself
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    std::int32_t ppid = 0;
    if (!(fields >> state >> ppid)) return 0;
    return ppid;
}

std::optional<bool> hasOpen(std::int32_t pid, int descriptor) {
    if (pid <= 0) return false;
    struct stat file {};
    const auto path = namedPath("/proc/self/fd/" + std::to_string(descriptor));
    if (!path || ::fstat(descriptor, &file) != 0) return std::nullopt;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder(pid) + "/fd", error);
    if (error) return error == std::errc::no_such_file_or_directory ? std::optional(false) : std::nullopt;
    // A descriptor closed while this looks is simply not there.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (namedPath(entry->path()) != path) continue;
        struct stat info {};
        if (::stat(entry->path().c_str(), &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino)
            return true;
    }
    return false;
}

}  // namespace ProcFs
