#pragma once
#include "platform/x11/DisplayPower.hpp"
#include "platform/x11/X11Connection.hpp"

#include <string>

class Log;

// The X server's DPMS power level, on a connection of our own; used from one thread.
class DpmsDisplayPower final : public DisplayPower {
public:
    DpmsDisplayPower(Log& log, std::optional<std::string> display);

    std::optional<bool> asleep() override;

private:
    Log& log_;
    X11Connection x_;
    std::string said_;  // the last reason for not knowing, said once
};
