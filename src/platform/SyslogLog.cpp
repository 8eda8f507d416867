#include "platform/Log.hpp"

#include "platform/files/Paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Whether standard error is the stream JOURNAL_STREAM ("device:inode") names.
bool standardErrorIs(const std::optional<std::string>& journalStream) {
    struct stat info {};
    if (!journalStream || ::fstat(STDERR_FILENO, &info) != 0) return false;
    return *journalStream == std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// One write call per line, so that lines of several threads never mix.
void writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(size_t(written));
    }
}

}  // namespace

SyslogLog::SyslogLog(std::string file, std::optional<std::string> journalStream)
    : path_(std::move(file)), toStandardError_(!standardErrorIs(journalStream)) {}

SyslogLog::~SyslogLog() {
    if (file_ >= 0) ::close(file_);
}

int SyslogLog::file() {
    std::call_once(opened_, [this] {
        if (path_.empty()) return;
        (void)Paths::ensureDirectory(std::filesystem::path(path_).parent_path().string(), 0700);
        file_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file_ < 0) toSystem("RevedOzovez: cannot write the log file " + path_ + ": " + std::strerror(errno) + "\n");
    });
    return file_;
}

void SyslogLog::toSystem(std::string_view text) {
    ::syslog(LOG_NOTICE, "%.*s", int(text.size() - 1), text.data());
    if (toStandardError_) writeAll(STDERR_FILENO, text);
}

void SyslogLog::write(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    toSystem(text);
    if (const int descriptor = file(); descriptor >= 0) writeAll(descriptor, text);
}
