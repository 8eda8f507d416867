#include "AccessibilityEvents.hpp"
#include "Golden.hpp"
#include "PanelFixture.hpp"
#include "app/ui/Onboarding.hpp"
#include "app/ui/OnboardingView.hpp"
#include "app/ui/LiveDot.hpp"
#include "app/ui/Spinner.hpp"
#include "app/ui/WelcomeHero.hpp"
#include "FakeLog.hpp"
#include "core/panel/PanelTexts.hpp"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QTest>

namespace {

struct OnboardingTest : PanelFixture {
    FakeLog log;
    Onboarding onboarding{context, defaults, log, "-work"};

    OnboardingView& show(int step) {
        onboarding.show(step);
        settle();
        return *onboarding.view();
    }
    // Return, and the welcome's fade-out to its end.
    void pressReturn() {
        QTest::keyClick(onboarding.view(), Qt::Key_Return);
        settle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !onboarding.view()->leaving(); }, 10000));
    }
};

TEST_F(OnboardingTest, ReturnAdvancesTheWelcomeAndStepsOneAndTwoButNotThree) {
    OnboardingView& view = show(0);
    EXPECT_TRUE(view.hero());
    EXPECT_FALSE(button(view, "Continue") || button(view, "Skip for now"));  // the welcome has no footer
    pressReturn();
    EXPECT_EQ(view.step(), 1);
    EXPECT_FALSE(button(view, "Back"));
    pressReturn();
    EXPECT_EQ(view.step(), 2);
    EXPECT_TRUE(button(view, "Back"));
    pressReturn();
    EXPECT_EQ(view.step(), 3);
    pressReturn();
    EXPECT_EQ(view.step(), 3);
    click(view, "Back");
    EXPECT_EQ(view.step(), 2);
}

TEST_F(OnboardingTest, FinishLaterSetsThisProfilesFlagAndTheCloseButtonLeavesIt) {
    show(3);
    onboarding.window()->close();
    EXPECT_FALSE(onboarding.done());
    OnboardingView& view = show(3);
    EXPECT_TRUE(onboarding.window()->isVisible());
    click(view, "Finish later");
    EXPECT_TRUE(onboarding.done());
    EXPECT_EQ(defaults.get("onboarding.done-work"), true);
    EXPECT_FALSE(defaults.get("onboarding.done"));  // another profile sees the window again
    EXPECT_FALSE(onboarding.window()->isVisible());
}

TEST_F(OnboardingTest, AFlagThatCannotBeSavedIsLogged) {
    OnboardingView& view = show(3);
    defaults.failWrites(true);
    click(view, "Finish later");
    EXPECT_FALSE(onboarding.done());
    EXPECT_TRUE(log.contains("could not save that the first run is finished"));
}

TEST_F(OnboardingTest, ShowingTwiceKeepsOneWindowWithFreshState) {
    OnboardingView& first = show(0);
    QWidget* window = onboarding.window();
    pressReturn();
    EXPECT_EQ(first.step(), 1);
    OnboardingView& second = show(0);
    EXPECT_EQ(onboarding.window(), window);
    EXPECT_EQ(second.step(), 0);
}

TEST_F(OnboardingTest, PairingMakesOneCodeAndReusesIt) {
    OnboardingView& view = show(3);
    EXPECT_EQ(core.nextKey, 1);
    EXPECT_EQ(model.state().qr, "code:key1@10.0.0.2");
    EXPECT_TRUE(shows(view, "Waiting for your iPhone\u2026"));
    EXPECT_TRUE(matchesGolden(snapshot(view), "first-run-code"));
    show(3);
    EXPECT_EQ(core.nextKey, 1);  // the model's code again, no new key
}

TEST_F(OnboardingTest, AJoinedPairingMakesNoCode) {
    core.stored = LocalPairing{"k", true};
    model.tick();
    settle();
    OnboardingView& view = show(3);
    EXPECT_EQ(core.nextKey, 0);
    EXPECT_TRUE(shows(view, "iPhone paired"));
    EXPECT_TRUE(button(view, "Done"));
    EXPECT_TRUE(matchesGolden(snapshot(view), "first-run-joined"));
}

TEST_F(OnboardingTest, AStoredUnjoinedPairingAfterARestartIsReplaced) {
    core.stored = LocalPairing{"old", false};
    model.tick();
    settle();
    show(3);
    EXPECT_EQ(core.stored->key, "key1");
    EXPECT_EQ(model.state().qr, "code:key1@10.0.0.2");
}

TEST_F(OnboardingTest, PairADifferentIPhoneReplacesThePairingWithANewCode) {
    core.stored = LocalPairing{"k", true};
    model.tick();
    settle();
    OnboardingView& view = show(3);
    click(view, "Pair a different iPhone");
    settle();
    EXPECT_EQ(core.stored->key, "key1");
    EXPECT_FALSE(core.stored->joined);
    EXPECT_EQ(model.state().qr, "code:key1@10.0.0.2");
}

// The refusal comes before anything is forgotten: the joined phone stays paired.
TEST_F(OnboardingTest, ARefusedPairingOfADifferentIPhoneKeepsTheJoinedOne) {
    core.stored = LocalPairing{"k", true};
    core.status = "Up to date";
    model.tick();
    settle();
    OnboardingView& view = show(3);
    core.refusal = "Cannot pair now: the store cannot be written (disk full).";
    click(view, "Pair a different iPhone");
    settle();
    ASSERT_TRUE(core.stored);
    EXPECT_EQ(core.stored->key, "k");
    EXPECT_TRUE(core.stored->joined);
    EXPECT_EQ(core.status, "Up to date");
    EXPECT_TRUE(model.state().joined);
    EXPECT_EQ(view.pairError(), core.refusal);
    EXPECT_TRUE(shows(view, "iPhone paired"));
    EXPECT_TRUE(shows(view, QString::fromStdString(*core.refusal)));
}

TEST_F(OnboardingTest, ACodeRemovedElsewhereShowsTheErrorAndTryAgain) {
    OnboardingView& view = show(3);
    ASSERT_TRUE(model.state().qr);
    core.stored.reset();
    core.status = "Not paired";
    model.tick();
    settle();
    EXPECT_EQ(view.pairError(), "Not paired");
    EXPECT_TRUE(matchesGolden(snapshot(view), "first-run-error"));
    click(view, "Try again");
    settle();
    EXPECT_FALSE(view.pairError());
    EXPECT_EQ(model.state().qr, "code:key2@10.0.0.2");
}

// Without a certificate for the code's pin no pairing is made: the page says why and offers to
// try again, instead of making a code for ever.
TEST_F(OnboardingTest, APairingThatCannotBeMadeShowsWhyAndTryAgain) {
    core.refusal = "Could not pair: the phone link has no TLS certificate (not started yet)";
    OnboardingView& view = show(3);
    EXPECT_EQ(view.pairError(), core.refusal);
    EXPECT_TRUE(shows(view, QString::fromStdString(*core.refusal)));
    EXPECT_FALSE(shows(view, "Making a code\u2026"));
    EXPECT_FALSE(model.state().qr);
    core.refusal.reset();
    click(view, "Try again");
    settle();
    EXPECT_FALSE(view.pairError());
    EXPECT_EQ(model.state().qr, "code:key1@10.0.0.2");
}

TEST_F(OnboardingTest, MakingACodeShowsProgress) {
    onboarding.show(3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(*onboarding.view(), "Making a code\u2026"));
    Spinner* spinner = first<Spinner>(*onboarding.view());
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->spinning());
    EXPECT_FALSE(first<LiveDot>(*onboarding.view()));  // nothing is live yet
}

TEST_F(OnboardingTest, CopyPutsTheCodeMarkedSecretAndTakesItOffWhenThePhoneJoins) {
    OnboardingView& view = show(3);
    click(view, "Copy code");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "code:key1@10.0.0.2");
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
    core.stored->joined = true;
    model.tick();
    settle();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST_F(OnboardingTest, ClearingLeavesWhatTheUserCopiedSince) {
    OnboardingView& view = show(3);
    click(view, "Copy code");
    QGuiApplication::clipboard()->setText("my own text");
    core.stored->joined = true;
    model.tick();
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "my own text");
}

TEST_F(OnboardingTest, PermissionsPageAsksThroughCaptureAndFollowsTheGrants) {
    core.granted = {true, true, false};
    model.tick();
    settle();
    OnboardingView& view = show(0);
    pressReturn();
    EXPECT_TRUE(button(view, "Skip for now"));
    EXPECT_TRUE(matchesGolden(snapshot(view), "first-run-permissions"));
    click(view, "Allow");
    EXPECT_EQ(core.requested, std::vector<std::string>{"screen"});
    core.granted.screen = true;
    model.tick();
    settle();
    EXPECT_TRUE(button(view, "Continue"));
}

TEST_F(OnboardingTest, KeepAwakePageSetsUpOffTheMainLoop) {
    OnboardingView& view = show(0);
    pressReturn();
    pressReturn();
    EXPECT_EQ(view.lidReady(), false);
    EXPECT_TRUE(button(view, "Skip for now"));
    EXPECT_TRUE(matchesGolden(snapshot(view), "first-run-keep-awake"));
    click(view, "Set up");
    click(view, "Set up");  // while the first one runs: nothing
    settle();
    EXPECT_EQ(lid.installs, 1);
    EXPECT_EQ(view.lidReady(), true);
    EXPECT_TRUE(shows(view, "Keep awake is ready"));
    EXPECT_TRUE(button(view, "Continue"));
    EXPECT_EQ(said(view), std::vector<std::string>{"Keep awake is ready"});
}

TEST_F(OnboardingTest, TheWelcomePressRunsStartOnce) {
    OnboardingView& view = show(0);
    WelcomeHero* hero = view.hero();
    QTest::mouseMove(hero, hero->buttonRect().center().toPoint());
    QTest::mouseClick(hero, Qt::LeftButton, {}, hero->buttonRect().center().toPoint());
    settle();
    EXPECT_EQ(view.step(), 1);
}

TEST_F(OnboardingTest, AHiddenOrMinimisedWelcomeStopsAndPaintsNothing) {
    OnboardingView& view = show(0);
    WelcomeHero* hero = view.hero();
    EXPECT_TRUE(hero->animating());
    onboarding.window()->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(hero->animating());
    onboarding.window()->showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(hero->animating());
    onboarding.window()->close();
    EXPECT_FALSE(hero->animating());
    const int paints = hero->paints();
    QTest::qWait(150);
    EXPECT_EQ(hero->paints(), paints);
}

// Keys alone go through the window. Each step opens on its heading, so that a screen reader says
// where the user is; Tab goes on from there to its controls, Return still presses the footer's
// default button, and the keyboard keeps its place while a step is rebuilt under it.
TEST_F(OnboardingTest, TheKeyboardGoesThroughEveryStepFromEachStepsHeading) {
    core.granted = {false, true, true};
    model.tick();
    settle();
    OnboardingView& view = show(0);
    QWidget& window = *onboarding.window();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(focused(), "heading: Vazezi Ruvuru") << "the welcome's name, which it draws itself";
    press(window, Qt::Key_Tab);
    EXPECT_EQ(focused(), "Get started");
    press(window, Qt::Key_Space);
    EXPECT_EQ(view.step(), 1);
    EXPECT_EQ(focused(), "heading: Permissions");
    press(window, Qt::Key_Tab);
    EXPECT_EQ(focused(), "Allow");
    press(window, Qt::Key_Space);
    EXPECT_EQ(core.requested, std::vector<std::string>{"ax"});
    core.granted.ax = true;
    model.tick();
    settle();
    EXPECT_EQ(focused(), "Accessibility: allowed") << "the keyboard stays on the row, where the mark took the pill's place";
    press(window, Qt::Key_Return);
    EXPECT_EQ(view.step(), 2);
    EXPECT_EQ(focused(), "heading: Keep awake");
    press(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "Skip for now");
    press(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "Back");
    press(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "Set up");
    press(window, Qt::Key_Space);
    EXPECT_EQ(lid.installs, 1);
    EXPECT_TRUE(shows(view, "Keep awake is ready"));
    EXPECT_EQ(focused(), "Continue") << "the pill went once set up: the forward button";
    press(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "Back");
    press(window, Qt::Key_Space);
    EXPECT_EQ(view.step(), 1);
    EXPECT_EQ(focused(), "heading: Permissions");
    press(window, Qt::Key_Return);
    press(window, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(view.step(), 3) << "Return and Enter on a heading press the default button";
    EXPECT_EQ(focused(), "heading: Pair your iPhone");
    press(window, Qt::Key_Return);
    EXPECT_EQ(view.step(), 3) << "the last step has no default button";
    for (const char* next : {"Copy code", "Back", "Finish later"}) {
        press(window, Qt::Key_Tab);
        EXPECT_EQ(focused(), next);
    }
    core.stored->joined = true;
    model.tick();
    settle();
    EXPECT_EQ(focused(), "Done") << "a control that changed its words keeps the keyboard";
    press(window, Qt::Key_Space);
    EXPECT_TRUE(onboarding.done());
    EXPECT_FALSE(window.isVisible());
}

// A press that changes the step leaves the keyboard on the row pressed, or where the window goes on
// from: "Continue" once keep awake is set up (not "Back", where Return would go back a step), the
// footer's button while a new code is made, and "Done" once the phone joined, never "Pair a
// different iPhone", where Space would undo the pairing. It goes nowhere else on the way.
TEST_F(OnboardingTest, TheKeyboardStaysOnWhatWasPressedOrWhereTheWindowGoesOn) {
    struct Case {
        const char* what;
        int step;
        std::function<void()> given;
        const char* pressed;
        std::function<void()> then;  // what comes from outside after the press
        std::vector<std::string> visits;  // where the keyboard goes from the press on, the last where it stays
    } cases[] = {
        {"a permission allowed", 1, [&] { core.granted = {false, false, false}; }, "Allow",
         [&] {
             core.granted.ax = true;
             model.tick();
         },
         {"Accessibility: allowed"}},
        // The keyboard stays on "Set up" while the prompt is open.
        {"keep awake set up", 2, [&] { lid.setUp = false; }, "Set up", nullptr, {"Continue"}},
        // Built again while the code is made, and again once it shows: the same button each time.
        {"a code made again", 3, [&] { core.refusal = "No certificate yet"; }, "Try again", nullptr,
         {"Finish later", "Finish later"}},
        {"the phone joins", 3, [] {}, "Copy code",
         [&] {
             core.stored->joined = true;
             model.tick();
         },
         {"Done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.given();
        model.tick();
        settle();
        OnboardingView& view = show(c.step);
        QWidget& window = *onboarding.window();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        for (int i = 0; i < 10 && focused() != c.pressed; ++i) press(window, Qt::Key_Tab);
        ASSERT_EQ(focused(), c.pressed);
        core.refusal.reset();
        visited.clear();
        press(window, Qt::Key_Space);
        if (c.then) {
            c.then();
            settle();
        }
        EXPECT_EQ(visited, c.visits);
        EXPECT_EQ(focused(), c.visits.back());
        EXPECT_EQ(view.step(), c.step);
    }
}

// Tab from where each step opens goes round the step's controls and nothing else (no scroll area,
// label or picture): every stop is a visible control a screen reader can say (a role and a name),
// the round comes back to its first stop, and Shift+Tab goes the same round backwards. A step of
// one control keeps the keyboard on it.
TEST_F(OnboardingTest, TabGoesRoundEachStepsControlsOnly) {
    enum class Pairing { making, code, joined, refused };
    struct Case {
        const char* what;
        int step;
        Permissions::Grants granted;
        bool setUp;
        Pairing pairing;
        std::vector<std::string> stops;
    } cases[] = {
        {"the welcome", 0, {}, false, Pairing::code, {"Get started"}},
        {"nothing allowed", 1, {false, false, false}, false, Pairing::code, {"Allow", "Allow", "Allow", "Skip for now"}},
        {"only Input Monitoring missing", 1, {true, false, true}, false, Pairing::code, {"Allow", "Continue"}},
        {"everything allowed", 1, {true, true, true}, false, Pairing::code, {"Continue"}},
        {"keep awake to set up", 2, {}, false, Pairing::code, {"Set up", "Back", "Skip for now"}},
        {"keep awake ready", 2, {}, true, Pairing::code, {"Back", "Continue"}},
        {"making a code", 3, {}, false, Pairing::making, {"Back", "Finish later"}},
        {"a code to scan", 3, {}, false, Pairing::code, {"Copy code", "Back", "Finish later"}},
        {"a phone joined", 3, {}, false, Pairing::joined, {"Pair a different iPhone", "Back", "Done"}},
        {"no code could be made", 3, {}, false, Pairing::refused, {"Try again", "Back", "Finish later"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core.granted = c.granted;
        lid.setUp = c.setUp;
        core.stored = c.pairing == Pairing::joined ? std::optional<LocalPairing>(LocalPairing{"k", true}) : std::nullopt;
        core.refusal = c.pairing == Pairing::refused ? std::optional<std::string>("No certificate yet") : std::nullopt;
        model.tick();
        settle();
        onboarding.show(c.step);
        if (c.pairing == Pairing::making) QCoreApplication::processEvents();
        else settle();
        QWidget& window = *onboarding.window();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(round(*onboarding.view(), Qt::Key_Tab), c.stops);
        const std::vector<std::string> backwards(c.stops.rbegin(), c.stops.rend());
        EXPECT_EQ(round(*onboarding.view(), Qt::Key_Backtab, Qt::ShiftModifier), backwards);
    }
}

// A control made in another's place (a permission's mark, or its pill once the permission is taken
// away; the footer's button once keep awake is set up; the pairing step once a phone joins, or once
// "Pair a different iPhone" made a new code) takes that place in the Tab order too: from where the
// keyboard is then, Tab and Shift+Tab go on to the step's neighbours.
TEST_F(OnboardingTest, TabGoesOnFromAControlMadeInAnothersPlaceToTheStepsNeighbours) {
    struct Case {
        const char* what;
        int step;
        std::function<void()> given;
        int tabs;  // from the step's heading to where the keyboard is
        bool pressed;
        std::function<void()> then;  // what comes from outside after
        std::vector<std::string> order;  // from where the keyboard is then
    } cases[] = {
        {"a permission allowed", 1, [&] { core.granted = {false, false, false}; }, 2, true,
         [&] {
             core.granted.screen = true;
             model.tick();
         },
         {"Allow", "Skip for now", "Allow"}},
        {"a permission taken away", 1, [&] { core.granted = {true, true, false}; }, 1, false,
         [&] {
             core.granted.input = false;
             model.tick();
         },
         {"Allow", "Skip for now", "Allow"}},
        {"keep awake set up", 2, [&] { lid.setUp = false; }, 1, true, nullptr, {"Back", "Continue"}},
        {"a phone joins", 3, [&] { core.stored.reset(); }, 1, false,
         [&] {
             core.stored->joined = true;
             model.tick();
         },
         {"Pair a different iPhone", "Back", "Done"}},
        {"a different iPhone to pair", 3, [&] { core.stored = LocalPairing{"k", true}; }, 1, true, nullptr,
         {"Copy code", "Back", "Finish later"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.given();
        model.tick();
        settle();
        show(c.step);
        QWidget& window = *onboarding.window();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(focused().starts_with("heading: "));
        for (int i = 0; i < c.tabs; ++i) press(window, Qt::Key_Tab);
        if (c.pressed) press(window, Qt::Key_Space);
        if (c.then) {
            c.then();
            settle();
        }
        expectRoundFromHere(*onboarding.view(), c.order);
    }
}

// The first-run window sends the user where this desktop shows the companion: the tray when it
// shows the mark, else the panel that a start from the application menu opens.
TEST_F(OnboardingTest, ItPointsToTheTrayOnlyWhereTheDesktopShowsTheMark) {
    lid.setUp = true;
    core.stored = LocalPairing{"k", true};
    model.tick();
    settle();
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "a tray shows the mark" : "no tray");
        markShown = tray;
        OnboardingView& view = show(0);
        pressReturn();
        pressReturn();
        EXPECT_TRUE(shows(view, "Keep awake is ready"));
        EXPECT_EQ(shows(view, "Turn it on from the tray"), tray);
        EXPECT_EQ(shows(view, "Turn it on from the panel"), !tray);
        pressReturn();
        const QString joined = tray ? "Your iPhone is connected. Sessions show up there in a few seconds.\n\n"
                                      "Vazezi Ruvuru keeps running in the tray: click its mark there for keep awake, "
                                      "settings and pairing."
                                    : "Your iPhone is connected. Sessions show up there in a few seconds.\n\n"
                                      "Vazezi Ruvuru keeps running: start it again from the application menu for keep "
                                      "awake, settings and pairing.";
        EXPECT_TRUE(shows(view, joined));
        for (QLabel* text : view.findChildren<QLabel*>())
            EXPECT_FALSE(text->text().contains("menu bar")) << text->text().toStdString();
    }
    // A tray that comes later is named at the model's next refresh.
    markShown = false;
    OnboardingView& view = show(3);
    markShown = true;
    model.tick();
    settle();
    EXPECT_TRUE(shows(view, "Your iPhone is connected. Sessions show up there in a few seconds.\n\n"
                            "Vazezi Ruvuru keeps running in the tray: click its mark there for keep awake, settings "
                            "and pairing."));
}

// The window and the code are named for assistive technologies; the window shows no title of ours.
TEST_F(OnboardingTest, TheWindowAndTheCodeAreNamed) {
    OnboardingView& view = show(3);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(onboarding.window());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Vazezi Ruvuru");
    EXPECT_TRUE(onboarding.window()->windowTitle().isEmpty());
    std::vector<QString> pictures;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&view)) continue;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        if (element->role() == QAccessible::Graphic) pictures.push_back(element->text(QAccessible::Name));
    }
    EXPECT_EQ(pictures, std::vector<QString>{"Pairing code"});
}

TEST(WelcomeHeroTest, RendersItsFirstInstantAndTheEndOfItsEntrance) {
    for (double at : {0.0, 2.0}) {
        WelcomeHero hero([] {});
        QImage image(WelcomeHero::width, WelcomeHero::height, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        hero.paintAt(painter, at);
        painter.end();
        EXPECT_TRUE(matchesGolden(image, at == 0 ? "welcome-0s" : "welcome-2s"));
    }
}

TEST_F(OnboardingTest, LeavingTheWelcomeFadesItOutOverTheFirstStep) {
    EXPECT_DOUBLE_EQ(OnboardingView::leavingOpacity(0), 1.0);
    EXPECT_DOUBLE_EQ(OnboardingView::leavingOpacity(0.35), 0.0);
    EXPECT_LT(OnboardingView::leavingOpacity(0.175), 0.5);  // eased out: most of the fade comes first
    OnboardingView& view = show(0);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.step(), 1);
    EXPECT_TRUE(view.leaving());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.leaving(); }, 10000));
    pressReturn();  // the footer's steps change at once
    EXPECT_EQ(view.step(), 2);
    EXPECT_FALSE(view.leaving());
}

// The failure shows beside the step's note, which stays, and is said once, while the keyboard
// stays on "Set up".
TEST_F(OnboardingTest, ASetUpThatAnswersNoSaysWhy) {
    lid.installWorks = false;
    OnboardingView& view = show(0);
    pressReturn();
    pressReturn();
    const QString note = "Setting it up shows the system's administrator dialog once, to allow switching sleep off. "
                         "Vazezi Ruvuru never sees your password.";
    const QString why = "Keep awake isn't set up: the request was cancelled or refused.";
    EXPECT_FALSE(shows(view, why));
    QWidget& window = *onboarding.window();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (int i = 0; i < 10 && focused() != "Set up"; ++i) press(window, Qt::Key_Tab);
    ASSERT_EQ(focused(), "Set up");
    QWidget* pressed = QApplication::focusWidget();
    visited.clear();
    press(window, Qt::Key_Space);
    EXPECT_EQ(view.lidReady(), false);
    EXPECT_TRUE(shows(view, why));
    EXPECT_TRUE(shows(view, note));
    EXPECT_TRUE(button(view, "Set up")->isEnabled());
    EXPECT_EQ(said(view), std::vector<std::string>{why.toStdString()});
    EXPECT_EQ(QApplication::focusWidget(), pressed);
    EXPECT_TRUE(visited.empty()) << visited.size() << " moves of the keyboard";
}

// A permission allowed while the permissions step shows is said once: by the mark that takes its
// pill's place when the keyboard was on the pill, else by a notice, the keyboard staying where it
// is (here on the footer's button, whose label follows in place).
TEST_F(OnboardingTest, APermissionAllowedIsSaidOnce) {
    struct Case {
        const char* what;
        std::string on;  // where the keyboard is
        std::vector<std::string> said;
    } cases[] = {
        {"by Allow", "Allow", {}},
        {"from outside", "Skip for now", {"Screen Recording: allowed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core.granted = {true, false, false};
        model.tick();
        settle();
        AccessibilityEvents::forget();  // the window's step before said the permission taken away
        OnboardingView& view = show(1);
        QWidget& window = *onboarding.window();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        for (int i = 0; i < 10 && focused() != c.on; ++i) press(window, Qt::Key_Tab);
        ASSERT_EQ(focused(), c.on);
        QWidget* before = QApplication::focusWidget();
        if (c.on == "Allow") press(window, Qt::Key_Space);
        core.granted.screen = true;
        model.tick();
        settle();
        EXPECT_EQ(said(view), c.said);
        if (c.said.empty()) {
            EXPECT_EQ(focused(), "Screen Recording: allowed");
        } else {
            EXPECT_EQ(QApplication::focusWidget(), before);
            EXPECT_EQ(focused(), "Continue");
        }
    }
}

// The pairing page moves on by itself while the keyboard stays where it was: the code coming and
// the phone joining are said, once each; a page that opens on a code made before says nothing.
TEST_F(OnboardingTest, TheCodeComingAndThePhoneJoiningAreSaid) {
    show(3);
    const std::string scan = "Open Vazezi Ruvuru on your iPhone and scan this.\nKeep both on the same Wi\u2011Fi.";
    EXPECT_EQ(said(*onboarding.view()), std::vector<std::string>{scan});
    OnboardingView& view = show(3);
    EXPECT_TRUE(shows(view, "Waiting for your iPhone\u2026"));
    EXPECT_EQ(said(view), std::vector<std::string>{scan});
    core.stored->joined = true;
    model.tick();
    settle();
    EXPECT_TRUE(shows(view, "iPhone paired"));
    EXPECT_EQ(said(view), (std::vector<std::string>{scan, PanelTexts::joinedText(true)}));
    model.tick();
    settle();
    EXPECT_EQ(said(view).size(), 2u);
}

}  // namespace
