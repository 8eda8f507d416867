#pragma once
#include "PrivateBus.hpp"

#include <string>

struct sd_bus;

// logind, polkit and the desktop's screen saver as a hung system shows them: on a private bus
// their names are owned, and no call to them is ever answered (their owner never reads).
class SilentServices {
public:
    SilentServices();
    ~SilentServices();
    SilentServices(const SilentServices&) = delete;
    SilentServices& operator=(const SilentServices&) = delete;

    // The names are owned; when false, the reason is in a test failure already.
    bool ready() const { return ready_; }
    // For DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return bus_.address(); }

private:
    PrivateBus bus_;
    sd_bus* owner_ = nullptr;
    bool ready_ = false;
};
