#include "platform/files/Paths.hpp"
#include "platform/xdg/Applications.hpp"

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

TEST(DesktopEntryApplications, LooksInTheXdgDataFoldersOfPaths) {
    TempDir home, shared;
    home.write(".local/share/applications/mine.desktop", "[Desktop Entry]\nName=Mine\n");
    shared.write("applications/theirs.desktop", "[Desktop Entry]\nName=Theirs\n");

    const auto defaults = Paths::fromEnvironment({{"HOME", home.path()}});
    EXPECT_EQ(defaults.dataDirs(),
              (std::vector<std::string>{home.path() + "/.local/share", "/usr/local/share", "/usr/share"}));

    const auto custom = Paths::fromEnvironment(
        {{"HOME", home.path()}, {"XDG_DATA_HOME", "relative"}, {"XDG_DATA_DIRS", "relative/dir:" + shared.path() + "/"}});
    EXPECT_EQ(custom.dataDirs(), (std::vector<std::string>{home.path() + "/.local/share", shared.path()}));
    DesktopEntryApplications applications(custom.dataDirs());
    EXPECT_EQ(applications.displayName("mine"), "Mine");
    EXPECT_EQ(applications.displayName("theirs"), "Theirs");
}
