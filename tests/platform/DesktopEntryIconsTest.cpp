#include "platform/xdg/IconProvider.hpp"

#include "FakeLog.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

TEST(DesktopEntryIcons, TheEntrysIconFromTheHicolorThemeAt96PixelsFirst) {
    TempDir data, system;
    data.write("applications/org.example.Editor.desktop", "[Desktop Entry]\nName=Editor\nIcon=accessories-editor\n");
    data.write("icons/hicolor/48x48/apps/accessories-editor.png", "png 48");
    system.write("icons/hicolor/96x96/apps/accessories-editor.png", "png 96");
    data.write("applications/org.example.Old.desktop", "[Desktop Entry]\nIcon=old\n");
    system.write("pixmaps/old.png", "pixmap");
    const std::string absolute = data.write("opt/own.png", "own png");
    data.write("applications/own.desktop", "[Desktop Entry]\nIcon=" + absolute + "\n");
    FakeLog log;
    DesktopEntryIcons icons({data.path(), system.path()}, log);

    EXPECT_EQ(icons.iconImage("org.example.Editor"), "png 96");
    EXPECT_EQ(icons.iconImage("org.example.Old"), "pixmap");
    EXPECT_EQ(icons.iconImage("own"), "own png");
    EXPECT_EQ(icons.iconImage("org.example.Missing"), std::nullopt);
}

TEST(DesktopEntryIcons, IconNamesThatCouldLeaveTheThemeAreNeverLookedUp) {
    TempDir data;
    data.write("secret.png", "outside");
    data.write("applications/a.desktop", "[Desktop Entry]\nIcon=../../../secret\n");
    data.write("applications/b.desktop", "[Desktop Entry]\nIcon=" + data.file("secret.txt") + "\n");
    data.write("secret.txt", "not an icon");
    data.write("applications/c.desktop", "[Desktop Entry]\nName=No icon\n");
    FakeLog log;
    DesktopEntryIcons icons({data.path()}, log);
    for (const char* id : {"a", "b", "c", "../applications/a"}) EXPECT_EQ(icons.iconImage(id), std::nullopt) << id;
}
