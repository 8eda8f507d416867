#pragma once
#include <optional>
#include <string>

typedef struct _XDisplay Display;

// A connection of our own to an X server, for one thread. A server that goes away ends no
// process: the connection is dropped and opened again at the next use.
class X11Connection {
public:
    // `name` as DISPLAY gives it; none: there is no X server to ask.
    explicit X11Connection(std::optional<std::string> name);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The live connection, opened when needed; null while no server answers.
    Display* get();
    // Drops the connection (with whatever the server holds for it).
    void close();

private:
    std::optional<std::string> name_;
    Display* display_ = nullptr;
};
