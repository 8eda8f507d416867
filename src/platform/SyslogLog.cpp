#include "platform/Log.hpp"

#include "platform/files/AtomicFile.hpp"
#include "platform/files/LogFile.hpp"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

namespace {

// Whether standard error is the stream JOURNAL_STREAM ("device:inode") names.
bool standardErrorIs(const std::optional<std::string>& journalStream) {
    struct stat info {};
    if (!journalStream || ::fstat(STDERR_FILENO, &info) != 0) return false;
    return *journalStream == std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace

SyslogLog::SyslogLog(std::string file, std::optional<std::string> journalStream)
    : toStandardError_(!standardErrorIs(journalStream)) {
    if (!file.empty()) file_ = std::make_unique<LogFile>(std::move(file));
}

SyslogLog::~SyslogLog() = default;

void SyslogLog::toSystem(std::string_view text, bool standardErrorIsTheFile) {
    ::syslog(LOG_NOTICE, "%.*s", int(text.size() - 1), text.data());
    // One write per line, so that lines of several threads never mix; a failure has nowhere
    // else to be told.
    if (toStandardError_ && !standardErrorIsTheFile) (void)writeAll(STDERR_FILENO, text);
}

std::optional<std::string> SyslogLog::fileProblem() {
    if (!file_) return std::nullopt;
    std::optional<std::string> news, problem;
    bool standardErrorIsTheFile = false;
    {
        std::lock_guard lock(fileMutex_);
        news = file_->lookAgain();
        problem = file_->problem();
        standardErrorIsTheFile = file_->isStandardError();
    }
    if (news) toSystem("RevedOzovez: " + *news + "\n", standardErrorIsTheFile);
    return problem;
}

void SyslogLog::write(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::optional<std::string> problem;
    bool standardErrorIsTheFile = false;
    if (file_) {
        std::lock_guard lock(fileMutex_);
        problem = file_->append(text);
        standardErrorIsTheFile = file_->isStandardError();
    }
    if (problem) toSystem("RevedOzovez: " + *problem + "\n", standardErrorIsTheFile);
    toSystem(text, standardErrorIsTheFile);
}
