#include "core/parsers/AppNames.hpp"

#include "FakeApplications.hpp"

#include <gtest/gtest.h>

TEST(AppNames, InstalledApplicationsGiveTheirNameWithoutAppSuffixes) {
    FakeApplications applications;
    applications.installed = {{"org.example.Notes", "Notes.app"}, {"org.example.Mail", "Mail"}};
    AppNames names(applications);
    EXPECT_EQ(names.appName("org.example.Notes"), "Notes");
    EXPECT_EQ(names.appName("org.example.Mail"), "Mail");
}

TEST(AppNames, UnknownIdsGiveTheirLastNonEmptyPiece) {
    FakeApplications applications;
    AppNames names(applications);
    struct Case { const char* id; const char* name; };
    for (const auto& [id, name] : {Case{"com.example.Tool", "Tool"}, Case{"com.example.Tool..", "Tool"},
                                    Case{"Solo", "Solo"}, Case{".", "."}, Case{"", ""}})
        EXPECT_EQ(names.appName(id), name) << id;
}

TEST(AppNames, NoIdGivesNoNameAndTouchesNothing) {
    FakeApplications applications;
    AppNames names(applications);
    EXPECT_EQ(names.appName(std::nullopt), std::nullopt);
    EXPECT_EQ(applications.lookups, 0);
}

TEST(AppNames, TheFirstNameFoundIsKeptForTheLifeOfTheCache) {
    FakeApplications applications;
    AppNames names(applications);
    EXPECT_EQ(names.appName("org.example.Late"), "Late");
    applications.installed = {{"org.example.Late", "Installed Later"}};
    EXPECT_EQ(names.appName("org.example.Late"), "Late");
    EXPECT_EQ(applications.lookups, 1);
}
