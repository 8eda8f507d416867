#pragma once
#include <string>

// The tray's mark: idle, or running while an agent works, with the panel's activity line for
// its tooltip.
class StatusIcon {
public:
    virtual ~StatusIcon() = default;
    virtual void show(bool running, const std::string& activity) = 0;
};
