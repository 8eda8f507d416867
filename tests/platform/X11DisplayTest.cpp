#include "platform/x11/X11Display.hpp"

#include "XvfbServer.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>

namespace {

// As a toolkit's handler does (Qt's ends in Xlib's own, which exits): set for the whole process
// when the toolkit connects, after ours.
int libraryHandler(Display*) { std::_Exit(1); }

// The server goes away under one of our connections and under the toolkit's, after the toolkit
// made its handler the process's: once the toolkit's connection is adopted, neither loss ends
// the process, and both are known as lost.
TEST(X11Display, AServerThatGoesAwayEndsNoProcessOnceTheToolkitsConnectionIsAdopted) {
    XvfbServer server;
    ASSERT_TRUE(server.display()) << "Xvfb (package xvfb) did not start";
    EXPECT_EXIT(
        {
            Display* ours = X11Display::open(*server.display());
            Display* toolkit = XOpenDisplay(server.display()->c_str());
            if (!ours || !toolkit) std::_Exit(3);
            XSetIOErrorHandler(libraryHandler);
            X11Display::adopt(toolkit);
            ::kill(server.pid(), SIGKILL);
            XSync(ours, False);
            XSync(toolkit, False);
            std::_Exit(X11Display::lost(ours) && X11Display::lost(toolkit) ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
