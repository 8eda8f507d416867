#pragma once
#include "PrivateBus.hpp"
#include "platform/UniqueFd.hpp"

#include <map>
#include <mutex>
#include <string>
#include <thread>

struct sd_bus;

// logind, polkit and the desktop's screen saver as a hung system shows them: on a private bus
// their names are owned, and no call to them is ever answered. Their owner reads the calls
// only to count them.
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
    // How many calls of the method `member` ("CheckAuthorization", "Inhibit", ...) came so far.
    int calls(const std::string& member) const;

private:
    void read();

    PrivateBus bus_;
    sd_bus* owner_ = nullptr;
    bool ready_ = false;
    UniqueFd stop_;
    mutable std::mutex mutex_;
    std::map<std::string, int> calls_;
    std::thread reader_;
};
