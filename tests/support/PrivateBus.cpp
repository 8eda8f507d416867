#include "PrivateBus.hpp"

#include <gtest/gtest.h>

#include <csignal>

PrivateBus::PrivateBus() {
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
    daemon_ = std::make_unique<PipedChild>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
    auto address = daemon_->line(std::chrono::seconds(20));
    if (!address) {
        ADD_FAILURE() << "the private dbus-daemon did not start";
        return;
    }
    address_ = *address;
}

PrivateBus::~PrivateBus() {
    if (daemon_ && daemon_->pid() > 0) ::kill(daemon_->pid(), SIGTERM);
}
