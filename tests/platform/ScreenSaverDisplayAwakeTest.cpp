// ScreenSaverDisplayAwake against the fake desktop screen saver on a private bus.
#include "FakeLog.hpp"
#include "FakeLogind.hpp"
#include "platform/dbus/ScreenSaverDisplayAwake.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ScreenSaverDisplayAwake, HoldsUntilReleasedWithTheCookieItGot) {
    FakeLogind desktop;
    ASSERT_TRUE(desktop.ready());
    FakeLog log;
    ScreenSaverDisplayAwake display(log, desktop.address());
    ASSERT_TRUE(display.hold("Vazezi Ruvuru", "computer use"));
    EXPECT_TRUE(display.hold("Vazezi Ruvuru", "computer use"));  // one inhibition, not two
    auto inhibitions = desktop.state()["screensaver"];
    ASSERT_EQ(inhibitions.size(), 1u);
    EXPECT_EQ(inhibitions[0]["application"], "Vazezi Ruvuru");
    EXPECT_EQ(inhibitions[0]["reason"], "computer use");
    EXPECT_EQ(inhibitions[0]["released"], false);

    display.release();
    EXPECT_EQ(desktop.state()["screensaver"][0]["released"], true);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ScreenSaverDisplayAwake, WithoutADesktopItSaysNoAndWhy) {
    FakeLog log;
    ScreenSaverDisplayAwake display(log, "unix:path=/nonexistent/revedozovez/bus");
    EXPECT_FALSE(display.hold("Vazezi Ruvuru", "computer use"));
    display.release();
    EXPECT_TRUE(log.contains("RevedOzovez: the desktop does not keep the display awake"));
}

}  // namespace
