#pragma once
#include "PipedChild.hpp"
#include "PrivateBus.hpp"
#include "TempDir.hpp"

#include <memory>
#include <string>

// A real accessibility bus with its registry: the desktop's launcher on a session bus of its
// own, without a display (so that it announces the bus nowhere but to a caller of its own).
// Ended with the object.
class RealA11yBus {
public:
    RealA11yBus();
    RealA11yBus(const RealA11yBus&) = delete;
    RealA11yBus& operator=(const RealA11yBus&) = delete;

    // Where the bus is, as its launcher gives it; empty when it did not start (a test failure
    // says so already).
    const std::string& address() const { return address_; }
    // For DBUS_SESSION_BUS_ADDRESS: the session bus its launcher owns its name on.
    const std::string& session() const { return session_.address(); }
    // Ends the launcher as a session ends it, and with it the bus and its registry, as an
    // accessibility service that stops or crashes; `start` starts them again, at a new address.
    void stop();
    void start();

private:
    TempDir home_;
    std::unique_ptr<PipedChild> launcher_;  // before the bus: it ends once its session bus goes
    PrivateBus session_;
    std::string address_;
};
