#pragma once
#include "platform/dbus/DisplayAwake.hpp"
#include "platform/x11/X11Connection.hpp"

class Log;

// The X screen saver (and with it DPMS) suspended for our connection, which stays open while
// held: the server lifts a suspension whose client went away, so a crash lets the display sleep
// again. Used from one thread.
class XScreenSaverDisplayAwake final : public DisplayAwake {
public:
    XScreenSaverDisplayAwake(Log& log, std::optional<std::string> display);

    bool hold(const std::string& who, const std::string& why) override;
    void release() override;

private:
    Log& log_;
    X11Connection x_;
};
