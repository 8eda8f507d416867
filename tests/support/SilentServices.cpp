#include "SilentServices.hpp"

#include "platform/SdBus.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstring>

SilentServices::SilentServices() {
    if (bus_.address().empty()) return;
    int result = openBus(&owner_, bus_.address(), sd_bus_open_system);
    for (const char* name : {"org.freedesktop.login1", "org.freedesktop.PolicyKit1", "org.freedesktop.ScreenSaver"})
        if (result >= 0) result = sd_bus_request_name(owner_, name, 0);
    ready_ = result >= 0;
    if (!ready_) ADD_FAILURE() << "the silent services could not own their names: " << std::strerror(-result);
}

SilentServices::~SilentServices() { sd_bus_flush_close_unref(owner_); }
