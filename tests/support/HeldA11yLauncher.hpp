#pragma once
#include "BusNames.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

// The desktop's accessibility launcher as a hung login shows it: on a session bus of its own it
// owns org.a11y.Bus and holds every call unanswered until `answer`; from then on (the held call
// first) it says accessibility is on, takes every switch, and gives `address` as the bus's.
class HeldA11yLauncher {
public:
    HeldA11yLauncher();
    ~HeldA11yLauncher();

    // The name is owned; when false, the reason is in a test failure already.
    bool ready() const { return names_.ready(); }
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return names_.address(); }
    // How many calls of the method `member` ("Get", "GetAddress", ...) came so far, answered or not.
    int calls(const std::string& member) const;
    // How many it answered.
    int answered() const;
    void answer(const std::string& busAddress);

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, int> calls_;
    int answered_ = 0;
    bool answering_ = false;
    bool ending_ = false;
    std::string busAddress_;
    BusNames names_;  // last: its thread waits on the members above until it goes
};
