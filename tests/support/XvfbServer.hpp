#pragma once
#include "PipedChild.hpp"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A private X server (Xvfb on the first free display) for the life of the object. It does not
// reset when its last client leaves: a reset drops whoever connects meanwhile, so a test's
// connection right after another's close could fail.
class XvfbServer {
public:
    // `screen` as Xvfb's -screen takes it; `extra` is added to its command line (such as
    // "-extension", "Composite").
    explicit XvfbServer(const std::string& screen = "640x480x24", const std::vector<std::string>& extra = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N" once the server takes clients; nothing when it did not start.
    const std::optional<std::string>& display() const { return display_; }
    pid_t pid() const { return server_.pid(); }

private:
    PipedChild server_;
    std::optional<std::string> display_;
};
