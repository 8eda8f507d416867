#include "platform/x11/X11Display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace {

std::mutex lostLock;
std::set<Display*> lostDisplays;

// A request on a window that is gone fails; the caller sees the empty answer.
int ignoreError(Display*, XErrorEvent*) { return 0; }
int noteLost(Display*) { return 0; }
void keepRunning(Display* display, void*) {
    std::lock_guard lock(lostLock);
    lostDisplays.insert(display);
}

std::optional<std::string> value(const std::map<std::string, std::string>& environment, const char* name) {
    auto found = environment.find(name);
    if (found == environment.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

// Hands a window's property to `take` when its items are `format` bits each (8 or 32).
template <class Take>
void readProperty(Display* display, XID window, const char* property, int format, Take take) {
    Atom type = None;
    int actual = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1 << 16, False, AnyPropertyType,
                           &type, &actual, &count, &after, &data) == Success &&
        data && actual == format)
        take(data, count);
    if (data) XFree(data);
}

bool has(const std::vector<unsigned long>& atoms, Display* display, const char* name) {
    const Atom wanted = XInternAtom(display, name, False);
    return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
}

}  // namespace

namespace X11Display {

std::optional<std::string> unavailable(const std::map<std::string, std::string>& environment) {
    if (value(environment, "XDG_SESSION_TYPE") == "wayland" || value(environment, "WAYLAND_DISPLAY"))
        return "Wayland session: capture needs X11";
    if (!value(environment, "DISPLAY")) return "no X11 display";
    return std::nullopt;
}

Display* open(const std::string& name) {
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(noteLost);
    Display* display = XOpenDisplay(name.c_str());
    if (display) XSetIOErrorExitHandler(display, keepRunning, nullptr);
    return display;
}

void adopt(Display* display) {
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(noteLost);
    XSetIOErrorExitHandler(display, keepRunning, nullptr);
}

bool lost(Display* display) {
    std::lock_guard lock(lostLock);
    return lostDisplays.contains(display);
}

void close(Display* display) {
    if (!display) return;
    {
        // A later connection may get the same address.
        std::lock_guard lock(lostLock);
        lostDisplays.erase(display);
    }
    XCloseDisplay(display);
}

std::vector<unsigned long> longs(Display* display, XID window, const char* property) {
    std::vector<unsigned long> items;
    readProperty(display, window, property, 32, [&](unsigned char* data, unsigned long count) {
        const auto* values = reinterpret_cast<unsigned long*>(data);  // 32-bit items come as longs
        items.assign(values, values + count);
    });
    return items;
}

std::optional<std::string> text(Display* display, XID window, const char* property) {
    std::optional<std::string> result;
    readProperty(display, window, property, 8,
                 [&](unsigned char* data, unsigned long count) { result.emplace(reinterpret_cast<char*>(data), count); });
    return result;
}

ClassHint classHint(Display* display, XID window) {
    XClassHint hint{};
    ClassHint found;
    if (!XGetClassHint(display, window, &hint)) return found;
    if (hint.res_name) {
        found.name = hint.res_name;
        XFree(hint.res_name);
    }
    if (hint.res_class) {
        found.klass = hint.res_class;
        XFree(hint.res_class);
    }
    return found;
}

std::vector<TopLevel> topLevels(Display* on) {
        std::vector<TopLevel> list;
        const ::Window root = DefaultRootWindow(on);
        std::vector<unsigned long> ids = longs(on, root, "_NET_CLIENT_LIST_STACKING");
        const bool managed = !ids.empty() || !longs(on, root, "_NET_SUPPORTING_WM_CHECK").empty();
        if (!managed) {
            ::Window rootReturn = 0, parentReturn = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(on, root, &rootReturn, &parentReturn, &children, &count)) {
                ids.assign(children, children + count);
                if (children) XFree(children);
            }
        }
        for (unsigned long id : ids) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(on, id, &attributes) || attributes.map_state != IsViewable ||
                (!managed && attributes.override_redirect))
                continue;
            TopLevel window;
            window.id = id;
            const auto pid = longs(on, id, "_NET_WM_PID");
            window.pid = pid.empty() ? 0 : std::int32_t(pid[0]);
            const auto types = longs(on, id, "_NET_WM_WINDOW_TYPE");
            window.layer0 = types.empty() || has(types, on, "_NET_WM_WINDOW_TYPE_NORMAL") ||
                            has(types, on, "_NET_WM_WINDOW_TYPE_DIALOG");
            window.taskbar = !has(longs(on, id, "_NET_WM_STATE"), on, "_NET_WM_STATE_SKIP_TASKBAR");
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates(on, id, root, 0, 0, &x, &y, &child);
            window.x = x;
            window.y = y;
            window.width = attributes.width;
            window.height = attributes.height;
            list.push_back(window);
        }
        return list;
    }

}  // namespace X11Display
