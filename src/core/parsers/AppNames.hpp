#pragma once
#include "platform/xdg/Applications.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

// Display names of applications by id, remembered for the life of the object: a name, once
// looked up, never changes. Safe to share between threads; one lookup runs at a time.
class AppNames {
public:
    explicit AppNames(const Applications& applications) : applications_(applications) {}

    // The installed application's name with every ".app" removed; for an application that is
    // not installed, the last non-empty "."-separated piece of the id (the id itself when there
    // is none). Absent only for an absent id.
    std::optional<std::string> appName(const std::optional<std::string>& bundle);

private:
    const Applications& applications_;
    std::mutex lock_;
    std::map<std::string, std::string, std::less<>> appNames_;
};
