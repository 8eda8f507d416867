#pragma once
#include "PipedChild.hpp"
#include "PrivateBus.hpp"
#include "TempDir.hpp"
#include "XvfbServer.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A desktop of the test's own: an Xvfb server and a private session bus, ended with the object. `missing` names what could not be started (the test then fails
// or skips saying so); scripts/setup installs everything it needs.
class DesktopSession {
public:
    // `xvfbArguments` are added to Xvfb's command line (such as "-extension", "Composite");
    // `screen` as Xvfb's -screen takes it.
    explicit DesktopSession(const std::vector<std::string>& xvfbArguments = {},
                            const std::string& screen = "1920x1200x24");
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::optional<std::string>& missing() const { return missing_; }
    // ":N"
    const std::string& display() const { return display_; }
    const std::string& bus() const { return bus_; }
    // The X server's process.
    pid_t xvfbPid() const { return xvfb_.pid(); }
    // DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE=x11, HOME and PATH for a child.
    std::map<std::string, std::string> environment(const std::string& home) const;

    // Starts a program with this session's environment; gives its pid (0 on failure).
    pid_t spawn(const std::vector<std::string>& arguments, const std::string& home,
                const std::map<std::string, std::string>& extra = {}) const;
    // The same, and waits for it to end (xdotool, say).
    pid_t run(const std::vector<std::string>& arguments, const std::string& home) const;
    // xdotool, or `program` (a script that runs it with its arguments), reading its commands as
    // its script ("-"): each line sent is run as it comes, by one X client connected until the
    // child goes. An input tap learns a client's process while it is connected: a tool that left
    // before a loaded machine let the tap ask counts as the user, one held is named however late.
    PipedChild heldXdotool(const std::string& home, const std::string& program = "xdotool") const;

private:
    XvfbServer xvfb_;
    // The bus's own home: services it starts (the accessibility bus, dconf) keep their
    // settings there, apart from the user's and from other tests' sessions.
    TempDir busHome_;
    std::unique_ptr<PrivateBus> busDaemon_;  // goes before the display its services may be on
    std::optional<std::string> missing_;
    std::string display_;
    std::string bus_;
};
