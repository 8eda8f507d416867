#pragma once
#include <string>

// Keeps the desktop's display from blanking for idleness while held.
class DisplayAwake {
public:
    virtual ~DisplayAwake() = default;
    // Asks the desktop to keep the display on until release(); whether it agreed.
    virtual bool hold(const std::string& who, const std::string& why) = 0;
    virtual void release() = 0;
};
