#pragma once
#include "platform/x11/Workspace.hpp"
#include "platform/x11/X11Display.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

class Applications;

// The running applications of an X11 desktop: the top-level windows of the window manager's
// client list (the root's mapped children when there is none), grouped by their process.
// Queries share one connection under a lock; `watch` follows the root on a thread and
// connection of its own.
class X11Workspace final : public Workspace {
public:
    using Window = X11Display::TopLevel;

    // `environment` decides between X11 and a Wayland session; `dataDirs` holds the desktop
    // entries that name applications by their window class.
    X11Workspace(const std::map<std::string, std::string>& environment, const Applications& applications,
                 std::vector<std::string> dataDirs);
    ~X11Workspace() override;

    std::optional<std::string> unavailable() const override;
    std::vector<RunningApplication> running() const override;
    void watch(std::function<void(const RunningApplication&)> launched,
               std::function<void(std::int32_t pid)> exited) override;
    std::optional<RunningApplication> application(std::int32_t pid) const override;
    std::optional<std::int32_t> frontmost() const override;
    std::optional<std::int32_t> windowOwner(double x, double y) const override;
    std::vector<std::string> processNames(std::int32_t pid) const override;
    std::int32_t parent(std::int32_t pid) const override;

    // The top-level windows, bottom to top.
    std::vector<Window> windows() const;
    // The application id of a window class: the desktop entry whose StartupWMClass, or whose
    // id's last dot-separated piece, is the class (in any case); else the class itself.
    static std::string idOfClass(const std::vector<std::string>& dataDirs, const std::string& windowClass);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
