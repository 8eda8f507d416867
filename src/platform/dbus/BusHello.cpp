#include "platform/dbus/BusHello.hpp"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>

namespace BusHello {

Answer ask(const std::string& address, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    sd_bus* bus = nullptr;
    // sd-bus connects and authenticates without blocking; its Hello goes out once authenticated.
    int result = sd_bus_new(&bus);
    if (result >= 0) result = sd_bus_set_address(bus, address.c_str());
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
    Answer answer = Answer::refused;
    while (result >= 0) {
        if (sd_bus_is_ready(bus) > 0) {
            answer = Answer::answered;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            answer = Answer::silent;
            break;
        }
        result = sd_bus_process(bus, nullptr);
        // Nothing more to do until the bus says something; a failed connection ends the loop.
        if (result == 0) result = sd_bus_wait(bus, std::uint64_t(left.count()));
    }
    sd_bus_close_unref(bus);
    return answer;
}

}  // namespace BusHello
