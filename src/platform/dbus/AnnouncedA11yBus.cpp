#include "platform/dbus/AnnouncedA11yBus.hpp"

#include "platform/x11/X11Display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace {

// The display libatspi reads the property of: AT_SPI_DISPLAY, else DISPLAY without its screen.
std::optional<std::string> displayName() {
    if (const char* chosen = std::getenv("AT_SPI_DISPLAY")) return chosen;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt;
    std::string name = display;
    const auto colon = name.rfind(':');
    const auto dot = name.rfind('.');
    if (colon != std::string::npos && dot != std::string::npos && dot > colon) name.erase(dot);
    return name;
}

}  // namespace

std::optional<std::string> AnnouncedA11yBus::onRootWindow() {
    const auto name = displayName();
    if (!name) return std::nullopt;
    // A server that goes away meanwhile gives no answer, and ends no process.
    Display* display = X11Display::open(*name);
    if (!display) return std::nullopt;
    std::optional<std::string> value;
    const Atom property = XInternAtom(display, "AT_SPI_BUS", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (property != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_STRING, &type, &format,
                           &count, &left, &data) == Success &&
        data && type == XA_STRING && format == 8 && count > 0)
        value.emplace(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    X11Display::close(display);
    return value;
}

std::optional<AnnouncedA11yBus> AnnouncedA11yBus::find() {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address)
        return AnnouncedA11yBus{address, "AT_SPI_BUS_ADDRESS"};
    if (!std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return std::nullopt;
    if (auto address = onRootWindow())
        return AnnouncedA11yBus{*address, "the X root window's AT_SPI_BUS property"};
    return std::nullopt;
}
