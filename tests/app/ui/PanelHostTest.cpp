#include "PanelFixture.hpp"
#include "app/ui/Onboarding.hpp"
#include "app/ui/OnboardingView.hpp"
#include "app/ui/PanelHost.hpp"
#include "app/ui/Root.hpp"
#include "app/ui/Tray.hpp"
#include "FakeLog.hpp"

namespace {

struct PanelHostTest : PanelFixture {
    FakeLog log;
    PanelHost host{{
        .core = core,
        .main = main,
        .programs = programs,
        .work = work,
        .clock = clock,
        .calendar = calendar,
        .defaults = defaults,
        .log = log,
        .lid = lid,
        .profile = "",
        .version = "0.1.0",
        .checkForUpdates = [] {},
        .openPrivacy = [] {},
        .quit = [] {},
    }};
};

TEST_F(PanelHostTest, StartShowsTheFirstRunWindowUntilItWasFinished) {
    host.startUI();
    settle();
    ASSERT_TRUE(host.onboarding().window());
    EXPECT_TRUE(host.onboarding().window()->isVisible());
    EXPECT_EQ(host.onboarding().view()->step(), 0);
}

TEST_F(PanelHostTest, ToggleOpensThePanelThenClosesIt) {
    ASSERT_TRUE(defaults.set("onboarding.done", true));
    host.startUI();
    host.togglePanel();
    ASSERT_TRUE(host.tray()->popup());
    EXPECT_TRUE(host.tray()->popup()->isVisible());
    EXPECT_EQ(host.tray()->popup()->size(), QSize(Root::width, Root::height));
    host.togglePanel();
    EXPECT_FALSE(host.tray()->popup()->isVisible());
}

TEST_F(PanelHostTest, ReopenShowsTheFirstRunWindowUntilTheFlagIsSetThenOnePanelWindow) {
    host.reopen();
    settle();
    EXPECT_TRUE(host.onboarding().window()->isVisible());
    EXPECT_EQ(host.onboarding().view()->step(), 0);
    EXPECT_FALSE(host.panelWindow());

    ASSERT_TRUE(defaults.set("onboarding.done", true));
    host.reopen();
    QWidget* window = host.panelWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(Root::width, Root::height));
    window->close();
    host.reopen();
    EXPECT_EQ(host.panelWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
