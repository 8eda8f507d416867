#include "AccessibilityEvents.hpp"
#include "Golden.hpp"
#include "PanelFixture.hpp"
#include "app/ui/Home.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/Root.hpp"
#include "app/ui/SettingsView.hpp"
#include "app/ui/Switch.hpp"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

struct PagesTest : PanelFixture {
    std::unique_ptr<Root> open() {
        auto root = std::make_unique<Root>(context);
        root->show();
        settle();
        return root;
    }
    // The panel in front, as the keyboard finds it.
    std::unique_ptr<Root> openActive() {
        auto root = open();
        root->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
        return root;
    }
};

// Tab and Shift+Tab go through every control of the page in reading order, stopping once in the
// hour picker, on the chosen hours; labels and the page's scroll area are passed over.
TEST_F(PagesTest, TabVisitsEveryControlInReadingOrder) {
    struct Case {
        const char* what;
        bool setUp, joined;
        std::vector<std::string> order;
    } cases[] = {
        {"keep awake not set up, no pairing", false, false,
         {"Keep awake", "Pair an iPhone", "Settings", "Set up again", "Check for Updates\u2026", "Quit Vazezi Ruvuru"}},
        {"keep awake set up, paired", true, true,
         {"Keep awake", "3 h", "Unpair iPhone", "Settings", "Set up again", "Check for Updates\u2026",
          "Quit Vazezi Ruvuru"}},
    };
    for (const Case& c : cases) {
        lid.setUp = c.setUp;
        core.stored = c.joined ? std::optional<LocalPairing>(LocalPairing{"k", true}) : std::nullopt;
        model.tick();
        auto root = openActive();
        EXPECT_EQ(round(*root, Qt::Key_Tab), c.order) << c.what;
        const std::vector<std::string> backwards(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(round(*root, Qt::Key_Backtab, Qt::ShiftModifier), backwards) << c.what;
    }
    // Settings, where a permission once allowed is a mark the keyboard passes by.
    for (const bool allowed : {false, true}) {
        core.granted = {allowed, allowed, allowed};
        model.tick();
        auto root = openActive();
        root->push("settings");
        settle();
        EXPECT_EQ(focused(), "heading: Settings");
        std::vector<std::string> order{"Rescan the last 3 days", "Re-read 30 days", "Privacy policy", "Back"};
        if (!allowed) order.insert(order.begin(), 3, "Allow\u2026");
        EXPECT_EQ(round(*root, Qt::Key_Tab), order) << allowed;
        const std::vector<std::string> backwards(order.rbegin(), order.rend());
        EXPECT_EQ(round(*root, Qt::Key_Backtab, Qt::ShiftModifier), backwards) << allowed;
    }
}

// The panel opens on its heading, and Enter on "Settings" opens that page on its own: a screen
// reader says where the user is (the heading wears no ring). The back arrow, which comes before
// the heading, brings the home page back on its heading; Escape closes the panel from either page.
TEST_F(PagesTest, TheKeyboardOpensSettingsComesBackAndEscapeCloses) {
    auto root = openActive();
    EXPECT_EQ(focused(), "heading: Vazezi Ruvuru");
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_TRUE(heading->state().focused);
    for (int i = 0; i < 10 && focused() != "Settings"; ++i) press(*root, Qt::Key_Tab);
    press(*root, Qt::Key_Return);
    EXPECT_EQ(root->path(), std::vector<std::string>{"settings"});
    EXPECT_EQ(focused(), "heading: Settings");
    press(*root, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "Back");
    press(*root, Qt::Key_Space);
    EXPECT_TRUE(root->path().empty());
    EXPECT_EQ(focused(), "heading: Vazezi Ruvuru");
    press(*root, Qt::Key_Tab);
    EXPECT_EQ(focused(), "Keep awake");
    root->close();
    root->show();
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    EXPECT_EQ(focused(), "heading: Vazezi Ruvuru") << "opened again, it says again where it is";
    for (const bool onSettings : {false, true}) {
        if (onSettings) root->push("settings");
        root->show();
        root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        press(*root, Qt::Key_Escape);
        EXPECT_FALSE(root->isVisible()) << onSettings;
    }
}

// Choosing hours or switching keep awake rebuilds the group: the keyboard stays on what it
// pressed. The hours are radio buttons: the arrows move the choice.
TEST_F(PagesTest, TheKeyboardKeepsItsPlaceWhenAPressRebuildsTheGroup) {
    lid.setUp = true;
    lid.endsAt = Date{clock.nowMs() + 8 * 3600'000};
    auto root = openActive();
    for (int i = 0; i < 10 && focused() != "3 h"; ++i) press(*root, Qt::Key_Tab);
    QAccessibleInterface* three = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    EXPECT_EQ(three->role(), QAccessible::RadioButton);
    EXPECT_TRUE(three->state().checked);
    press(*root, Qt::Key_Right);
    EXPECT_EQ(root->home()->hours(), 8.0);
    EXPECT_EQ(focused(), "8 h");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->state().checked);
    press(*root, Qt::Key_Space);  // already chosen
    EXPECT_EQ(root->home()->hours(), 8.0);
    for (int i = 0; i < 10 && focused() != "Keep awake"; ++i) press(*root, Qt::Key_Backtab, Qt::ShiftModifier);
    press(*root, Qt::Key_Space);
    EXPECT_EQ(lid.started(), std::vector<double>{8.0});
    EXPECT_EQ(focused(), "Keep awake");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->state().checked);
}

// A picker just built (the panel opened, keep awake switched off) is entered on its chosen hours,
// by Tab or Shift+Tab, and the keyboard goes nowhere else on the way, so a screen reader says the
// chosen button, selected. Space there changes nothing; an arrow moves the choice, and the switch
// then starts a session of the hours chosen.
TEST_F(PagesTest, TheKeyboardEntersAFreshHourPickerOnTheChosenHours) {
    struct Case {
        const char* what;
        const char* picked;  // chosen by a click, then keep awake on and off again; else as it opens
        bool backwards;
        const char* chosen;
        Qt::Key arrow;
        const char* moved;
        double movedHours;
    } cases[] = {
        {"opened, Tab", nullptr, false, "3 h", Qt::Key_Right, "8 h", 8.0},
        {"opened, Shift+Tab", nullptr, true, "3 h", Qt::Key_Left, "1 h", 1.0},
        {"switched off, Tab", "8 h", false, "8 h", Qt::Key_Left, "3 h", 3.0},
        {"switched off, Shift+Tab", "1 h", true, "1 h", Qt::Key_Right, "3 h", 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lid.setUp = true;
        lid.endsAt = Date{clock.nowMs() + 8 * 3600'000};
        auto root = openActive();
        const auto tabTo = [&](const std::string& name, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            for (int i = 0; i < 12 && focused() != name; ++i) press(*root, key, modifiers);
            ASSERT_EQ(focused(), name);
        };
        if (c.picked) {
            click(*root, c.picked);
            settle();
            tabTo("Keep awake", Qt::Key_Tab);
            press(*root, Qt::Key_Space);
            ASSERT_TRUE(shows(*root, "On until 21:00"));
            press(*root, Qt::Key_Space);
            ASSERT_TRUE(shows(*root, "For"));
        }
        // The way round that does not pass the picker.
        const Qt::Key key = c.backwards ? Qt::Key_Backtab : Qt::Key_Tab;
        const Qt::KeyboardModifiers modifiers = c.backwards ? Qt::ShiftModifier : Qt::NoModifier;
        tabTo(c.backwards ? "Pair an iPhone" : "Keep awake", key, modifiers);
        visited.clear();
        press(*root, key, modifiers);
        EXPECT_EQ(visited, std::vector<std::string>{c.chosen});
        QAccessibleInterface* said = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        EXPECT_EQ(said->role(), QAccessible::RadioButton);
        EXPECT_EQ(said->text(QAccessible::Name).toStdString(), c.chosen);
        EXPECT_TRUE(said->state().checked);
        const double chosen = root->home()->hours();
        press(*root, Qt::Key_Space);
        EXPECT_EQ(root->home()->hours(), chosen);
        EXPECT_EQ(focused(), c.chosen);
        press(*root, c.arrow);
        EXPECT_EQ(root->home()->hours(), c.movedHours);
        EXPECT_EQ(focused(), c.moved);
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->state().checked);
        tabTo("Keep awake", Qt::Key_Backtab, Qt::ShiftModifier);
        press(*root, Qt::Key_Space);
        ASSERT_FALSE(lid.started().empty());
        EXPECT_EQ(lid.started().back(), c.movedHours);
        lid.setActiveUntil(std::nullopt);
    }
}

// A press that changes the page leaves the keyboard on the row pressed, or on the control that
// takes its place, and nowhere on the way; the phone joining takes "Pair an iPhone" away, and the
// keyboard goes to the page's heading, not to "Unpair iPhone", where Space would undo the pairing.
// A control made in another's place (a permission's mark, or its pill once the permission is taken
// away; the switch once keep awake is set up; the iPhone's rows once a phone joins or goes) takes
// that place in the Tab order too: from where the keyboard is then, Tab and Shift+Tab go on to the
// page's neighbours, not to the window's first or last control.
TEST_F(PagesTest, TheKeyboardStaysOnWhatWasPressedOrWhatTakesItsPlaceAndTabGoesOnFromThere) {
    struct Case {
        const char* what;
        std::function<void()> given;
        bool settings;  // on the settings page, else on home
        const char* on;  // where the keyboard is
        bool pressed;
        std::function<void()> then;  // what comes from outside after
        std::vector<std::string> visits;  // where the keyboard goes from then on, the last where it stays
        std::vector<std::string> order;  // Tab from where it stays
    } cases[] = {
        {"Unpair iPhone",
         [&] {
             lid.setUp = true;
             core.stored = LocalPairing{"k", true};
         },
         false, "Unpair iPhone", true, nullptr, {"Pair an iPhone"},
         {"Settings", "Set up again", "Check for Updates\u2026", "Quit Vazezi Ruvuru", "Keep awake", "3 h",
          "Pair an iPhone"}},
        {"the phone joins",
         [&] {
             lid.setUp = true;
             core.stored = LocalPairing{"k", false};
         },
         false, "Pair an iPhone", true,
         [&] {
             core.stored->joined = true;
             model.tick();
         },
         {"heading: Vazezi Ruvuru"},
         {"Keep awake", "3 h", "Unpair iPhone", "Settings", "Set up again", "Check for Updates\u2026",
          "Quit Vazezi Ruvuru"}},
        {"a permission allowed", [&] { core.granted = {false, false, false}; }, true, "Allow\u2026", true,
         [&] {
             core.granted.ax = true;
             model.tick();
         },
         {"Accessibility: allowed"},
         {"Allow\u2026", "Allow\u2026", "Rescan the last 3 days", "Re-read 30 days", "Privacy policy", "Back"}},
        // Allowed, denied, allowed: a mark, a pill and a mark, the pill then made in the mark's place.
        {"a permission taken away", [&] { core.granted = {true, false, true}; }, true, "Privacy policy", false,
         [&] {
             core.granted.ax = false;
             model.tick();
         },
         {},
         {"Back", "Allow\u2026", "Allow\u2026", "Rescan the last 3 days", "Re-read 30 days", "Privacy policy"}},
        // The keyboard stays on "Set up" while the prompt is open.
        {"keep awake set up",
         [&] {
             lid.setUp = false;
             core.stored.reset();
         },
         false, "Keep awake", true, nullptr, {"Keep awake"},
         {"3 h", "Pair an iPhone", "Settings", "Set up again", "Check for Updates\u2026", "Quit Vazezi Ruvuru",
          "Keep awake"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.given();
        model.tick();
        auto root = openActive();
        if (c.settings) {
            root->push("settings");
            settle();
        }
        for (int i = 0; i < 20 && focused() != c.on; ++i) press(*root, Qt::Key_Tab);
        ASSERT_EQ(focused(), c.on);
        visited.clear();
        if (c.pressed) press(*root, Qt::Key_Space);
        if (c.then) {
            c.then();
            settle();
        }
        EXPECT_EQ(visited, c.visits);
        EXPECT_EQ(focused(), c.visits.empty() ? c.on : c.visits.back());
        expectRoundFromHere(*root, c.order);
    }
}

TEST_F(PagesTest, HomeWithoutAPairingOffersOneAndAsksToSetUpKeepAwake) {
    auto root = open();
    EXPECT_TRUE(shows(*root, "No iPhone paired"));
    EXPECT_TRUE(shows(*root, "Pair an iPhone"));
    EXPECT_TRUE(shows(*root, "0 sessions today"));
    EXPECT_TRUE(shows(*root, "Set up"));
    EXPECT_FALSE(first<Switch>(*root));
    EXPECT_TRUE(matchesGolden(snapshot(*root), "home-unpaired"));
    click(*root, "Pair an iPhone");
    EXPECT_EQ(onboardingSteps, std::vector<int>{3});
}

TEST_F(PagesTest, HomeShowsASyncErrorInFullWithTheLimeDot) {
    core.stored = LocalPairing{"k", true};
    core.status = "Sync error: the disk is full";
    lid.setUp = true;
    auto root = open();
    EXPECT_TRUE(shows(*root, "Sync error: the disk is full"));
    EXPECT_TRUE(shows(*root, "Off"));
    EXPECT_TRUE(shows(*root, "Unpair iPhone"));
    EXPECT_TRUE(matchesGolden(snapshot(*root), "home-joined-error"));
}

TEST_F(PagesTest, HomeWhileAnAgentWorksAndKeepAwakeRuns) {
    core.stored = LocalPairing{"k", true};
    core.status = "Synced";
    core.counts = {5, true};
    lid.setUp = true;
    lid.setActiveUntil(Date{clock.nowMs() + 3 * 3600'000});
    auto root = open();
    EXPECT_TRUE(shows(*root, "iPhone connected"));
    EXPECT_TRUE(shows(*root, "An agent is working now"));
    EXPECT_TRUE(shows(*root, "On until 16:00"));
    EXPECT_FALSE(shows(*root, "For"));  // no hour picker while on
    EXPECT_TRUE(matchesGolden(snapshot(*root), "home-working"));
}

TEST_F(PagesTest, EightHoursThenTheSwitchStartsAnEightHourSession) {
    lid.setUp = true;
    lid.endsAt = Date{clock.nowMs() + 8 * 3600'000};
    auto root = open();
    EXPECT_EQ(root->home()->hours(), 3.0);
    click(*root, "8 h");
    settle();
    auto* toggle = first<Switch>(*root);
    ASSERT_TRUE(toggle);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    EXPECT_FALSE(first<Switch>(*root)->isChecked());  // until keep awake answers
    settle();
    EXPECT_EQ(lid.started(), std::vector<double>{8.0});
    EXPECT_TRUE(shows(*root, "On until 21:00"));
    toggle = first<Switch>(*root);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    settle();
    EXPECT_EQ(lid.stops(), std::vector<std::string>{"stopped"});
    EXPECT_TRUE(shows(*root, "Off"));
    EXPECT_EQ(lid.switchedOffTheMainThread, 0);
}

// Keep awake switches on a thread of its own: the switch changes when keep awake answered, and
// a second press meanwhile does nothing; the row shows what it did as soon as it answers, not at
// the next refresh, and the switch is described by it, which a screen reader says as the keyboard
// comes back to it. It keeps the keyboard all along.
TEST_F(PagesTest, TheSwitchWaitsForKeepAwakeAndShowsItsAnswerAtOnce) {
    lid.setUp = true;
    lid.endsAt = Date{clock.nowMs() + 3 * 3600'000};
    lid.holdSwitch = true;
    auto root = openActive();
    for (int i = 0; i < 10 && focused() != "Keep awake"; ++i) press(*root, Qt::Key_Tab);
    auto* toggle = first<Switch>(*root);
    ASSERT_EQ(QApplication::focusWidget(), toggle);
    visited.clear();
    for (const auto& [on, shown] : {std::pair{true, "On until 16:00"}, std::pair{false, "Off"}}) {
        const std::size_t switched = lid.started().size() + lid.stops().size();
        press(*root, Qt::Key_Space);
        press(*root, Qt::Key_Space);
        EXPECT_EQ(toggle->isChecked(), !on);
        EXPECT_EQ(lid.started().size() + lid.stops().size(), switched) << "keep awake has not answered yet";
        EXPECT_FALSE(shows(*root, shown));
        lid.letSwitch();
        settle();
        EXPECT_EQ(toggle->isChecked(), on);
        EXPECT_TRUE(shows(*root, shown));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Description).toStdString(), shown);
        EXPECT_EQ(first<Switch>(*root), toggle);
    }
    EXPECT_EQ(lid.started(), std::vector<double>{3.0});
    EXPECT_EQ(lid.stops(), std::vector<std::string>{"stopped"});
    EXPECT_TRUE(visited.empty()) << visited.size() << " moves of the keyboard";
}

// What switching keep awake on came to is said once, the keyboard staying on the switch: the
// session's end, or why it did not start, the switch then going back off.
TEST_F(PagesTest, SwitchingKeepAwakeOnSaysItsOutcome) {
    const std::string refused = "Couldn't turn sleep off: set up keep awake first.";
    struct Case {
        const char* what;
        std::optional<std::string> refusal;
        bool on;
        std::string said;
    } cases[] = {
        {"started", std::nullopt, true, "On until 16:00"},
        {"refused", refused, false, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccessibilityEvents::forget();
        lid.setUp = true;
        lid.setActiveUntil(std::nullopt);
        lid.endsAt = Date{clock.nowMs() + 3 * 3600'000};
        lid.refusal = c.refusal;
        auto root = openActive();
        for (int i = 0; i < 10 && focused() != "Keep awake"; ++i) press(*root, Qt::Key_Tab);
        QWidget* toggle = QApplication::focusWidget();
        visited.clear();
        press(*root, Qt::Key_Space);
        EXPECT_EQ(first<Switch>(*root)->isChecked(), c.on);
        EXPECT_EQ(said(*root), std::vector<std::string>{c.said});
        EXPECT_EQ(QApplication::focusWidget(), toggle);
        EXPECT_TRUE(visited.empty()) << visited.size() << " moves of the keyboard";
    }
}

TEST_F(PagesTest, SetUpAsksTheSystemAndIsDisabledUntilItsAnswer) {
    auto root = std::make_unique<Root>(context);
    root->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(root->home()->ready().has_value());
    EXPECT_EQ(lid.setUpAsks, 1);
    settle();
    EXPECT_EQ(lid.setUpAsks, 1);
    EXPECT_EQ(root->home()->ready(), false);

    // No logind or polkit: stays as it was, and says why.
    lid.installWorks = false;
    lid.setUnreachable("the system bus cannot be reached");
    const QString why = "Keep awake isn't set up: the system bus cannot be reached.";
    EXPECT_FALSE(shows(*root, why));
    click(*root, "Set up");
    settle();
    EXPECT_EQ(root->home()->ready(), false);
    EXPECT_TRUE(shows(*root, why));
    EXPECT_EQ(said(*root), std::vector<std::string>{why.toStdString()});
    lid.installWorks = true;
    click(*root, "Set up");
    click(*root, "Set up");  // while the first one runs: nothing
    settle();
    EXPECT_EQ(lid.installs, 2);
    EXPECT_EQ(root->home()->ready(), true);
    EXPECT_TRUE(first<Switch>(*root));
    EXPECT_FALSE(shows(*root, why));
    EXPECT_EQ(said(*root), (std::vector<std::string>{why.toStdString(), "Keep awake is ready"}));
    EXPECT_EQ(lid.setUpAsks, 1);  // asked once per page, not on each redraw
}

// The session has not heard the system's answer yet when the page opens: the page waits for
// the answer of its own question, so a user who is set up is never shown "Set up".
TEST_F(PagesTest, AUserWhoIsSetUpGetsTheSwitchFromTheFirstAnswer) {
    lid.setUp = true;
    ASSERT_FALSE(lid.setUpState().done);
    auto root = open();
    EXPECT_EQ(root->home()->ready(), true);
    EXPECT_TRUE(first<Switch>(*root));
    EXPECT_TRUE(shows(*root, "Off"));
}

TEST_F(PagesTest, UnpairGoesThroughTheModel) {
    core.stored = LocalPairing{"k", true};
    auto root = open();
    click(*root, "Unpair iPhone");
    settle();
    EXPECT_FALSE(core.stored);
    EXPECT_TRUE(shows(*root, "Pair an iPhone"));
    EXPECT_EQ(said(*root), std::vector<std::string>{"No iPhone paired"});
}

// A permission allowed while the settings page shows is said once: by the mark that takes its
// pill's place when the keyboard was on the pill ("Allow…" pressed), else by a notice, the
// keyboard staying where it is. One taken away is said once as well, by a notice, also where the
// keyboard was on its mark and goes to the pill that comes back, whose name does not say it.
TEST_F(PagesTest, APermissionAllowedOrTakenAwayIsSaidOnce) {
    struct Case {
        const char* what;
        bool allowed;  // before
        std::string on;  // where the keyboard is
        std::string then;  // where it is after
        std::vector<std::string> said;
    } cases[] = {
        {"allowed by Allow", false, "Allow\u2026", "Accessibility: allowed", {}},
        {"allowed from outside", false, "Privacy policy", "Privacy policy", {"Accessibility: allowed"}},
        {"taken away", true, "Privacy policy", "Privacy policy", {"Accessibility: not allowed"}},
        {"taken away from its mark", true, "Accessibility: allowed", "Allow\u2026", {"Accessibility: not allowed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccessibilityEvents::forget();
        core.granted = {c.allowed, false, false};
        model.tick();
        auto root = openActive();
        root->push("settings");
        settle();
        // A mark takes the keyboard from its pill, or from a click.
        if (c.on == "Accessibility: allowed") root->findChild<QWidget*>("allow ax")->setFocus(Qt::MouseFocusReason);
        for (int i = 0; i < 20 && focused() != c.on; ++i) press(*root, Qt::Key_Tab);
        ASSERT_EQ(focused(), c.on);
        if (c.on == "Allow\u2026") press(*root, Qt::Key_Space);
        core.granted.ax = !c.allowed;
        model.tick();
        settle();
        EXPECT_EQ(focused(), c.then);
        EXPECT_EQ(said(*root), c.said);
    }
}

TEST_F(PagesTest, ActionsRowsReachTheirActions) {
    auto root = open();
    click(*root, "Set up again");
    click(*root, "Check for Updates\u2026");
    click(*root, "Quit Vazezi Ruvuru");
    EXPECT_EQ(onboardingSteps, std::vector<int>{0});
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(PagesTest, SettingsPushesAndTheBackArrowReturns) {
    auto root = open();
    click(*root, "Settings");
    EXPECT_EQ(root->path(), std::vector<std::string>{"settings"});
    EXPECT_TRUE(root->settings()->isVisible());
    QTest::mouseClick(root->settings()->backButton(), Qt::LeftButton);
    EXPECT_TRUE(root->path().empty());
    EXPECT_TRUE(root->home()->isVisible());
}

TEST_F(PagesTest, SettingsShowsThePairingCaptureAndVersion) {
    context.version = "dev";
    auto root = open();
    root->push("settings");
    SettingsView& settings = *root->settings();
    EXPECT_TRUE(shows(settings, "Not paired"));
    EXPECT_TRUE(shows(settings, "dev"));

    core.stored = LocalPairing{"k", true};
    core.status = "Synced";
    core.granted = {true, false, true};
    core.capture = "watching 3 apps";
    model.tick();
    settle();
    EXPECT_TRUE(shows(settings, "Synced"));
    EXPECT_TRUE(shows(settings,
                      "Records what agents do in apps, including computer use. Your own clicks and typing are never "
                      "recorded. Status: watching 3 apps."));
    click(settings, "Allow\u2026");
    EXPECT_EQ(core.requested, std::vector<std::string>{"input"});
    click(settings, "Privacy policy");
    EXPECT_EQ(privacyOpens, 1);

    model.rescan(3);
    settle();
    EXPECT_TRUE(shows(settings, "Reading\u2026"));
    EXPECT_TRUE(matchesGolden(snapshot(*root), "settings"));
}

// What a screen reader reads of the settings page, in its order: each group's caption before its
// rows, and each permission that is allowed as a picture that says so.
TEST_F(PagesTest, SettingsReadsEachCaptionBeforeItsRowsAndNamesTheAllowedMarks) {
    core.granted = {true, false, true};
    model.tick();
    auto root = open();
    root->push("settings");
    settle();
    std::vector<std::string> read;
    std::vector<std::pair<QAccessible::Role, std::string>> pictures;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* element) {
        if (!element->state().invisible) {
            const std::string name = element->text(QAccessible::Name).toStdString();
            if (!name.empty()) read.push_back(name);
            if (name.ends_with(": allowed")) pictures.push_back({element->role(), name});
        }
        for (int i = 0; i < element->childCount(); ++i) walk(element->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root->settings()));
    const auto at = [&](const std::string& name) { return std::find(read.begin(), read.end(), name) - read.begin(); };
    for (const auto& [caption, first] : {std::pair{"CONNECTION", "iPhone"}, {"SUMMARIES", "AI summaries"},
                                         {"COMPUTER CAPTURE", "Accessibility"}, {"HISTORY", "Rescan the last 3 days"},
                                         {"ABOUT", "Version"}}) {
        ASSERT_LT(at(caption), std::ssize(read)) << caption;
        EXPECT_EQ(at(caption) + 1, at(first)) << caption;
    }
    EXPECT_EQ(pictures, (std::vector<std::pair<QAccessible::Role, std::string>>{
                            {QAccessible::Graphic, "Accessibility: allowed"},
                            {QAccessible::Graphic, "Screen Recording: allowed"}}));
}

// While home shows, the settings page is nowhere in what a screen reader sees: one it looked at
// while hidden it would keep as not visible once shown, and its review would read nothing of it.
TEST_F(PagesTest, TheSettingsPageIsMadeAsItOpensAndGoesAsItCloses) {
    auto root = open();
    const auto reads = [&](const std::string& text) {
        const std::function<bool(QAccessibleInterface*)> has = [&](QAccessibleInterface* element) {
            if (element->text(QAccessible::Name).toStdString() == text) return true;
            for (int i = 0; i < element->childCount(); ++i)
                if (has(element->child(i))) return true;
            return false;
        };
        return has(QAccessible::queryAccessibleInterface(root.get()));
    };
    EXPECT_FALSE(reads("Rescan the last 3 days"));
    click(*root, "Settings");
    settle();
    EXPECT_TRUE(reads("Rescan the last 3 days"));
    QTest::mouseClick(root->settings()->backButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(reads("Rescan the last 3 days"));
    EXPECT_TRUE(reads("Set up again"));
}

// A rescan changes its row in place: the keyboard stays on the row it pressed, and the new title
// and, at its end, the row that was pressed are each said once.
TEST_F(PagesTest, ARescanIsSaidOnceWhileTheKeyboardStaysOnTheRowItPressed) {
    for (const std::string pressed : {"Rescan the last 3 days", "Re-read 30 days"}) {
        SCOPED_TRACE(pressed);
        std::vector<QWidget*> moves;  // outlives the window, whose end moves the keyboard
        auto root = openActive();
        root->push("settings");
        settle();
        for (int i = 0; i < 20 && focused() != pressed; ++i) press(*root, Qt::Key_Tab);
        ASSERT_EQ(focused(), pressed);
        QWidget* row = QApplication::focusWidget();
        QObject::connect(qApp, &QApplication::focusChanged, root.get(),
                         [&](QWidget*, QWidget* now) { moves.push_back(now); });
        press(*root, Qt::Key_Space);
        EXPECT_TRUE(shows(*root, "Reading\u2026"));
        EXPECT_EQ(said(*root), std::vector<std::string>{"Reading\u2026"});
        core.finishRescan();
        settle();
        EXPECT_TRUE(shows(*root, "Rescan the last 3 days"));
        EXPECT_EQ(said(*root), (std::vector<std::string>{"Reading\u2026", pressed}));
        EXPECT_EQ(QApplication::focusWidget(), row);
        EXPECT_TRUE(moves.empty()) << moves.size() << " moves of the keyboard";
    }
}

// A refresh that changes the settings page while the keyboard is in it changes it in place: the
// keyboard stays on the same control, which a screen reader is not told of again. A permission
// allowed from outside is said, once.
TEST_F(PagesTest, ARefreshChangesTheSettingsPageInPlace) {
    std::vector<std::string> moves;  // outlives the window, whose end moves the keyboard
    core.granted = {false, false, false};
    model.tick();
    auto root = openActive();
    root->push("settings");
    settle();
    for (int i = 0; i < 20 && focused() != "Privacy policy"; ++i) press(*root, Qt::Key_Tab);
    ASSERT_EQ(focused(), "Privacy policy");
    QWidget* before = QApplication::focusWidget();
    QObject::connect(qApp, &QApplication::focusChanged, root.get(), [&](QWidget*, QWidget*) { moves.push_back(focused()); });
    core.capture = "watching 2 apps";
    core.granted.ax = true;
    core.stored = LocalPairing{"k", false};
    core.status = "Waiting for iPhone…";
    model.tick();
    settle();
    model.tick();
    settle();
    EXPECT_TRUE(shows(*root, "Records what agents do in apps, including computer use. Your own clicks and typing are "
                             "never recorded. Status: watching 2 apps."));
    EXPECT_TRUE(shows(*root, "Waiting for iPhone…"));
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_TRUE(moves.empty()) << moves.size() << " moves of the keyboard";
    EXPECT_EQ(said(*root), std::vector<std::string>{"Accessibility: allowed"});
}

TEST_F(PagesTest, RescanClicksAreIgnoredWhileOneRuns) {
    auto root = open();
    root->push("settings");
    click(*root->settings(), "Rescan the last 3 days");
    settle();
    click(*root->settings(), "Reading\u2026");
    click(*root->settings(), "Re-read 30 days");
    EXPECT_EQ(core.rescans, std::vector<int>{3});
    core.finishRescan();
    settle();
    click(*root->settings(), "Re-read 30 days");
    EXPECT_EQ(core.rescans, (std::vector<int>{3, 30}));
}

// The end time in the locale's short style, as the status and keep_awake tools give it.
TEST_F(PagesTest, OnUntilIsTheLocalesShortTime) {
    LocalCalendar american{clock, "America/New_York", "en_US"};
    PanelContext us{.model = model, .main = main, .lid = lid, .calendar = american,
                    .showOnboarding = context.showOnboarding, .checkForUpdates = context.checkForUpdates,
                    .openPrivacy = context.openPrivacy, .quit = context.quit, .version = context.version};
    lid.setUp = true;
    const Date end{clock.nowMs() + 3 * 3600'000};  // 10:00 in the morning in New York
    lid.setActiveUntil(end);
    Root root(us);
    root.show();
    settle();
    const QString time = QString::fromStdString(american.shortTime(end));
    EXPECT_TRUE(time.contains("AM")) << time.toStdString();
    EXPECT_TRUE(shows(root, "On until " + time));
}

}  // namespace
