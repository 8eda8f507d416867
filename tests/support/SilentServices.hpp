#pragma once
#include "BusNames.hpp"

#include <map>
#include <mutex>
#include <string>

// logind, polkit and the desktop's screen saver as a hung system shows them: on a private bus
// their names are owned, and no call to them is ever answered. Their owner reads the calls
// only to count them.
class SilentServices {
public:
    SilentServices();

    // The names are owned; when false, the reason is in a test failure already.
    bool ready() const { return names_.ready(); }
    // For DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return names_.address(); }
    // How many calls of the method `member` ("CheckAuthorization", "Inhibit", ...) came so far.
    int calls(const std::string& member) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> calls_;
    BusNames names_;  // last: its thread counts into the members above until it goes
};
