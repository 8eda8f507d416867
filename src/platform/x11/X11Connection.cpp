#include "platform/x11/X11Connection.hpp"

#include "platform/x11/X11Display.hpp"

X11Connection::X11Connection(std::optional<std::string> name) : name_(std::move(name)) {}

X11Connection::~X11Connection() { close(); }

Display* X11Connection::get() {
    if (display_ && X11Display::lost(display_)) close();
    if (display_ || !name_ || name_->empty()) return display_;
    display_ = X11Display::open(*name_);
    return display_;
}

void X11Connection::close() {
    X11Display::close(display_);
    display_ = nullptr;
}
