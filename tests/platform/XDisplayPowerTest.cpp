// The X screen saver suspended and DPMS read on a private Xvfb, through connections of our own.
#include "FakeLog.hpp"
#include "WaitUntil.hpp"
#include "XvfbServer.hpp"
#include "platform/x11/DpmsDisplayPower.hpp"
#include "platform/x11/XScreenSaverDisplayAwake.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

class XDisplayPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.display()) << "Xvfb did not start";
        watcher = XOpenDisplay(server.display()->c_str());
        ASSERT_TRUE(watcher);
        // The screen saver comes on after one idle second, unless something suspends it.
        XSetScreenSaver(watcher, 1, 0, DontPreferBlanking, AllowExposures);
        XSync(watcher, False);
    }
    void TearDown() override {
        if (watcher) XCloseDisplay(watcher);
    }

    XScreenSaverInfo info() {
        XScreenSaverInfo now{};
        XScreenSaverQueryInfo(watcher, DefaultRootWindow(watcher), &now);
        return now;
    }
    bool saverOn() { return info().state == ScreenSaverOn; }
    // Idle for three times the screen saver's timeout.
    bool longIdle() { return info().idle >= 3000; }
    int said(const std::string& part) {
        int count = 0;
        for (const auto& line : log.lines()) count += line.find(part) != std::string::npos;
        return count;
    }
    void resetSaver() {
        XResetScreenSaver(watcher);
        XSync(watcher, False);
    }

    XvfbServer server;
    Display* watcher = nullptr;
    FakeLog log;
};

TEST_F(XDisplayPowerTest, AHeldSuspensionKeepsTheScreenSaverOffUntilReleased) {
    ASSERT_TRUE(waitUntil([&] { return saverOn(); })) << "the server's screen saver never came on";

    XScreenSaverDisplayAwake display(log, server.display());
    ASSERT_TRUE(display.hold("Vazezi Ruvuru", "why"));
    resetSaver();
    ASSERT_TRUE(waitUntil([&] { return longIdle(); }));
    EXPECT_FALSE(saverOn());

    display.release();
    EXPECT_TRUE(waitUntil([&] { return saverOn(); }));
    // Held again after a release: the connection is opened anew.
    ASSERT_TRUE(display.hold("Vazezi Ruvuru", "why"));
    resetSaver();
    ASSERT_TRUE(waitUntil([&] { return longIdle(); }));
    EXPECT_FALSE(saverOn());
}

TEST_F(XDisplayPowerTest, WithoutAnXServerNothingIsHeldOrKnownAndTheLogSaysWhy) {
    XScreenSaverDisplayAwake display(log, std::nullopt);
    EXPECT_FALSE(display.hold("Vazezi Ruvuru", "why"));
    EXPECT_TRUE(log.contains("no X server answers; the display may sleep"));
    display.release();

    DpmsDisplayPower power(log, ":999999");
    EXPECT_EQ(power.asleep(), std::nullopt);
    EXPECT_EQ(power.asleep(), std::nullopt);
    EXPECT_EQ(said("display sleep is not followed: no X server answers"), 1);
}

// Xvfb offers no DPMS: the state reads as unknown, said once, and nothing else breaks.
TEST_F(XDisplayPowerTest, AServerWithoutDpmsLeavesTheDisplayStateUnknown) {
    DpmsDisplayPower power(log, server.display());
    EXPECT_EQ(power.asleep(), std::nullopt);
    EXPECT_EQ(power.asleep(), std::nullopt);
    EXPECT_EQ(said("the X server has no DPMS"), 1);
}

}  // namespace
