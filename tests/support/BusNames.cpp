#include "BusNames.hpp"

#include "platform/dbus/SdBus.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

BusNames::BusNames(std::initializer_list<const char*> names, Calls calls)
    : calls_(std::move(calls)), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (bus_.address().empty()) return;
    int result = openBus(&owner_, bus_.address(), sd_bus_open_system);
    for (const char* name : names)
        if (result >= 0) result = sd_bus_request_name(owner_, name, 0);
    if (result >= 0)
        result = sd_bus_add_filter(
            owner_, nullptr,
            [](sd_bus_message* message, void* self, sd_bus_error*) {
                if (!sd_bus_message_is_method_call(message, nullptr, nullptr)) return 0;
                return static_cast<BusNames*>(self)->calls_(message) ? 1 : 0;
            },
            this);
    if (result < 0) {
        ADD_FAILURE() << "the test's bus names could not be owned: " << std::strerror(-result);
        return;
    }
    reader_ = std::thread([this] { read(); });
}

BusNames::~BusNames() {
    const std::uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
    if (reader_.joinable()) reader_.join();
    sd_bus_flush_close_unref(owner_);
}

void BusNames::read() {
    for (;;) {
        while (sd_bus_process(owner_, nullptr) > 0) {
        }
        pollfd ready[2] = {{stop_.get(), POLLIN, 0}, {sd_bus_get_fd(owner_), short(sd_bus_get_events(owner_)), 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
        if (ready[0].revents & POLLIN) return;
    }
}
