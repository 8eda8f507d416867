#include "Golden.hpp"
#include "app/ui/Group.hpp"
#include "app/ui/Ink.hpp"
#include "app/ui/LiveDot.hpp"
#include "app/ui/Mark.hpp"
#include "app/ui/MarkShape.hpp"
#include "app/ui/Row.hpp"
#include "app/ui/Spinner.hpp"
#include "app/ui/Symbol.hpp"
#include "app/ui/Switch.hpp"

#include <QAbstractButton>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The idle mark fades from the bottom bar (full violet) to the top bar (mostly grey), as
// bright all the way so no bar is lost on a panel; the running mark is violet throughout.
TEST(MarkTest, IdleFadesTowardsTheTopBarAndRunningIsFull) {
    const QImage idle = Mark::image(false, 2.0);
    const QImage running = Mark::image(true, 2.0);
    ASSERT_EQ(idle.size(), QSize(36, 36));
    EXPECT_TRUE(matchesGolden(idle, "mark-idle"));
    EXPECT_TRUE(matchesGolden(running, "mark-running"));
    const auto at = [](const QImage& image, int bar) { return image.pixelColor((Mark::barCentre(bar) * 2).toPoint()); };
    for (int bar = 0; bar < 5; ++bar) {
        EXPECT_EQ(at(idle, bar).alpha(), 255) << bar;
        EXPECT_EQ(at(running, bar), Ink::violet()) << bar;
    }
    EXPECT_EQ(at(idle, 4), Ink::violet());
    // Each bar up is greyer: less blue than the one below it.
    for (int bar = 0; bar < 4; ++bar) EXPECT_LT(at(idle, bar).blue(), at(idle, bar + 1).blue()) << bar;
    EXPECT_EQ(Mark::image(false, 1.0).size(), QSize(18, 18));
}

// The installed icons are the tray's mark: the symbolic one drawn by an SVG renderer (Qt's,
// which KDE draws icons with) covers the same pixels as the pixmap, and the application's icon
// draws the mark inside its tile.
TEST(MarkTest, TheInstalledIconsAreTheSameShape) {
    const auto rendered = [](const std::string& svg, int pixels) {
        QSvgRenderer renderer(QByteArray::fromStdString(svg));
        EXPECT_TRUE(renderer.isValid());
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    };
    for (const int pixels : {18, 36, 72}) {
        const QImage svg = rendered(MarkShape::symbolicIcon(), pixels);
        const QImage mark = Mark::image(true, pixels / qreal(Mark::size));
        int covered = 0, differing = 0;
        for (int y = 0; y < pixels; ++y)
            for (int x = 0; x < pixels; ++x) {
                covered += qAlpha(mark.pixel(x, y)) > 128;
                differing += std::abs(qAlpha(svg.pixel(x, y)) - qAlpha(mark.pixel(x, y))) > 64;
            }
        EXPECT_GT(covered, pixels * pixels / 3) << pixels;
        EXPECT_LE(differing, pixels / 6) << pixels << " px: only edge pixels may differ";
    }
    // The application's icon: a tile with the mark inside, its corners rounded off.
    const QImage app = rendered(MarkShape::appIcon(), 48);
    EXPECT_EQ(qAlpha(app.pixel(0, 0)), 0);
    EXPECT_EQ(app.pixel(3, 24), qRgb(0, 0, 0));
    EXPECT_EQ(app.pixel(24, 24), qRgb(255, 255, 255));
}

struct RowCase {
    const char* what;
    Row::Fields fields;
    bool chevron;
};

TEST(RowTest, ShowsAChevronOnlyForAPlainRowThatDoesSomething) {
    const auto act = [] {};
    RowCase cases[] = {
        {"plain with action", {"gearshape", "Settings", {}, {}, false, nullptr, act}, true},
        {"danger with action", {"power", "Quit Vazezi Ruvuru", {}, {}, true, nullptr, act}, false},
        {"with value", {"iphone", "iPhone", {}, QString("Paired"), false, nullptr, act}, false},
        {"without action", {"lock", "Encryption", {}, {}, false, nullptr, {}}, false},
        {"with a trailing control", {"moon", "Keep awake", QString("Off"), {}, false, new Switch, act}, false},
    };
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new Group("", std::nullopt);
    column->addWidget(group);
    for (RowCase& c : cases) {
        auto* row = new Row(c.fields);
        EXPECT_EQ(row->hasChevron(), c.chevron) << c.what;
        group->add(row);
    }
    EXPECT_TRUE(matchesGolden(render(page, 360), "rows"));
}

TEST(GroupTest, AnEmptyTitleHasNoCaptionAndAnEmptyNoteKeepsItsLine) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* captioned = new Group("CONNECTION", QString("Both on the same Wi\u2011Fi."));
    captioned->add(new Row({"iphone", "iPhone", {}, QString("Not paired"), false, nullptr, {}}));
    column->addWidget(captioned);
    auto* bare = new Group("", QString(""));
    bare->add(new Row({"moon", "Keep awake", QString("Off"), {}, false, nullptr, {}}));
    column->addWidget(bare);
    auto* noNote = new Group("", std::nullopt);
    noNote->add(new Row({"moon", "Keep awake", QString("Off"), {}, false, nullptr, {}}));
    column->addWidget(noNote);
    const QImage image = render(page, 360);
    EXPECT_TRUE(matchesGolden(image, "groups"));
    EXPECT_GT(bare->sizeHint().height(), noNote->sizeHint().height());
}

TEST(LiveDotTest, FadesBetweenDimAndFullAndBack) {
    EXPECT_DOUBLE_EQ(LiveDot::opacityAt(0), 0.35);
    EXPECT_DOUBLE_EQ(LiveDot::opacityAt(0.9), 1.0);
    EXPECT_NEAR(LiveDot::opacityAt(1.8), 0.35, 1e-9);
    EXPECT_GT(LiveDot::opacityAt(0.6), LiveDot::opacityAt(0.3));
    LiveDot dot(9);
    dot.showAt(0);
    EXPECT_TRUE(matchesGolden(render(dot), "livedot-dim"));
    dot.showAt(0.9);
    EXPECT_TRUE(matchesGolden(render(dot), "livedot-full"));
}

TEST(LiveDotTest, RunsOnlyWhileVisibleAndStartsDimAgain) {
    QWidget window;
    auto* dot = new LiveDot(9, &window);
    window.show();
    EXPECT_TRUE(dot->animating());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dot->opacity() > 0.35; }, 10000)) << "it does not pulse";
    dot->hide();
    EXPECT_FALSE(dot->animating());
    dot->show();
    EXPECT_DOUBLE_EQ(dot->opacity(), 0.35);
    EXPECT_TRUE(dot->animating());
    window.hide();
    EXPECT_FALSE(dot->animating());
}

TEST(RowTest, AClickRunsTheActionOnce) {
    int runs = 0;
    Row row({"gearshape", "Settings", {}, {}, false, nullptr, [&] { ++runs; }});
    row.resize(360, 48);
    row.show();
    // The row's button is the whole row.
    ASSERT_TRUE(row.button());
    EXPECT_EQ(row.button()->geometry(), row.rect());
    QTest::mouseClick(row.button(), Qt::LeftButton, {}, QPoint(300, 24));
    EXPECT_EQ(runs, 1);
    QTest::mouseClick(row.button(), Qt::RightButton, {}, QPoint(300, 24));
    EXPECT_EQ(runs, 1);
}

TEST(RowTest, WithoutAnActionClicksDoNothingWhileItsSwitchWorks) {
    auto* toggle = new Switch;
    int toggles = 0;
    QObject::connect(toggle, &Switch::toggled, [&](bool) { ++toggles; });
    Row row({"moon", "Keep awake", QString("Off"), {}, false, toggle, {}});
    row.resize(360, 52);
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 26));
    EXPECT_EQ(toggles, 0);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(toggle->isChecked());
}

// Every icon the pages name draws something, and keep awake's two moons do not look alike.
TEST(SymbolTest, EveryNameThePagesUseDrawsAndTheMoonsDiffer) {
    const auto draw = [](const char* name) {
        QImage image(56, 56, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Symbol::paint(painter, QRectF(0, 0, 56, 56), name, Qt::white);
        return image;
    };
    const auto inked = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
        return count;
    };
    for (const char* name : {"chevron.right", "arrow.left", "moon", "moon.fill", "iphone", "link", "qrcode", "gearshape",
                             "sparkles.rectangle.stack", "arrow.down.circle", "power", "internaldrive", "lock", "sparkles",
                             "accessibility", "keyboard", "camera.viewfinder", "arrow.clockwise", "clock.arrow.circlepath",
                             "info.circle", "hand.raised", "checkmark.circle.fill", "laptopcomputer"})
        EXPECT_GT(inked(draw(name)), 20) << name;
    // A point of the crescent's body, away from its outline: inked only when filled.
    const QPoint body(14, 31);
    EXPECT_EQ(qAlpha(draw("moon.fill").pixel(body)), 255);
    EXPECT_EQ(qAlpha(draw("moon").pixel(body)), 0);
}

// On screen its picture turns (a spinner that stands still says nothing is happening); hidden, it
// stops.
TEST(SpinnerTest, TurnsOnlyWhileVisible) {
    QWidget window;
    auto* spinner = new Spinner(16, &window);
    window.show();
    EXPECT_TRUE(spinner->spinning());
    const QImage first = spinner->grab().toImage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return spinner->grab().toImage() != first; }, 10000)) << "it does not turn";
    spinner->hide();
    EXPECT_FALSE(spinner->spinning());
}

}  // namespace
