#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The system log. Callers write whole lines with their own fixed prefix ("RevedOzovez: ", ...).
class Log {
public:
    virtual ~Log() = default;
    virtual void write(std::string_view line) = 0;
};

// syslog (journald), standard error and the program's own log file. Under the service the
// standard error is the journal (JOURNAL_STREAM names it), which syslog reaches already: it is
// not written to twice.
class SyslogLog final : public Log {
public:
    // `file`: appended to, made (0600, in a 0700 folder) at the first line; none when empty.
    // `journalStream`: the value of JOURNAL_STREAM, when set.
    explicit SyslogLog(std::string file = {}, std::optional<std::string> journalStream = std::nullopt);
    ~SyslogLog() override;
    SyslogLog(const SyslogLog&) = delete;
    SyslogLog& operator=(const SyslogLog&) = delete;

    void write(std::string_view line) override;

private:
    // `text` (a line and its line feed) to syslog and, unless it is the journal, standard error.
    void toSystem(std::string_view text);
    // The log file's descriptor, opened at the first line; -1 when it cannot be.
    int file();

    std::string path_;
    bool toStandardError_;
    std::once_flag opened_;
    int file_ = -1;
};
