#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class LogFile;

// The system log. Callers write whole lines with their own fixed prefix ("RevedOzovez: ", ...).
class Log {
public:
    virtual ~Log() = default;
    virtual void write(std::string_view line) = 0;
    // What keeps lines from the program's own log file now, looked at again; nothing while they
    // reach it or there is none.
    virtual std::optional<std::string> fileProblem() { return std::nullopt; }
};

// syslog (journald), standard error and the program's own log file, each line once: under
// the service standard error is the journal (JOURNAL_STREAM names it), which syslog reaches
// already, or, under a unit of an earlier version, the log file itself.
class SyslogLog final : public Log {
public:
    // `file`: the log file (see LogFile); none when empty.
    // `journalStream`: the value of JOURNAL_STREAM, when set.
    explicit SyslogLog(std::string file = {}, std::optional<std::string> journalStream = std::nullopt);
    ~SyslogLog() override;
    SyslogLog(const SyslogLog&) = delete;
    SyslogLog& operator=(const SyslogLog&) = delete;

    void write(std::string_view line) override;
    std::optional<std::string> fileProblem() override;

private:
    // `text` (a line and its line feed) to syslog and, unless it is the journal or the log
    // file, standard error.
    void toSystem(std::string_view text, bool standardErrorIsTheFile);

    bool toStandardError_;
    std::mutex fileMutex_;
    std::unique_ptr<LogFile> file_;
};
