#pragma once

// The tray's mark: idle, or running while an agent works.
class StatusIcon {
public:
    virtual ~StatusIcon() = default;
    virtual void show(bool running) = 0;
};
