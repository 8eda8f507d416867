#include "platform/Applications.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view editorEntry =
    "# comment\n"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name[de]=Bearbeiter\n"
    "Name = Text Editor \n"
    "[Desktop Action new-window]\n"
    "Name=New Window\n";

}  // namespace

TEST(DesktopEntryApplications, ReadsTheEntryNameFromTheFirstDataFolderThatHasTheFile) {
    TempDir first, second;
    first.write("applications/org.example.Other.desktop", "[Desktop Entry]\nName=Other\n");
    second.write("applications/org.example.Editor.desktop", editorEntry);
    second.write("applications/org.example.Other.desktop", "[Desktop Entry]\nName=Shadowed\n");
    DesktopEntryApplications applications({first.path(), second.path()});

    EXPECT_EQ(applications.displayName("org.example.Editor"), "Text Editor");
    EXPECT_EQ(applications.displayName("org.example.Other"), "Other");
    EXPECT_EQ(applications.displayName("org.example.Missing"), std::nullopt);
}

TEST(DesktopEntryApplications, AnEntryWithoutANameInItsMainGroupIsNotAnApplication) {
    TempDir data;
    data.write("applications/odd.desktop", "[Desktop Action x]\nName=Action\n[Desktop Entry]\nType=Application\n");
    EXPECT_EQ(DesktopEntryApplications({data.path()}).displayName("odd"), std::nullopt);
}

TEST(DesktopEntryApplications, IdsThatCouldLeaveTheApplicationsFolderAreNeverLookedUp) {
    TempDir data;
    data.write("secret.desktop", "[Desktop Entry]\nName=Outside\n");
    data.write("applications/sub/inner.desktop", "[Desktop Entry]\nName=Inner\n");
    DesktopEntryApplications applications({data.path()});
    for (const char* id : {"../secret", "sub/inner", "", ".hidden", "a\nb"})
        EXPECT_EQ(applications.displayName(id), std::nullopt) << id;
}

TEST(DesktopEntryApplications, DataFoldersFollowTheXdgDefaultsAndSkipRelativeEntries) {
    TempDir home, shared;
    home.write(".local/share/applications/mine.desktop", "[Desktop Entry]\nName=Mine\n");
    shared.write("applications/theirs.desktop", "[Desktop Entry]\nName=Theirs\n");

    const auto defaults = DesktopEntryApplications::fromEnvironment(home.path(), std::nullopt, std::nullopt);
    EXPECT_EQ(defaults.displayName("mine"), "Mine");

    const std::string dirs = "relative/dir:" + shared.path();
    const auto custom = DesktopEntryApplications::fromEnvironment(home.path(), "relative", dirs);
    EXPECT_EQ(custom.displayName("mine"), "Mine");  // a relative XDG_DATA_HOME falls back
    EXPECT_EQ(custom.displayName("theirs"), "Theirs");
}
