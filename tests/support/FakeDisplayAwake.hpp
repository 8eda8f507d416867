#pragma once
#include "platform/dbus/DisplayAwake.hpp"

#include <vector>

// A desktop that agrees to keep the display awake, or not, as the test says.
class FakeDisplayAwake final : public DisplayAwake {
public:
    bool agrees = true;
    bool held = false;
    int releases = 0;
    std::vector<std::string> reasons;

    bool hold(const std::string&, const std::string& why) override {
        reasons.push_back(why);
        held = agrees;
        return agrees;
    }
    void release() override {
        held = false;
        ++releases;
    }
};
