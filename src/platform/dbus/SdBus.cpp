#include "platform/dbus/SdBus.hpp"

#include <systemd/sd-bus.h>

int openBus(sd_bus** bus, const std::optional<std::string>& address, int (*standard)(sd_bus**)) {
    *bus = nullptr;
    if (!address) return standard(bus);
    int result = sd_bus_new(bus);
    if (result >= 0) result = sd_bus_set_address(*bus, address->c_str());
    if (result >= 0) result = sd_bus_set_bus_client(*bus, 1);
    if (result >= 0) result = sd_bus_start(*bus);
    if (result < 0) *bus = sd_bus_unref(*bus);
    return result;
}
