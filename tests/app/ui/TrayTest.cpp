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
// or a light panel: the mark's opaque bars keep 3:1 against both, and the usual greys.
TEST(TrayTest, ThePixmapsKeepThreeToOneOnDarkAndLightPanels) {
    const QColor panels[] = {Qt::black, QColor(46, 52, 54), QColor(239, 240, 241), Qt::white};
    for (bool running : {false, true}) {
        const StatusNotifierItem::Icon icon = Tray::icon(running);
        EXPECT_EQ(icon.name, "com.revedozovez.companion-symbolic");
        ASSERT_EQ(icon.pixmaps.size(), 2u);
        EXPECT_EQ(icon.overlay.empty(), !running);
        for (const QImage& pixmap : icon.pixmaps)
            for (const QColor& panel : panels)
                EXPECT_GE(weakestContrast(pixmap, panel), 3.0)
                    << (running ? "running" : "idle") << " at " << pixmap.width() << " px on " << panel.name().toStdString();
    }
    // What the palette's text colour gave before: dark grey, lost on a dark panel.
    EXPECT_LT(weakestContrast(Mark::image(true, QColor(40, 40, 40), 1), QColor(46, 52, 54)), 3.0);
}

}  // namespace
