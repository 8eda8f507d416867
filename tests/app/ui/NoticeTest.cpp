#include "AccessibilityEvents.hpp"
#include "PanelFixture.hpp"
#include "app/ui/Notice.hpp"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

struct NoticeTest : PanelFixture {
    // A window with a button that has the keyboard, as a page is when a change is said.
    std::unique_ptr<QWidget> window = [] {
        auto made = std::make_unique<QWidget>();
        made->resize(200, 100);
        auto* layout = new QVBoxLayout(made.get());
        layout->addWidget(new QPushButton("Rescan the last 3 days"));
        return made;
    }();
    void say(const QString& text) {
        Notice::say(*window, text, main);
        settle();
    }
};

// What a screen reader reads of a notice is its label, a while after it showed: Orca reads its
// braille line and saved message from the labels inside it, not from its name, and comes to the
// event late on a busy desktop. It stays shown for the loop's turns and the time in between, and
// is hidden once its time has passed.
TEST_F(NoticeTest, ANoticeStaysShownWithItsTextInALabelUntilItsTimeHasPassed) {
    window->show();
    say("Keep awake is ready");
    EXPECT_EQ(said(*window), std::vector<std::string>{"Keep awake is ready"});
    main.advance(Notice::shownSeconds - 0.1);
    settle();
    EXPECT_EQ(said(*window), std::vector<std::string>{"Keep awake is ready"});
    main.advance(0.1);
    settle();
    EXPECT_EQ(said(*window), std::vector<std::string>{"(hidden)"});
}

// A notice is nowhere a person or a review of the window comes across it: it takes no keyboard
// and no clicks, and lies outside its window.
TEST_F(NoticeTest, ANoticeLiesOutsideItsWindowAndTakesNoKeyboard) {
    window->show();
    QWidget* button = window->findChild<QPushButton*>();
    button->setFocus();
    say("No iPhone paired");
    const auto notices = window->findChildren<QWidget*>("notice");
    ASSERT_EQ(notices.size(), 1);
    const QRect at(notices[0]->mapTo(window.get(), QPoint(0, 0)), notices[0]->size());
    EXPECT_FALSE(at.intersects(window->rect())) << at.x() << "," << at.y();
    EXPECT_EQ(notices[0]->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(notices[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(QApplication::focusWidget(), button);
}

// Each change is said once: a window keeps its last four notices shown (a fifth retires the
// oldest); one that shows no page says nothing; and a window that hides takes its notices along,
// which would be said again when it shows again.
TEST_F(NoticeTest, EachNoticeIsSaidOnce) {
    struct Case {
        const char* what;
        std::function<void(NoticeTest&)> then;
        std::vector<std::string> said;
    } cases[] = {
        {"five at once",
         [](NoticeTest& t) {
             for (const char* text : {"2", "3", "4", "5"}) t.say(text);
         },
         {"(hidden)", "2", "3", "4", "5"}},
        {"the window hides and shows again",
         [](NoticeTest& t) {
             t.window->hide();
             t.settle();
             t.window->show();
             t.settle();
         },
         {"(hidden)"}},
        {"said while the window is hidden",
         [](NoticeTest& t) {
             t.window->hide();
             t.say("2");
             t.window->show();
             t.settle();
         },
         {"(hidden)"}},
    };
    for (const Case& c : cases) {
        AccessibilityEvents::forget();
        window = std::make_unique<QWidget>();
        window->show();
        say("1");
        c.then(*this);
        EXPECT_EQ(said(*window), c.said) << c.what;
    }
}

}  // namespace
