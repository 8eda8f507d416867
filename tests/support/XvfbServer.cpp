#include "XvfbServer.hpp"

#include <signal.h>

#include <chrono>

namespace {

// Xvfb writes its display number to the descriptor -displayfd names once it takes clients.
std::vector<std::string> command(const std::string& screen, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"/usr/bin/Xvfb", "-displayfd", "1",       "-nolisten", "tcp",
                                       "-noreset",      "-screen",    "0",       screen};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

}  // namespace

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extra)
    : server_(command(screen, extra), true) {
    // A loaded machine can take many seconds to start it.
    const auto number = server_.line(std::chrono::seconds(30));
    if (number && !number->empty()) display_ = ":" + *number;
}

XvfbServer::~XvfbServer() {
    if (server_.pid() > 0) ::kill(server_.pid(), SIGTERM);
}
