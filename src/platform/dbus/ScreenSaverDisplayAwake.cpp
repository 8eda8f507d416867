#include "platform/dbus/ScreenSaverDisplayAwake.hpp"

#include "platform/Log.hpp"
#include "platform/dbus/SdBus.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

namespace {

const char* const service = "org.freedesktop.ScreenSaver";
const char* const path = "/org/freedesktop/ScreenSaver";
constexpr std::uint64_t callMicros = 2'000'000;

}  // namespace

ScreenSaverDisplayAwake::ScreenSaverDisplayAwake(Log& log, std::optional<std::string> address)
    : log_(log), address_(std::move(address)) {}

ScreenSaverDisplayAwake::~ScreenSaverDisplayAwake() { release(); }

bool ScreenSaverDisplayAwake::hold(const std::string& who, const std::string& why) {
    if (cookie_) return true;
    int result = openBus(&bus_, address_, sd_bus_open_user);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint32_t cookie = 0;
    if (result >= 0) result = sd_bus_set_method_call_timeout(bus_, callMicros);
    if (result >= 0)
        result = sd_bus_call_method(bus_, service, path, service, "Inhibit", &error, &reply, "ss", who.c_str(),
                                    why.c_str());
    if (result >= 0) result = sd_bus_message_read(reply, "u", &cookie);
    if (result < 0) {
        log_.write(std::string("RevedOzovez: the desktop does not keep the display awake: ") +
                   (error.message ? error.message : std::strerror(-result)));
        bus_ = sd_bus_flush_close_unref(bus_);
    } else {
        cookie_ = cookie;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return cookie_.has_value();
}

void ScreenSaverDisplayAwake::release() {
    if (cookie_) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Closing the connection would do it as well; the call says it at once.
        if (sd_bus_call_method(bus_, service, path, service, "UnInhibit", &error, nullptr, "u", *cookie_) < 0)
            log_.write(std::string("RevedOzovez: the desktop did not take back the display inhibition: ") +
                       (error.message ? error.message : "no answer"));
        sd_bus_error_free(&error);
        cookie_.reset();
    }
    bus_ = sd_bus_flush_close_unref(bus_);
}
