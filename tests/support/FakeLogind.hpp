#pragma once
#include "PipedChild.hpp"
#include "PrivateBus.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>

// A private dbus-daemon with tests/logind/fake_logind.py on it: a small logind, polkit and
// desktop screen saver.
// See that script for the commands. `address()` is what DBUS_SYSTEM_BUS_ADDRESS would hold.
class FakeLogind {
public:
    FakeLogind();
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    // Both are up; when false, the reason is in a test failure already.
    bool ready() const { return ready_; }
    const std::string& address() const { return bus_.address(); }
    // One command and its answer; callable from any thread.
    nlohmann::json ask(const nlohmann::json& command);
    nlohmann::json state() { return ask({{"state", true}}); }
    // The inhibitors whose holder is `who` and whose mode is `mode`, in the order taken.
    std::vector<nlohmann::json> locks(const std::string& who, const std::string& mode);

private:
    PrivateBus bus_;
    std::unique_ptr<PipedChild> fake_;  // goes before the bus it is on
    std::mutex mutex_;
    bool ready_ = false;
};
