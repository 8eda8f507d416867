#include "platform/process/ProcFs.hpp"
#include "platform/x11/X11Workspace.hpp"

#include "DesktopSession.hpp"
#include "WaitUntil.hpp"
#include "FakeApplications.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (session.missing()) GTEST_SKIP() << "the X11 tests need " << *session.missing();
        display = XOpenDisplay(session.display().c_str());
        ASSERT_TRUE(display);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    // A mapped top-level window of a pretend process, with its class and window type.
    Window window(long pid, int x, int y, int width, int height, const char* type = nullptr, bool skipTaskbar = false,
                  const char* klass = "Probe") {
        Window made = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, 0);
        XChangeProperty(display, made, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        if (type) {
            long value = long(atom(type));
            XChangeProperty(display, made, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&value), 1);
        }
        if (skipTaskbar) {
            long value = long(atom("_NET_WM_STATE_SKIP_TASKBAR"));
            XChangeProperty(display, made, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&value), 1);
        }
        XClassHint hint{const_cast<char*>("probe"), const_cast<char*>(klass)};
        XSetClassHint(display, made, &hint);
        XMapWindow(display, made);
        XSync(display, False);
        return made;
    }
    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    DesktopSession session;
    TempDir home;
    Display* display = nullptr;
    FakeApplications installed;
};

TEST_F(X11WorkspaceTest, ApplicationsOwnersAndTheFrontmostFromTheWindows) {
    X11Workspace workspace(session.environment(home.path()), installed, {});
    ASSERT_FALSE(workspace.unavailable());
    installed.installed["org.example.Editor"] = "Editor";
    home.write("share/applications/org.example.Editor.desktop", "[Desktop Entry]\nName=Editor\n");

    const Window back = window(101, 0, 0, 800, 600, "_NET_WM_WINDOW_TYPE_NORMAL", false, "editor");
    window(102, 100, 100, 200, 200, "_NET_WM_WINDOW_TYPE_DIALOG");
    window(103, 500, 0, 300, 300, "_NET_WM_WINDOW_TYPE_DOCK");
    window(104, 700, 500, 100, 100, nullptr, true);

    X11Workspace withEntries(session.environment(home.path()), installed, {home.file("share")});
    const auto apps = withEntries.running();
    ASSERT_EQ(apps.size(), 4u);
    EXPECT_EQ(apps[0].id, "org.example.Editor");  // the desktop entry's last piece is the class
    EXPECT_EQ(apps[0].name, "Editor");
    EXPECT_EQ(apps[1].id, "Probe");
    EXPECT_TRUE(apps[0].regular);
    EXPECT_TRUE(apps[1].regular);   // a dialog
    EXPECT_FALSE(apps[2].regular);  // a dock
    EXPECT_FALSE(apps[3].regular);  // left out of the task bar

    struct Case {
        double x, y;
        std::optional<std::int32_t> owner;
    } cases[] = {{150, 150, 102}, {50, 50, 101}, {600, 100, 101}, {750, 550, 104}, {1500, 900, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(workspace.windowOwner(c.x, c.y), c.owner) << c.x << "," << c.y;

    // Without a window manager's word, the input focus decides; with it, the active window.
    XSetInputFocus(display, back, RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(workspace.frontmost(), 101);
    long active = long(window(105, 0, 700, 100, 100));
    XChangeProperty(display, DefaultRootWindow(display), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&active), 1);
    XSync(display, False);
    EXPECT_EQ(workspace.frontmost(), 105);
}

TEST_F(X11WorkspaceTest, LaunchesAndExitsAreTold) {
    X11Workspace workspace(session.environment(home.path()), installed, {});
    std::atomic<int> launched = 0, exited = 0;
    std::atomic<bool> probeTold = false;
    workspace.watch(
        [&](const RunningApplication& application) {
            launched += application.pid == 201;
            probeTold = probeTold || application.pid >= 1000;
        },
        [&](std::int32_t pid) { exited += pid == 201; });
    // The watcher takes the windows there when it starts as known. A window made after that is
    // told and stays: one more probe each turn until one is, and the watcher follows for sure.
    long probe = 1000;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (probeTold) return true;
            window(probe++, 0, 0, 10, 10);
            return false;
        },
        loadedWait));
    const Window made = window(201, 10, 10, 100, 100);
    EXPECT_TRUE(waitUntil([&] { return launched == 1; }, loadedWait));
    XDestroyWindow(display, made);
    XSync(display, False);
    EXPECT_TRUE(waitUntil([&] { return exited == 1; }, loadedWait));
}

TEST_F(X11WorkspaceTest, WindowsVanishingMidQueryHarmNothing) {
    X11Workspace workspace(session.environment(home.path()), installed, {});
    std::atomic<bool> done = false;
    std::thread churn([&] {
        Display* other = XOpenDisplay(session.display().c_str());
        for (int i = 0; i < 300; ++i) {
            Window made = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 90, 90, 0, 0, 0);
            XMapWindow(other, made);
            XFlush(other);
            XDestroyWindow(other, made);
            XFlush(other);
        }
        XCloseDisplay(other);
        done = true;
    });
    while (!done) {
        (void)workspace.running();
        (void)workspace.windowOwner(10, 10);
        (void)workspace.frontmost();
    }
    churn.join();
    window(301, 0, 0, 100, 100);
    EXPECT_EQ(workspace.windowOwner(10, 10), 301);
}

TEST(X11WorkspaceOff, AWaylandSessionOrNoDisplayIsNamed) {
    FakeApplications installed;
    struct Case {
        std::map<std::string, std::string> environment;
        const char* reason;
    } cases[] = {
        {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, "Wayland session: capture needs X11"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "Wayland session: capture needs X11"},
        {{}, "no X11 display"},
        {{{"DISPLAY", ":4711"}}, "no X11 display"},
    };
    for (const Case& c : cases) {
        X11Workspace workspace(c.environment, installed, {});
        EXPECT_EQ(workspace.unavailable(), c.reason);
        EXPECT_TRUE(workspace.running().empty());
        EXPECT_FALSE(workspace.frontmost());
    }
}

TEST(ProcFs, NamesAndParentOfARealProcess) {
    EXPECT_EQ(ProcFs::parent(::getpid()), ::getppid());
    const auto names = ProcFs::names(::getpid());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "test_platform");
    EXPECT_TRUE(ProcFs::names(-1).empty());
    EXPECT_EQ(ProcFs::parent(0), 0);
}

}  // namespace
