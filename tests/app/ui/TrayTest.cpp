#include "Contrast.hpp"
#include "app/ui/Mark.hpp"
#include "app/ui/Tray.hpp"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* what;
    QRect anchor;
    QRect area;
    QPoint expected;
};

TEST(TrayTest, ThePanelOpensBesideWhereTheTrayWasClickedInsideThatScreen) {
    const QSize panel(360, 660);
    const PlacementCase cases[] = {
        {"a bar at the top, right end", {1200, 10, 1, 1}, {0, 30, 1280, 870}, {920, 30}},
        {"a bar at the bottom, left end", {100, 890, 1, 1}, {0, 0, 1280, 870}, {0, 210}},
        {"the mark's own box, below it", {630, 100, 22, 22}, {0, 0, 1280, 900}, {460, 125}},
        {"a second screen to the right", {2000, 1070, 1, 1}, {1280, 0, 1920, 1050}, {1820, 390}},
        {"a screen smaller than the panel", {100, 100, 1, 1}, {0, 0, 300, 500}, {0, 0}},
    };
    for (const PlacementCase& c : cases) EXPECT_EQ(Tray::placement(c.anchor, c.area, panel), c.expected) << c.what;
}

// Hosts that draw the pixmaps as given (rather than the themed icon name) may put them on a dark
// or a light panel: every bar of the mark, the idle mark's faded ones too, keeps 3:1 against
// both, and against the usual greys. While an agent works a themed emblem and a dot lie over it.
TEST(TrayTest, EveryBarKeepsThreeToOneOnDarkAndLightPanels) {
    const QColor panels[] = {Qt::black, QColor(46, 52, 54), QColor(239, 239, 241), Qt::white};
    for (bool running : {false, true}) {
        const StatusNotifierItem::Icon icon = Tray::icon(running);
        EXPECT_EQ(icon.name, "com.revedozovez.companion-symbolic");
        EXPECT_EQ(icon.overlayName, running ? "media-playback-start" : "");
        ASSERT_EQ(icon.pixmaps.size(), 2u);
        EXPECT_EQ(icon.overlay.empty(), !running);
        for (const QImage& pixmap : icon.pixmaps)
            for (const QColor& panel : panels)
                EXPECT_GE(weakestBarContrast(pixmap, panel), 3.0)
                    << (running ? "running" : "idle") << " at " << pixmap.width() << " px on " << panel.name().toStdString();
    }
}

// What the measure sees: the idle bars faded into transparency (0.4 to 0.85) were lost on
// both kinds of panel, and the palette's dark grey on a dark one.
TEST(TrayTest, TheContrastMeasureSeesFadedAndDarkBars) {
    QImage faded = Mark::image(true, 1).convertToFormat(QImage::Format_ARGB32);
    const QPoint top = barPixel(0, 1);
    QColor pixel = faded.pixelColor(top);
    pixel.setAlphaF(0.4f);
    faded.setPixelColor(top, pixel);
    EXPECT_LT(weakestBarContrast(faded, QColor(46, 52, 54)), 3.0);
    EXPECT_LT(weakestBarContrast(faded, QColor(239, 239, 241)), 3.0);
    QImage grey(Mark::size, Mark::size, QImage::Format_ARGB32);
    grey.fill(QColor(40, 40, 40));
    EXPECT_LT(weakestBarContrast(grey, QColor(46, 52, 54)), 3.0);
}

struct LocateCase {
    const char* what;
    QPoint native;
    std::optional<std::pair<std::size_t, QPoint>> expected;
};

// Two screens side by side: 1280 x 900 at 1x, then one of 1280 x 720 device-independent
// pixels at 2x (2560 x 1440 of its own), and a gap under the first.
TEST(TrayTest, AnActivationsPointIsFoundOnItsScreenOrNamesNone) {
    const std::vector<Tray::ScreenArea> screens = {{{0, 0, 1280, 900}, 1.0}, {{1280, 0, 1280, 720}, 2.0}};
    const LocateCase cases[] = {
        {"on the first screen", {1200, 880}, std::pair{0, QPoint(1200, 880)}},
        {"on the second, in its own pixels", {1280 + 2000, 1000}, std::pair{1, QPoint(1280 + 1000, 500)}},
        {"the second's last pixel", {1280 + 2559, 1439}, std::pair{1, QPoint(1280 + 1279, 719)}},
        {"just past the right edge", {1280 + 2560 + 5, 10}, std::pair{1, QPoint(1280 + 1279, 5)}},
        {"above the top edge", {300, -12}, std::pair{0, QPoint(300, 0)}},
        {"the largest point", {INT32_MAX, INT32_MAX}, std::pair{1, QPoint(1280 + 1279, 719)}},
        {"the smallest point", {INT32_MIN, INT32_MIN}, std::pair{0, QPoint(0, 0)}},
        {"in the gap under the first screen", {100, 1200}, std::nullopt},
        {"no point at all", {0, 0}, std::nullopt},
    };
    for (const LocateCase& c : cases) EXPECT_EQ(Tray::locate(c.native, screens), c.expected) << c.what;
    EXPECT_EQ(Tray::locate({10, 10}, {}), std::nullopt);
}

}  // namespace
