#include "FakeLogind.hpp"

#include <gtest/gtest.h>

#include <csignal>

FakeLogind::FakeLogind() {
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
    bus_ = std::make_unique<PipedChild>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
    auto address = bus_->line(std::chrono::seconds(20));
    if (!address) {
        ADD_FAILURE() << "the private dbus-daemon did not start";
        return;
    }
    address_ = *address;
    fake_ = std::make_unique<PipedChild>(
        std::vector<std::string>{"/usr/bin/python3", std::string(REVEDOZOVEZ_LOGIND) + "/fake_logind.py", address_});
    auto hello = fake_->line(std::chrono::seconds(20));
    ready_ = hello && nlohmann::json::parse(*hello, nullptr, false).value("ready", false);
    if (!ready_) ADD_FAILURE() << "the fake logind did not start: " << hello.value_or("(nothing)");
}

FakeLogind::~FakeLogind() {
    fake_.reset();
    if (bus_ && bus_->pid() > 0) ::kill(bus_->pid(), SIGTERM);
}

nlohmann::json FakeLogind::ask(const nlohmann::json& command) {
    std::lock_guard guard(mutex_);
    if (!fake_) return {{"error", "no fake logind"}};
    return fake_->ask(command, std::chrono::seconds(20));
}

std::vector<nlohmann::json> FakeLogind::locks(const std::string& who, const std::string& mode) {
    std::vector<nlohmann::json> found;
    for (const auto& lock : state().value("inhibitors", nlohmann::json::array()))
        if (lock.value("who", "") == who && lock.value("mode", "") == mode) found.push_back(lock);
    return found;
}
