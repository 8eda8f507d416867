#pragma once
#include "FakeClock.hpp"
#include "FakeDefaults.hpp"
#include "FakeKeepAwake.hpp"
#include "FakePanelCore.hpp"
#include "ManualExecutor.hpp"
#include "app/ui/PanelContext.hpp"
#include "core/panel/Model.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A model over a fake core, a fake keep-awake session and recording actions, for the pages
// and windows. The executors run when the test settles them.
struct PanelFixture : ::testing::Test {
    PanelFixture();
    ~PanelFixture() override;

    FakeClock clock{1'741'608'000'000};  // 13:00 in Berlin
    ManualExecutor main{&clock};
    ManualExecutor work{&clock};
    FakePanelCore core{main};
    FakeKeepAwake lid{&main};
    FakeDefaults defaults;
    LocalCalendar calendar{clock, "Europe/Berlin", "en_GB"};
    Panel::Model model{{core, main, work, clock}};
    std::vector<int> onboardingSteps;
    int updateChecks = 0, privacyOpens = 0, quits = 0;
    bool markShown = true;  // a tray shows the mark
    PanelContext context{
        .model = model,
        .main = main,
        .lid = lid,
        .calendar = calendar,
        .showOnboarding = [this](int step) { onboardingSteps.push_back(step); },
        .checkForUpdates = [this] { ++updateChecks; },
        .openPrivacy = [this] { ++privacyOpens; },
        .quit = [this] { ++quits; },
        .markShown = [this] { return markShown; },
        .version = "0.1.0",
    };

    // The kit's widgets carry no meta-object of their own, so Qt's findChildren cannot tell
    // them apart; these look by C++ type.
    template <class T>
    static std::vector<T*> all(QWidget& root) {
        std::vector<T*> found;
        for (QWidget* child : root.findChildren<QWidget*>())
            if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
        return found;
    }
    template <class T>
    static T* first(QWidget& root) {
        for (QWidget* child : root.findChildren<QWidget*>())
            if (auto* typed = dynamic_cast<T*>(child); typed && typed->isVisibleTo(&root)) return typed;
        return nullptr;
    }

    // Runs every executor and Qt's posted events until nothing is left to do.
    void settle();
    // Freezes every live dot at its dim start, so renderings are the same every time.
    static void freeze(QWidget& widget);
    static QImage snapshot(QWidget& widget);
    // Part of a notice, which a person never sees.
    static bool inNotice(const QWidget& widget);
    // The label showing `text` to a person, or null.
    static QLabel* label(QWidget& root, const QString& text);
    static bool shows(QWidget& root, const QString& text);
    // The button showing `text`, or null.
    static QAbstractButton* button(QWidget& root, const QString& text);
    // Clicks the middle of the widget that carries the label `text` (a row, a button).
    static void click(QWidget& root, const QString& text);
    // What the keyboard is on, by the name assistive technologies are told: "heading: " and a
    // heading's, else its own (a control's, a picture's); empty without one.
    static std::string focused();
    // Where the keyboard went since the test began or `visited` was cleared, oldest first, named as
    // focused() names them: each is told to a screen reader, which says the last one it heard of.
    std::vector<std::string> visited;
    // What a screen reader reads of the notices `page`'s window showed during the test, oldest
    // first: each once, from its labels, while it still shows.
    static std::vector<std::string> said(QWidget& page);
    // The names `key` stops at from where the keyboard is until it comes round, each checked to be
    // a visible control inside `within` that a screen reader can say: a button, check box or radio
    // button with a name.
    static std::vector<std::string> round(QWidget& within, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    // From where the keyboard is, Tab goes round `order` (which ends there when that is a stop), and
    // Shift+Tab, from there again, the same round backwards: its neighbours are the page's.
    static void expectRoundFromHere(QWidget& within, const std::vector<std::string>& order);
    // A key to what the keyboard is on, else to `window`, and what follows from it.
    void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {});

private:
    static std::string nameOf(QWidget* widget);
    std::unique_ptr<QObject> focusWatch_;
};
