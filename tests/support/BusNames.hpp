#pragma once
#include "PrivateBus.hpp"
#include "platform/files/UniqueFd.hpp"

#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

struct sd_bus;
struct sd_bus_message;

// Names owned on a private bus of their own, every method call to them handed to `calls` on a
// thread of the owner's. A call `calls` takes (returns true) gets no error back: it is answered
// there, or never. Stopped when the object goes.
class BusNames {
public:
    using Calls = std::function<bool(sd_bus_message* call)>;
    BusNames(std::initializer_list<const char*> names, Calls calls);
    ~BusNames();
    BusNames(const BusNames&) = delete;
    BusNames& operator=(const BusNames&) = delete;

    // The names are owned; when false, the reason is in a test failure already.
    bool ready() const { return reader_.joinable(); }
    // For DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return bus_.address(); }

private:
    void read();

    PrivateBus bus_;
    Calls calls_;
    sd_bus* owner_ = nullptr;
    UniqueFd stop_;
    std::thread reader_;
};
