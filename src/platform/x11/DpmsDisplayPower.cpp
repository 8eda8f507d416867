#include "platform/x11/DpmsDisplayPower.hpp"

#include "platform/Log.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

DpmsDisplayPower::DpmsDisplayPower(Log& log, std::optional<std::string> display) : log_(log), x_(std::move(display)) {}

std::optional<bool> DpmsDisplayPower::asleep() {
    Display* display = x_.get();
    int event = 0, error = 0;
    const char* unknown = !display                                        ? "no X server answers"
                          : !DPMSQueryExtension(display, &event, &error) ? "the X server has no DPMS"
                                                                          : nullptr;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!unknown && !DPMSInfo(display, &level, &enabled)) unknown = "the X server did not tell its DPMS state";
    if (unknown) {
        // Polled every 2 s: a lasting reason is said once.
        if (said_ != unknown) log_.write(std::string("RevedOzovez: display sleep is not followed: ") + unknown);
        said_ = unknown;
        return std::nullopt;
    }
    said_.clear();
    return enabled && level != DPMSModeOn;
}
