#include "platform/x11/X11Workspace.hpp"

#include "platform/xdg/Applications.hpp"
#include "platform/xdg/DesktopEntry.hpp"
#include "platform/process/ProcFs.hpp"
#include "platform/x11/X11Display.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

struct X11Workspace::Impl {
    Impl(std::optional<std::string> why, const Applications& names, std::vector<std::string> dirs)
        : reason(std::move(why)), applications(names), dataDirs(std::move(dirs)) {}

    std::optional<std::string> reason;
    std::string displayName;
    const Applications& applications;
    std::vector<std::string> dataDirs;
    mutable std::mutex lock;
    Display* display = nullptr;
    mutable std::map<std::string, std::string> classIds;
    int stopFd = eventfd(0, EFD_CLOEXEC);
    std::thread watcher;

    std::vector<Window> windowsOf(Display* on) const { return X11Display::topLevels(on); }

    std::vector<RunningApplication> applicationsOf(Display* on) const {
        std::map<std::int32_t, RunningApplication> byPid;
        for (const Window& window : windowsOf(on)) {
            if (window.pid <= 0) continue;
            auto [entry, isNew] = byPid.try_emplace(window.pid);
            RunningApplication& application = entry->second;
            if (isNew) {
                application.pid = window.pid;
                application.id = X11Display::text(on, window.id, "_GTK_APPLICATION_ID");
                auto klass = X11Display::classHint(on, window.id).klass;
                if (klass && klass->empty()) klass.reset();
                if (!application.id && klass) application.id = classId(*klass);
                if (application.id) application.name = applications.displayName(*application.id);
                if (!application.name) application.name = klass;
                if (!application.name) {
                    const auto names = ProcFs::names(window.pid);
                    if (!names.empty()) application.name = names.front();
                }
            }
            if (window.layer0 && window.taskbar) application.regular = true;
        }
        std::vector<RunningApplication> list;
        for (auto& [pid, application] : byPid) list.push_back(std::move(application));
        return list;
    }

    std::string classId(const std::string& klass) const {
        auto found = classIds.find(klass);
        if (found == classIds.end()) found = classIds.emplace(klass, X11Workspace::idOfClass(dataDirs, klass)).first;
        return found->second;
    }

    // Follows the root until stopped, telling each appearing and vanishing application.
    void follow(std::function<void(const RunningApplication&)> launched, std::function<void(std::int32_t)> exited) {
        Display* own = X11Display::open(displayName);
        if (!own) return;
        XSelectInput(own, DefaultRootWindow(own), PropertyChangeMask | SubstructureNotifyMask);
        std::set<std::int32_t> known;
        {
            std::lock_guard guard(lock);
            for (const auto& application : applicationsOf(own)) known.insert(application.pid);
        }
        pollfd fds[2] = {{ConnectionNumber(own), POLLIN, 0}, {stopFd, POLLIN, 0}};
        while (!X11Display::lost(own)) {
            XFlush(own);
            if (!XPending(own) && ::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) break;
            bool changed = false;
            while (XPending(own) && !X11Display::lost(own)) {
                XEvent event;
                XNextEvent(own, &event);
                changed = changed || event.type == MapNotify || event.type == UnmapNotify ||
                          event.type == DestroyNotify || event.type == PropertyNotify;
            }
            if (!changed) continue;
            std::set<std::int32_t> now;
            std::vector<RunningApplication> appeared;
            {
                std::lock_guard guard(lock);
                for (auto& application : applicationsOf(own)) {
                    now.insert(application.pid);
                    if (!known.contains(application.pid)) appeared.push_back(std::move(application));
                }
            }
            for (const auto& application : appeared) launched(application);
            for (std::int32_t pid : known)
                if (!now.contains(pid)) exited(pid);
            known = std::move(now);
        }
        X11Display::close(own);
    }
};

X11Workspace::X11Workspace(const std::map<std::string, std::string>& environment, const Applications& applications,
                           std::vector<std::string> dataDirs)
    : impl_(std::make_unique<Impl>(X11Display::unavailable(environment), applications, std::move(dataDirs))) {
    if (auto display = environment.find("DISPLAY"); display != environment.end()) impl_->displayName = display->second;
    if (!impl_->reason) impl_->display = X11Display::open(impl_->displayName);
    if (!impl_->display && !impl_->reason) impl_->reason = "no X11 display";
}

X11Workspace::~X11Workspace() {
    const std::uint64_t one = 1;
    (void)!::write(impl_->stopFd, &one, sizeof one);
    if (impl_->watcher.joinable()) impl_->watcher.join();
    ::close(impl_->stopFd);
    if (impl_->display) X11Display::close(impl_->display);
}

std::optional<std::string> X11Workspace::unavailable() const { return impl_->reason; }

std::vector<X11Workspace::Window> X11Workspace::windows() const {
    std::lock_guard guard(impl_->lock);
    if (!impl_->display || X11Display::lost(impl_->display)) return {};
    return impl_->windowsOf(impl_->display);
}

std::vector<RunningApplication> X11Workspace::running() const {
    std::lock_guard guard(impl_->lock);
    if (!impl_->display || X11Display::lost(impl_->display)) return {};
    return impl_->applicationsOf(impl_->display);
}

void X11Workspace::watch(std::function<void(const RunningApplication&)> launched,
                         std::function<void(std::int32_t pid)> exited) {
    if (impl_->reason || impl_->watcher.joinable()) return;
    impl_->watcher = std::thread(
        [impl = impl_.get(), launched = std::move(launched), exited = std::move(exited)] { impl->follow(launched, exited); });
}

std::optional<RunningApplication> X11Workspace::application(std::int32_t pid) const {
    for (auto& application : running())
        if (application.pid == pid) return application;
    return std::nullopt;
}

std::optional<std::int32_t> X11Workspace::frontmost() const {
    std::lock_guard guard(impl_->lock);
    Display* on = impl_->display;
    if (!on || X11Display::lost(on)) return std::nullopt;
    const ::Window root = DefaultRootWindow(on);
    const auto active = X11Display::longs(on, root, "_NET_ACTIVE_WINDOW");
    ::Window window = active.empty() ? 0 : active[0];
    if (!window) {
        int revert = 0;
        XGetInputFocus(on, &window, &revert);
    }
    // With the focus on the pointer's root, keys go to the window under the pointer.
    if (window == PointerRoot || window == None) {
        ::Window rootReturn = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        window = 0;
        XQueryPointer(on, root, &rootReturn, &window, &rootX, &rootY, &x, &y, &mask);
    }
    // The focus may sit on a child of the top-level window that names the process.
    for (int depth = 0; window && window != root && window != PointerRoot && depth < 32; ++depth) {
        const auto pid = X11Display::longs(on, window, "_NET_WM_PID");
        if (!pid.empty() && pid[0] > 0) return std::int32_t(pid[0]);
        ::Window rootReturn = 0, parentReturn = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(on, window, &rootReturn, &parentReturn, &children, &count)) break;
        if (children) XFree(children);
        window = parentReturn;
    }
    return std::nullopt;
}

std::optional<std::int32_t> X11Workspace::windowOwner(double x, double y) const {
    const auto list = windows();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!it->layer0) continue;
        if (x >= it->x && x < it->x + it->width && y >= it->y && y < it->y + it->height) {
            if (it->pid <= 0) return std::nullopt;
            return it->pid;
        }
    }
    return std::nullopt;
}

std::vector<std::string> X11Workspace::processNames(std::int32_t pid) const { return ProcFs::names(pid); }

std::int32_t X11Workspace::parent(std::int32_t pid) const { return ProcFs::parent(pid); }

std::string X11Workspace::idOfClass(const std::vector<std::string>& dataDirs, const std::string& windowClass) {
    const std::string wanted = lowered(windowClass);
    for (const std::string& dir : dataDirs) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/applications", error)) {
            const auto path = entry.path();
            if (path.extension() != ".desktop") continue;
            const std::string id = path.stem().string();
            const auto wmClass = DesktopEntry::value(dataDirs, id, "StartupWMClass");
            const std::string last = id.substr(id.rfind('.') == std::string::npos ? 0 : id.rfind('.') + 1);
            if ((wmClass && lowered(*wmClass) == wanted) || lowered(last) == wanted) return id;
        }
    }
    return windowClass;
}
