#pragma once
#include <string_view>

// The system log. Callers write whole lines with their own fixed prefix ("RevedOzovez: ", ...).
class Log {
public:
    virtual ~Log() = default;
    virtual void write(std::string_view line) = 0;
};

// syslog (journald) and standard error.
class SyslogLog final : public Log {
public:
    void write(std::string_view line) override;
};
