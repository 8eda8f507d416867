#include "platform/x11/XScreenSaverDisplayAwake.hpp"

#include "platform/Log.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

XScreenSaverDisplayAwake::XScreenSaverDisplayAwake(Log& log, std::optional<std::string> display)
    : log_(log), x_(std::move(display)) {}

bool XScreenSaverDisplayAwake::hold(const std::string&, const std::string&) {
    Display* display = x_.get();
    int event = 0, error = 0;
    if (!display || !XScreenSaverQueryExtension(display, &event, &error)) {
        log_.write(display ? "RevedOzovez: the X server has no screen saver extension; the display may sleep"
                           : "RevedOzovez: no X server answers; the display may sleep");
        x_.close();
        return false;
    }
    XScreenSaverSuspend(display, True);
    XSync(display, False);
    return true;
}

void XScreenSaverDisplayAwake::release() {
    // The suspension belongs to the connection; closing it lifts it.
    x_.close();
}
