#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

// A private X server (Xvfb on the first free display) for the life of the object.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N" once the server listens; nothing when it did not start.
    const std::optional<std::string>& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::optional<std::string> display_;
};
