// The kit's controls to the keyboard and to assistive technologies: what Space and Enter do,
// the roles, names and states AT-SPI is given, and the focus ring.
#include "PanelFixture.hpp"
#include "app/ui/Chrome.hpp"
#include "app/ui/Group.hpp"
#include "app/ui/Heading.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/Pill.hpp"
#include "app/ui/Row.hpp"
#include "app/ui/Switch.hpp"
#include "app/ui/Text.hpp"
#include "app/ui/WelcomeHero.hpp"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One element in a window of its own, and how many times its action ran.
struct Made {
    std::unique_ptr<QWidget> window;
    QAbstractButton* control;
    std::shared_ptr<int> runs;
};

struct ElementCase {
    const char* what;
    std::function<Made()> make;
    QAccessible::Role role;
    const char* name;
    const char* description;
};

QWidget* in(QWidget& window, QWidget* element) {
    auto* column = new QVBoxLayout(&window);
    column->addWidget(element);
    return element;
}

Made row(Row::Fields fields) {
    auto runs = std::make_shared<int>(0);
    auto* trailing = qobject_cast<QAbstractButton*>(fields.trailing);
    if (trailing) QObject::connect(trailing, &QAbstractButton::clicked, [runs] { ++*runs; });
    else fields.action = [runs] { ++*runs; };
    auto window = std::make_unique<QWidget>();
    auto* made = new Row(std::move(fields));
    in(*window, made);
    return {std::move(window), trailing ? trailing : made->button(), runs};
}

Made button(QAbstractButton* control) {
    auto runs = std::make_shared<int>(0);
    auto window = std::make_unique<QWidget>();
    in(*window, control);
    QObject::connect(control, &QAbstractButton::clicked, [runs] { ++*runs; });
    return {std::move(window), control, runs};
}

const ElementCase elements[] = {
    {"a row with an action", [] { return row({"gearshape", "Settings", {}, {}, false, nullptr, {}}); },
     QAccessible::Button, "Settings", ""},
    {"a danger row", [] { return row({"power", "Quit Vazezi Ruvuru", {}, {}, true, nullptr, {}}); },
     QAccessible::Button, "Quit Vazezi Ruvuru", ""},
    {"a row whose value says what it does",
     [] { return row({"moon", "Keep awake", QString("One-time setup, asks for your password"), QString("Set up"), false,
                      nullptr, {}}); },
     QAccessible::Button, "Keep awake", "One-time setup, asks for your password, Set up"},
    {"a switch named and described by its row",
     [] { return row({"moon", "Keep awake", QString("Off"), {}, false, new Switch, {}}); }, QAccessible::CheckBox,
     "Keep awake", "Off"},
    {"a pill described by its row",
     [] { return row({"accessibility", "Accessibility", QString("Names the buttons agents use"), {}, false,
                      new Pill("Allow", 12, QMargins(10, 4, 10, 4), Pill::Look::outlined), {}}); },
     QAccessible::Button, "Allow", "Accessibility"},
    {"a text button", [] { return button(new TextButton("Copy code", 11, Ink::text3())); }, QAccessible::Button,
     "Copy code", ""},
    {"the back arrow",
     [] {
         auto runs = std::make_shared<int>(0);
         auto window = std::make_unique<QWidget>();
         auto* chrome = new Chrome([runs] { ++*runs; }, "Settings");
         in(*window, chrome);
         return Made{std::move(window), static_cast<QAbstractButton*>(chrome->backButton()), runs};
     },
     QAccessible::Button, "Back", ""},
    {"the welcome's start",
     [] {
         auto runs = std::make_shared<int>(0);
         auto window = std::make_unique<QWidget>();
         auto* hero = new WelcomeHero([runs] { ++*runs; });
         in(*window, hero);
         return Made{std::move(window), Page::controls(hero).at(0), runs};
     },
     QAccessible::Button, "Get started", ""},
};

// Space (pressed, then released), Return and the keypad's Enter each act once, as a click does;
// Escape and other keys do nothing and go on to the window.
TEST(KeyboardTest, SpaceAndEnterPressEveryControlAsAClickDoes) {
    for (const ElementCase& c : elements) {
        Made made = c.make();
        made.window->show();
        QAbstractButton* control = made.control;
        ASSERT_TRUE(control) << c.what;
        const bool checkable = control->isCheckable();
        QTest::keyClick(control, Qt::Key_Space);
        EXPECT_EQ(*made.runs, 1) << c.what;
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_EQ(*made.runs, 2) << c.what;
        QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(*made.runs, 3) << c.what;
        QTest::keyClick(control, Qt::Key_Escape);
        QTest::keyClick(control, Qt::Key_A);
        EXPECT_EQ(*made.runs, 3) << c.what;
        if (checkable) {
            EXPECT_TRUE(control->isChecked()) << c.what << ": three presses leave it on";
        }
    }
}

TEST(KeyboardTest, AssistiveTechnologiesSeeEachControlsRoleNameAndDescription) {
    for (const ElementCase& c : elements) {
        Made made = c.make();
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(made.control);
        ASSERT_TRUE(control) << c.what;
        EXPECT_EQ(control->role(), c.role) << c.what;
        EXPECT_EQ(control->text(QAccessible::Name).toStdString(), c.name) << c.what;
        EXPECT_EQ(control->text(QAccessible::Description).toStdString(), c.description) << c.what;
        EXPECT_TRUE(control->state().focusable) << c.what;
    }
    // A switch says whether it is on.
    Made made = row({"moon", "Keep awake", QString("Off"), {}, false, new Switch, {}});
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(made.control)->state().checked);
    made.control->click();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(made.control)->state().checked);
    // A row without an action is only its texts: not a button, and nothing the keyboard stops at.
    QWidget window;
    auto* plain = new Row({"lock", "Encryption", {}, QString("End-to-end"), false, nullptr, {}});
    in(window, plain);
    EXPECT_FALSE(plain->button());
    EXPECT_NE(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::Button);
    EXPECT_TRUE(Page::controls(&window).empty());
    for (QLabel* text : plain->findChildren<QLabel*>())
        EXPECT_EQ(QAccessible::queryAccessibleInterface(text)->role(), QAccessible::StaticText);
}

// A page opens with the keyboard on its heading, which Tab passes by; a page without one gives
// it to its first control. A text above the heading is not taken for it.
TEST(KeyboardTest, APageOpensOnItsHeadingElseOnItsFirstControl) {
    for (const bool titled : {true, false}) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(text("Step 1 of 3", 11, Ink::dim()));
        if (titled) column->addWidget(new Heading("Permissions", 24, Ink::paper()));
        auto* allow = new Pill("Allow", 12, QMargins(10, 4, 10, 4), Pill::Look::outlined);
        column->addWidget(allow);
        column->addWidget(new Pill("Continue", 12, QMargins(10, 4, 10, 4), Pill::Look::filled));
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        Page::enter(&window);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << titled;
        QAccessibleInterface* said = QAccessible::queryAccessibleInterface(focused);
        EXPECT_EQ(said->role(), titled ? QAccessible::Heading : QAccessible::Button) << titled;
        EXPECT_EQ(said->text(QAccessible::Name), titled ? "Permissions" : "Allow") << titled;
        if (!titled) continue;
        EXPECT_TRUE(said->state().focusable);
        // It answers for its text as a label does, which a screen reader reads of a heading when
        // asked where the user is; a review finds that text in the heading's box.
        QAccessibleTextInterface* content = said->textInterface();
        ASSERT_TRUE(content);
        EXPECT_EQ(content->text(0, content->characterCount()), "Permissions");
        int start = -1, end = -1;
        EXPECT_EQ(content->textAtOffset(content->cursorPosition(), QAccessible::LineBoundary, &start, &end),
                  "Permissions");
        EXPECT_TRUE(said->rect().contains(content->characterRect(0)));
        EXPECT_FALSE(content->characterRect(0).isEmpty());
        QTest::keyClick(focused, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), allow);
        QTest::keyClick(allow, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), allow) << "Tab comes round without stopping on the heading";
    }
}

// The ring shows only while the keyboard is on the row, and leaves it as it was.
TEST(KeyboardTest, AFocusedRowWearsTheRingAndLeavesItWhenTheKeyboardMovesOn) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new Group("", std::nullopt);
    auto* settings = new Row({"gearshape", "Settings", {}, {}, false, nullptr, [] {}});
    group->add(settings);
    group->add(new Row({"power", "Quit Vazezi Ruvuru", {}, {}, true, nullptr, [] {}}));
    column->addWidget(group);
    window.resize(360, 200);
    window.setFocus();  // no control has the keyboard until Tab
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QImage unfocused = settings->grab().toImage();
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), settings->button());
    const QImage focused = settings->grab().toImage();
    EXPECT_NE(focused, unfocused);
    // Its left edge, half-way down, is ember.
    const QColor edge = focused.pixelColor(QPoint(1, int(focused.height() / focused.devicePixelRatio() / 2)) * focused.devicePixelRatio());
    EXPECT_GT(edge.red(), 150);
    EXPECT_LT(edge.blue(), 110);
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(settings->grab().toImage(), unfocused);
}

}  // namespace
