#include "PanelFixture.hpp"
#include "app/ui/DialogAlerts.hpp"
#include "app/ui/Heading.hpp"
#include "app/ui/Onboarding.hpp"
#include "app/ui/OnboardingView.hpp"
#include "app/ui/PanelHost.hpp"
#include "app/ui/Root.hpp"
#include "app/ui/Tray.hpp"
#include "FakeLog.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>

#include <functional>
#include <utility>

namespace {

struct PanelHostTest : PanelFixture {
    FakeLog log;
    PanelHost::Layers layers(bool openedByUser = false) {
        return {
        .core = core,
        .main = main,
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
        .openedByUser = openedByUser,
        };
    }
    PanelHost host{layers()};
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

// Each of the application's windows is a window named "Vazezi Ruvuru" to assistive technologies,
// and opens with the keyboard on its page's heading.
TEST_F(PanelHostTest, EveryWindowIsNamedAndOpensOnItsHeading) {
    ASSERT_TRUE(defaults.set("onboarding.done", true));
    host.startUI();
    const std::pair<const char*, std::function<QWidget*()>> windows[] = {
        {"the tray's panel", [&] { host.togglePanel(); return host.tray()->popup(); }},
        {"the panel window", [&] { host.showPanelWindow(); return host.panelWindow(); }},
        {"the first-run window", [&] { host.onboarding().show(0); return host.onboarding().window(); }},
    };
    for (const auto& [what, open] : windows) {
        SCOPED_TRACE(what);
        QWidget* window = open();
        settle();
        ASSERT_TRUE(window);
        QAccessibleInterface* said = QAccessible::queryAccessibleInterface(window);
        EXPECT_EQ(said->role(), QAccessible::Window);
        EXPECT_EQ(said->text(QAccessible::Name), "Vazezi Ruvuru");
        auto* heading = dynamic_cast<Heading*>(window->focusWidget());
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->text(), "Vazezi Ruvuru");
        window->close();
    }
}

// Here the desktop shows the mark nowhere (offscreen, no session bus): a start by the user opens
// the panel, or the first-run window while that was never finished; the service's start at
// login opens nothing once the first run is done.
TEST_F(PanelHostTest, AUserStartWithNowhereToShowTheMarkOpensThePanel) {
    struct Case {
        const char* what;
        bool openedByUser;
        bool done;
        bool panel;
        bool firstRun;
    };
    const Case cases[] = {
        {"the user's start", true, true, true, false},
        {"the service's start", false, true, false, false},
        {"the user's first start", true, false, false, true},
        {"the service's first start", false, false, false, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(defaults.set("onboarding.done", c.done));
        PanelHost started(layers(c.openedByUser));
        started.startUI();
        settle();
        EXPECT_EQ(started.panelWindow() && started.panelWindow()->isVisible(), c.panel) << c.what;
        const QWidget* firstRun = started.onboarding().window();
        EXPECT_EQ(firstRun && firstRun->isVisible(), c.firstRun) << c.what;
    }
}

// The tray's panel is a popup, which any other window would close: an alert it opens is a popup
// above it, so after OK the panel is still there with the keyboard on the control that opened
// the alert; a click outside both still closes the panel.
TEST_F(PanelHostTest, AnAlertFromTheTraysPanelLeavesItOpenAndGivesTheKeyboardBack) {
    ASSERT_TRUE(defaults.set("onboarding.done", true));
    DialogAlerts alerts;
    PanelHost::Layers withAlerts = layers();
    withAlerts.checkForUpdates = [&] { alerts.show("Couldn't check for updates", "No update site is set."); };
    withAlerts.openPrivacy = [&] { alerts.show("Couldn't open the privacy policy", "No website is set."); };
    PanelHost tray(withAlerts);
    tray.startUI();
    tray.togglePanel();
    QWidget* panel = tray.tray()->popup();
    ASSERT_TRUE(panel);
    settle();
    const auto openAlert = [&](const QString& opener) -> QDialog* {
        QAbstractButton* control = button(*panel, opener);
        if (!control) return nullptr;
        control->setFocus(Qt::TabFocusReason);
        press(*panel, Qt::Key_Return);
        return qobject_cast<QDialog*>(QApplication::activePopupWidget());
    };
    for (const QString opener : {"Check for Updates\u2026", "Privacy policy"}) {
        SCOPED_TRACE(opener.toStdString());
        if (opener == "Privacy policy") {
            button(*panel, "Settings")->setFocus(Qt::TabFocusReason);
            press(*panel, Qt::Key_Return);
        }
        QPointer<QDialog> alert = openAlert(opener);
        ASSERT_TRUE(alert) << "no alert over the panel";
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(alert->parentWidget(), panel);
        EXPECT_TRUE(panel->geometry().contains(alert->geometry().center())) << "not over the panel";
        EXPECT_EQ(focused(), "OK");
        press(*panel, Qt::Key_Return);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(alert) << "OK left the alert";
        EXPECT_TRUE(panel->isVisible()) << "the alert closed the panel";
        EXPECT_EQ(focused(), opener.toStdString());
    }

    QPointer<QDialog> alert = openAlert("Privacy policy");
    ASSERT_TRUE(alert);
    QTest::mouseClick(alert, Qt::LeftButton, {}, alert->mapFromGlobal(panel->geometry().bottomRight() + QPoint(40, 40)));
    settle();
    EXPECT_FALSE(panel->isVisible()) << "a click elsewhere left the panel open";
}

}  // namespace
