#pragma once
#include "PipedChild.hpp"
#include "TempDir.hpp"

#include <memory>
#include <string>

// A dbus-daemon of a test's own, on a socket in a temporary folder, that lets anyone own any
// name: it stands for the system bus (DBUS_SYSTEM_BUS_ADDRESS) or the session bus. Stopped
// when the object goes.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start; a test failure says so already.
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    std::string address_;
    std::unique_ptr<PipedChild> daemon_;
};
