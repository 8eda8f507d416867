#pragma once
#include "TempDir.hpp"

#include <atomic>
#include <string>
#include <thread>

// A bus as a hung bus daemon shows it: its socket takes every connection and reads what comes,
// and nothing is ever said back, not even to authenticate. Ended with the object.
class SilentBus {
public:
    SilentBus();
    ~SilentBus();
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // "unix:path=…", as a launcher gives a bus's address.
    const std::string& address() const { return address_; }
    // How many connections it took so far.
    int taken() const { return taken_; }

private:
    void serve();

    TempDir dir_;
    std::string address_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<int> taken_ = 0;
    std::thread thread_;
};
