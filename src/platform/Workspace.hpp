#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A running desktop application: a process that owns windows.
struct RunningApplication {
    std::int32_t pid = 0;
    // The application id ("org.gnome.TextEditor"), the "bundle" of stored events.
    std::optional<std::string> id;
    // The name a person reads.
    std::optional<std::string> name;
    // An ordinary application with a window in the task bar.
    bool regular = false;
};

// The desktop's running applications and windows.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The application of the process; absent when it owns no window (or has quit).
    virtual std::optional<RunningApplication> application(std::int32_t pid) const = 0;
    // The process of the active window.
    virtual std::optional<std::int32_t> frontmost() const = 0;
};
