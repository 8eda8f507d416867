#pragma once
#include "TempDir.hpp"

#include <atomic>
#include <string>
#include <thread>

// A bus as a hung bus daemon shows it: its socket takes every connection and reads what comes,
// and nothing is ever said back, not even to authenticate. Given the address of a bus that
// answers ("unix:path=…"), its first connection is relayed to that one, as a daemon that hung
// right after it answered once. Ended with the object.
class SilentBus {
public:
    explicit SilentBus(const std::string& firstAnsweredBy = "");
    ~SilentBus();
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // "unix:path=…", as a launcher gives a bus's address.
    const std::string& address() const { return address_; }
    // How many connections it took so far.
    int taken() const { return taken_; }

private:
    void serve();
    // A connection to the answering bus, the first time; -1 from then on.
    int relay();

    TempDir dir_;
    std::string address_;
    std::string answering_;  // the answering bus's socket, until its one connection is relayed
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<int> taken_ = 0;
    std::thread thread_;
};
