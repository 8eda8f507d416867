#include "platform/X11Connection.hpp"

#include <X11/Xlib.h>

X11Connection::X11Connection(std::optional<std::string> name) : name_(std::move(name)) {}

X11Connection::~X11Connection() { close(); }

Display* X11Connection::get() {
    if (lost_) close();
    if (display_ || !name_ || name_->empty()) return display_;
    display_ = XOpenDisplay(name_->c_str());
    // Xlib ends the process when its server goes, unless this handler returns instead.
    if (display_) XSetIOErrorExitHandler(display_, [](Display*, void* lost) { *static_cast<bool*>(lost) = true; }, &lost_);
    return display_;
}

void X11Connection::close() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    lost_ = false;
}
