#include "PrivateBus.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

PrivateBus::PrivateBus() {
    // As on a system bus, any user may connect: a test's desktop may run as another user.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    const std::string config = dir_.write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=)" + dir_.file("bus") + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)");
    start({"/usr/bin/dbus-daemon", "--config-file=" + config}, false);
    if (address_.empty()) ADD_FAILURE() << "the private dbus-daemon did not start";
}

PrivateBus::PrivateBus(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> command{"/usr/bin/env", "-i"};
    for (const auto& [key, value] : environment) command.push_back(key + "=" + value);
    command.insert(command.end(), {"/usr/bin/dbus-daemon", "--session"});
    start(std::move(command), true);
}

PrivateBus::~PrivateBus() {
    if (daemon_ && daemon_->pid() > 0) ::kill(daemon_->pid(), SIGTERM);
}

void PrivateBus::start(std::vector<std::string> command, bool quiet) {
    command.insert(command.end(), {"--nofork", "--print-address=1"});
    daemon_ = std::make_unique<PipedChild>(std::move(command), quiet);
    // A loaded machine can take many seconds to start it.
    address_ = daemon_->line(std::chrono::seconds(30)).value_or("");
}
