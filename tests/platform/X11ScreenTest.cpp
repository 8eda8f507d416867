#include "platform/x11/X11Screen.hpp"

#include "DesktopSession.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

// Xlib has a type named Screen of its own.
#define Screen XlibScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Screen
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

class X11ScreenTest : public ::testing::Test {
protected:
    // A desktop of the test's own, and a connection to it for the test's windows.
    void start(const std::vector<std::string>& xvfbArguments = {}) {
        desktop = std::make_unique<DesktopSession>(xvfbArguments);
        if (desktop->missing()) GTEST_SKIP() << "the X11 tests need " << *desktop->missing();
        display = XOpenDisplay(desktop->display().c_str());
        ASSERT_TRUE(display);
    }
    // The connection goes before its server does.
    void TearDown() override {
        if (display) XCloseDisplay(display);
        desktop.reset();
    }
    // A mapped window of one colour, of this process.
    ::Window window(int x, int y, int width, int height, unsigned long colour) {
        ::Window made = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, colour);
        long pid = ::getpid();
        XChangeProperty(display, made, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XStoreName(display, made, "shot");
        XClassHint hint{const_cast<char*>("shot"), const_cast<char*>("Shot")};
        XSetClassHint(display, made, &hint);
        XMapWindow(display, made);
        XSync(display, False);
        return made;
    }
    // The share of pixels within JPEG tolerance of a colour.
    static double share(const Pixels& pixels, int red, int green, int blue) {
        std::size_t near = 0;
        for (std::size_t i = 0; i < pixels.rgba.size(); i += 4)
            near += std::abs(pixels.rgba[i] - red) < 12 && std::abs(pixels.rgba[i + 1] - green) < 12 &&
                    std::abs(pixels.rgba[i + 2] - blue) < 12;
        return double(near) / double(pixels.rgba.size() / 4);
    }
    // Whether the window's pictures come to be (nearly) all of one colour; `pixels` holds the last.
    static bool showsOnly(Screen& screen, const Screen::Window& window, std::optional<Pixels>& pixels, int red,
                          int green, int blue) {
        return waitUntil(
            [&] {
                pixels = screen.pixels(window);
                return pixels && share(*pixels, red, green, blue) > 0.99;
            },
            loadedWait);
    }

    TempDir home;
    std::unique_ptr<DesktopSession> desktop;
    Display* display = nullptr;
};

TEST_F(X11ScreenTest, AWindowsOwnPixelsAlsoWhenHalfCovered) {
    start();
    X11Screen screen(desktop->environment(home.path()));
    ASSERT_TRUE(screen.available());
    window(100, 100, 800, 600, 0x2060C0);
    const auto windows = screen.windows(::getpid());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, "shot");
    EXPECT_EQ(windows[0].classes, (std::vector<std::string>{"shot", "Shot"}));
    EXPECT_EQ(windows[0].width, 800);
    EXPECT_EQ(windows[0].x, 100);

    std::optional<Pixels> pixels;
    EXPECT_TRUE(showsOnly(screen, windows[0], pixels, 0x20, 0x60, 0xC0));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 800);
    EXPECT_EQ(pixels->height, 600);
    EXPECT_GT(share(*pixels, 0x20, 0x60, 0xC0), 0.99) << int(pixels->rgba[0]) << "," << int(pixels->rgba[1]) << "," << int(pixels->rgba[2]);

    // Another window over its right half: still only its own colour.
    const ::Window cover = window(500, 100, 400, 600, 0xE0E020);
    EXPECT_TRUE(showsOnly(screen, windows[0], pixels, 0x20, 0x60, 0xC0));

    // A window gone in the middle: nothing, and the process goes on.
    XDestroyWindow(display, windows[0].id);
    XSync(display, False);
    EXPECT_FALSE(screen.pixels(windows[0]));
    (void)cover;
}

TEST_F(X11ScreenTest, WithoutCompositeACoveredWindowIsNotPictured) {
    start({"-extension", "Composite"});
    X11Screen screen(desktop->environment(home.path()));
    window(100, 100, 300, 300, 0x2060C0);
    auto windows = screen.windows(::getpid());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(screen.pixels(windows[0]));
    window(300, 300, 300, 300, 0xE0E020);
    windows = screen.windows(::getpid());
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_FALSE(screen.pixels(windows[0]));
}

TEST(X11ScreenOff, AWaylandSessionOrNoServerPicturesNothing) {
    const std::map<std::string, std::string> environments[] = {
        {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}},
        {},
        {{"DISPLAY", ":4711"}},
    };
    for (const auto& environment : environments) {
        X11Screen screen(environment);
        EXPECT_FALSE(screen.available());
        EXPECT_TRUE(screen.windows(::getpid()).empty());
    }
}

}  // namespace
