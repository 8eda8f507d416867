#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef unsigned long XID;

// This process's X11 connections: each user opens its own, for one thread.
namespace X11Display {

// Why capture cannot use this desktop, from the session's environment alone: "Wayland session:
// capture needs X11", or "no X11 display" without DISPLAY. Absent when DISPLAY names a server,
// which the caller's own connection then tries: no connection is opened only to test it.
std::optional<std::string> unavailable(const std::map<std::string, std::string>& environment);

// A connection to DISPLAY, with this process's error handlers in place: a window that vanishes
// mid-query or a server that goes away ends no process. Null when it fails.
Display* open(const std::string& display);
// A connection another library opened (the toolkit's) is met as ours are: its server going away
// ends no process, and this process's error handlers take the place of the library's, which are
// the process's, not the connection's, and may end it from whichever thread meets the loss.
void adopt(Display* display);
// True once the connection's server has gone; nothing may be asked of it then.
bool lost(Display* display);
// Closes a connection `open` gave, also a lost one.
void close(Display* display);

// One top-level window.
struct TopLevel {
    unsigned long id = 0;
    int pid = 0;              // _NET_WM_PID; 0 when absent
    bool layer0 = false;      // a normal window or a dialog
    bool taskbar = true;      // not asked to be left out of the task bar
    double x = 0, y = 0, width = 0, height = 0;  // relative to the root
};
// The mapped top-level windows, bottom to top: the window manager's stacking list, or the
// root's mapped children when no window manager runs.
std::vector<TopLevel> topLevels(Display* display);

// A window's property as 32-bit items (CARDINAL, WINDOW, ATOM); empty when absent.
std::vector<unsigned long> longs(Display* display, XID window, const char* property);
// A window's property as text (UTF8_STRING or STRING); absent when absent.
std::optional<std::string> text(Display* display, XID window, const char* property);

// A window's WM_CLASS: its instance name and its class, each absent when absent.
struct ClassHint {
    std::optional<std::string> name;
    std::optional<std::string> klass;
};
ClassHint classHint(Display* display, XID window);

}  // namespace X11Display
