#include "SilentServices.hpp"

#include <systemd/sd-bus.h>

SilentServices::SilentServices()
    : names_({"org.freedesktop.login1", "org.freedesktop.PolicyKit1", "org.freedesktop.ScreenSaver"},
             [this](sd_bus_message* call) {
                 std::lock_guard guard(mutex_);
                 ++calls_[sd_bus_message_get_member(call)];
                 return true;
             }) {}

int SilentServices::calls(const std::string& member) const {
    std::lock_guard guard(mutex_);
    const auto found = calls_.find(member);
    return found == calls_.end() ? 0 : found->second;
}
