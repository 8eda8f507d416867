#pragma once
#include "PipedChild.hpp"
#include "TempDir.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

// A dbus-daemon of a test's own, stopped when the object goes.
class PrivateBus {
public:
    // On a socket in a temporary folder, letting anyone own any name: it stands for the system
    // bus (DBUS_SYSTEM_BUS_ADDRESS) or the session bus. A daemon that does not start fails the test.
    PrivateBus();
    // A session bus as the system configures one, which starts the services it knows of (the
    // accessibility bus, dconf); it and they see `environment` and nothing else.
    explicit PrivateBus(const std::map<std::string, std::string>& environment);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }

private:
    // Runs the daemon and waits for its address.
    void start(std::vector<std::string> command, bool quiet);

    TempDir dir_;
    std::string address_;
    std::unique_ptr<PipedChild> daemon_;
};
