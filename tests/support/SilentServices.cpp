#include "SilentServices.hpp"

#include "platform/SdBus.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SilentServices::SilentServices() : stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (bus_.address().empty()) return;
    int result = openBus(&owner_, bus_.address(), sd_bus_open_system);
    for (const char* name : {"org.freedesktop.login1", "org.freedesktop.PolicyKit1", "org.freedesktop.ScreenSaver"})
        if (result >= 0) result = sd_bus_request_name(owner_, name, 0);
    // A call the filter takes counts as handled: sd-bus sends no error back for it.
    if (result >= 0)
        result = sd_bus_add_filter(
            owner_, nullptr,
            [](sd_bus_message* message, void* self, sd_bus_error*) {
                if (!sd_bus_message_is_method_call(message, nullptr, nullptr)) return 0;
                auto& services = *static_cast<SilentServices*>(self);
                std::lock_guard guard(services.mutex_);
                ++services.calls_[sd_bus_message_get_member(message)];
                return 1;
            },
            this);
    ready_ = result >= 0;
    if (!ready_) {
        ADD_FAILURE() << "the silent services could not own their names: " << std::strerror(-result);
        return;
    }
    reader_ = std::thread([this] { read(); });
}

SilentServices::~SilentServices() {
    const std::uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
    if (reader_.joinable()) reader_.join();
    sd_bus_flush_close_unref(owner_);
}

int SilentServices::calls(const std::string& member) const {
    std::lock_guard guard(mutex_);
    const auto found = calls_.find(member);
    return found == calls_.end() ? 0 : found->second;
}

void SilentServices::read() {
    for (;;) {
        while (sd_bus_process(owner_, nullptr) > 0) {
        }
        pollfd ready[2] = {{stop_.get(), POLLIN, 0}, {sd_bus_get_fd(owner_), short(sd_bus_get_events(owner_)), 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
        if (ready[0].revents & POLLIN) return;
    }
}
