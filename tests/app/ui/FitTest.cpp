// Every page and state of the panel and the first-run window, laid out in the fonts a desktop
// may give it (Inter, DejaVu Sans; ctest runs these once more with the fonts 25 % larger, see
// tests/CMakeLists.txt): nothing reaches past the window's edges, nothing is squeezed onto its
// neighbour and no text is cut.
#include "PanelFixture.hpp"
#include "app/ui/DialogAlerts.hpp"
#include "app/ui/Home.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/Onboarding.hpp"
#include "app/ui/OnboardingView.hpp"
#include "app/ui/Root.hpp"
#include "app/ui/SettingsView.hpp"
#include "FakeLog.hpp"

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QScrollArea>
#include <QTest>

#include <sstream>

namespace {

std::string describe(QWidget& widget) {
    std::ostringstream out;
    out << typeid(widget).name();
    if (auto* label = dynamic_cast<QLabel*>(&widget)) out << " \"" << label->text().toStdString() << "\"";
    if (auto* button = dynamic_cast<QAbstractButton*>(&widget)) out << " \"" << button->text().toStdString() << "\"";
    return out.str();
}

bool scrolls(QWidget& widget, QWidget& window) {
    for (QWidget* up = widget.parentWidget(); up && up != &window; up = up->parentWidget())
        if (dynamic_cast<QScrollArea*>(up)) return true;
    return false;
}

// The widgets a layout places, through its nested layouts.
void placed(QLayout& layout, std::vector<QWidget*>& widgets) {
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (QWidget* widget = item->widget()) widgets.push_back(widget);
        else if (QLayout* inner = item->layout()) placed(*inner, widgets);
    }
}

// What lies past the window's left or right edge (or its bottom, outside a scrolling area),
// what a layout squeezed onto its neighbour, and which texts are cut: a label smaller than its
// line, or shorter than its wrapped lines.
std::vector<std::string> misfits(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    std::vector<std::string> found;
    const auto where = [&](QWidget& widget) {
        const QRect box(widget.mapTo(&window, QPoint(0, 0)), widget.size());
        std::ostringstream text;
        text << describe(widget) << " at x " << box.left() << ".." << box.right() << ", y " << box.top() << ".."
             << box.bottom() << " in " << window.width() << "x" << window.height();
        return text.str();
    };
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // A notice lies outside the window on purpose.
        if (!widget->isVisibleTo(&window) || widget->size().isEmpty() || PanelFixture::inNotice(*widget)) continue;
        const QRect box(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        if (box.left() < 0 || box.right() >= window.width()) found.push_back("past the side: " + where(*widget));
        else if (!scrolls(*widget, window) && (box.top() < 0 || box.bottom() >= window.height()))
            found.push_back("past the bottom: " + where(*widget));
        if (auto* label = dynamic_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
            const bool cut = label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                               : label->width() < label->sizeHint().width() ||
                                                     label->height() < label->sizeHint().height();
            if (cut) found.push_back("text cut: " + where(*widget));
        }
        if (!widget->layout()) continue;
        std::vector<QWidget*> neighbours;
        placed(*widget->layout(), neighbours);
        // A decoration (it takes no clicks, such as the logo's glow) may lie under its neighbours.
        std::erase_if(neighbours, [&](QWidget* n) {
            return !n->isVisibleTo(&window) || n->size().isEmpty() || n->testAttribute(Qt::WA_TransparentForMouseEvents);
        });
        for (std::size_t a = 0; a < neighbours.size(); ++a)
            for (std::size_t b = a + 1; b < neighbours.size(); ++b)
                if (neighbours[a]->geometry().intersects(neighbours[b]->geometry()))
                    found.push_back("overlap: " + where(*neighbours[a]) + " and " + where(*neighbours[b]));
    }
    return found;
}

struct FitTest : PanelFixture, ::testing::WithParamInterface<const char*> {
    FakeLog log;
    const QFont before = QApplication::font();

    FitTest() {
        QApplication::setFont(QFont(GetParam(), 10));
        // Long texts where the pages show outside ones.
        core.status = "Sync error: the store cannot be written, the disk holding it is full";
        core.capture = "on (no Input Monitoring: agent clicks not attributed)";
    }
    ~FitTest() override { QApplication::setFont(before); }

    void expectFits(QWidget& window, const std::string& state) {
        ASSERT_EQ(QFontInfo(QApplication::font()).family(), GetParam()) << "the font is not installed";
        // The scale the run was started for, so a run meant to be larger never passes at the normal size.
        const double scale = qEnvironmentVariable("REVEDOZOVEZ_FONT_SCALE", "1").toDouble();
        ASSERT_EQ(QFontInfo(Ink::font(16)).pixelSize(), qRound(16 * scale));
        for (const std::string& misfit : misfits(window)) ADD_FAILURE() << state << ": " << misfit;
    }
    std::unique_ptr<Root> panel() {
        model.tick();
        auto root = std::make_unique<Root>(context);
        root->show();
        settle();
        return root;
    }
};

TEST_P(FitTest, EveryPanelPageAndState) {
    lid.setNote("Sleep was already off (another keep-awake app?). It stays off after this session.");
    auto unpaired = panel();
    expectFits(*unpaired, "home, nothing set up");
    unpaired->push("settings");
    expectFits(*unpaired, "settings, not paired");

    core.stored = LocalPairing{"k", true};
    core.granted = {true, false, false};
    lid.setUp = true;
    auto joined = panel();
    expectFits(*joined, "home, joined, a sync error, keep awake off");
    joined->push("settings");
    model.rescan(3);
    settle();
    expectFits(*joined, "settings, joined, a sync error, reading");

    core.counts = {12, true};
    lid.setActiveUntil(Date{clock.nowMs() + 8 * 3600'000});
    expectFits(*panel(), "home, an agent working, keep awake on");
}

TEST_P(FitTest, EveryFirstRunStep) {
    Onboarding onboarding(context, defaults, log, "");
    const auto step = [&](int n) -> OnboardingView& {
        onboarding.show(n);
        settle();
        return *onboarding.view();
    };
    const auto next = [&] {
        QTest::keyClick(onboarding.view(), Qt::Key_Return);
        settle();
    };
    step(0);
    QWidget& window = *onboarding.window();
    expectFits(window, "welcome");
    next();
    expectFits(window, "permissions, none granted");
    next();
    expectFits(window, "keep awake, not set up");
    lid.setUp = true;
    step(0);
    next();
    next();
    expectFits(window, "keep awake, set up");

    core.refusal = "Could not pair: the phone link has no TLS certificate (not started yet)";
    step(3);
    expectFits(window, "pairing, no code can be made");
    core.refusal.reset();
    onboarding.show(3);
    QCoreApplication::processEvents();
    expectFits(window, "pairing, making a code");
    settle();
    expectFits(window, "pairing, the code");
    core.stored->joined = true;
    model.tick();
    settle();
    expectFits(window, "pairing, joined");
}

// With every permission allowed, the first control of the settings page lies below the window's
// edge: the first Tab, from the page's heading, scrolls it into view, as Tab does for every row
// that takes the keyboard. Back up on the header's arrow, above the scrolling part, the page shows
// its top again, where a screen reader's review then reads it from its first group.
TEST_P(FitTest, TheFirstTabOnSettingsScrollsItsRowIntoViewAndBackShowsItsTopAgain) {
    core.granted = {true, true, true};
    auto root = panel();
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    root->push("settings");
    settle();
    ASSERT_EQ(focused(), "heading: Settings");
    const auto inView = [&](QWidget& row) {
        return root->rect().contains(QRect(row.mapTo(root.get(), QPoint(0, 0)), row.size()));
    };
    QAbstractButton* rescan = button(*root, "Rescan the last 3 days");
    ASSERT_TRUE(rescan);
    ASSERT_FALSE(inView(*rescan)) << "the row is in view before any Tab: this test shows nothing here";
    press(*root, Qt::Key_Tab);
    ASSERT_EQ(focused(), "Rescan the last 3 days");
    EXPECT_TRUE(inView(*rescan));
    for (const char* next : {"Re-read 30 days", "Privacy policy"}) {
        press(*root, Qt::Key_Tab);
        ASSERT_EQ(focused(), next);
        EXPECT_TRUE(inView(*button(*root, next))) << next;
    }
    const auto onPage = [&](QWidget& widget) {
        QWidget* page = root->settings()->findChild<QScrollArea*>()->viewport();
        return page->rect().contains(QRect(widget.mapTo(page, QPoint(0, 0)), widget.size()));
    };
    QLabel* first = label(*root, "CONNECTION");
    ASSERT_TRUE(first);
    ASSERT_FALSE(onPage(*first)) << "the page did not scroll past its first group: this test shows nothing here "
                                 << first->mapTo(root->settings()->findChild<QScrollArea*>()->viewport(), QPoint(0, 0)).y()
                                 << " " << root->settings()->findChild<QScrollArea*>()->viewport()->height();
    press(*root, Qt::Key_Backtab, Qt::ShiftModifier);
    press(*root, Qt::Key_Backtab, Qt::ShiftModifier);
    press(*root, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), "Back");
    EXPECT_TRUE(onPage(*first)) << "with the keyboard on Back";
    press(*root, Qt::Key_Tab);
    EXPECT_TRUE(inView(*button(*root, "Rescan the last 3 days"))) << "a Tab that enters the area again";
}

TEST_P(FitTest, AnAlert) {
    QDialog* alert = DialogAlerts::make("Version 2.0.0-beta.3 is available",
                                        "This copy (0.1.0) doesn't update itself. Download the new one at "
                                        "updates.vazezi-ruvuru.example.org.");
    alert->show();
    expectFits(*alert, "an alert");
    alert->close();
}

INSTANTIATE_TEST_SUITE_P(Fonts, FitTest, ::testing::Values("Inter", "DejaVu Sans"), [](const auto& font) {
    const std::string family = font.param;
    return family.substr(0, family.find(' '));
});

}  // namespace
