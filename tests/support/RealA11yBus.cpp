#include "RealA11yBus.hpp"

#include "WaitUntil.hpp"
#include "platform/dbus/SdBus.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <csignal>

namespace {

std::string askAddress(const std::string& session) {
    sd_bus* bus = nullptr;
    if (openBus(&bus, session, sd_bus_open_user) < 0) return "";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string address;
    const char* text = nullptr;
    if (sd_bus_call_method(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &reply, "") >= 0 &&
        sd_bus_message_read(reply, "s", &text) >= 0 && text)
        address = text;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return address;
}

}  // namespace

RealA11yBus::RealA11yBus() {
    start();
}

void RealA11yBus::start() {
    if (session_.address().empty()) return;
    launcher_ = std::make_unique<PipedChild>(
        std::vector<std::string>{"/usr/bin/env", "-i", "DBUS_SESSION_BUS_ADDRESS=" + session_.address(),
                                 "HOME=" + home_.path(), "XDG_RUNTIME_DIR=" + home_.path(), "PATH=/usr/bin:/bin",
                                 "/usr/libexec/at-spi-bus-launcher"},
        true);
    // Until the launcher owns its name, the call finds nobody.
    if (!waitUntil([&] { return !(address_ = askAddress(session_.address())).empty(); }, loadedWait))
        ADD_FAILURE() << "the accessibility bus's launcher gave no address";
}

void RealA11yBus::stop() {
    if (!launcher_) return;
    // On SIGTERM the launcher ends its bus, whose registry then ends too.
    ::kill(launcher_->pid(), SIGTERM);
    launcher_.reset();
    address_.clear();
}
