// SysfsPower on small /sys trees: which supply the computer runs on, heat, the backlight.
#include "FakeLog.hpp"
#include "TempDir.hpp"
#include "platform/files/SysfsPower.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace {

using Files = std::map<std::string, std::string>;

// A /sys tree holding `files` (paths below "class/").
struct Tree {
    explicit Tree(const Files& files) {
        for (const auto& [path, text] : files) dir.write("class/" + path, text + "\n");
    }
    TempDir dir;
    FakeLog log;
    SysfsPower power{dir.path(), log};
};

TEST(SysfsPower, TheBatteryLevelCountsOnlyWithoutExternalPower) {
    struct Case {
        const char* name;
        Files files;
        std::optional<int> level;
    };
    const Files battery57 = {{"power_supply/BAT0/type", "Battery"},
                             {"power_supply/BAT0/status", "Discharging"},
                             {"power_supply/BAT0/capacity", "57"}};
    auto with = [&](Files more) {
        more.insert(battery57.begin(), battery57.end());
        return more;
    };
    const std::vector<Case> cases{
        {"mains online", with({{"power_supply/AC/type", "Mains"}, {"power_supply/AC/online", "1"}}), std::nullopt},
        {"discharging 57", with({{"power_supply/AC/type", "Mains"}, {"power_supply/AC/online", "0"}}), 57},
        {"a charger on USB", with({{"power_supply/ucsi-source-psy-1/type", "USB"},
                                   {"power_supply/ucsi-source-psy-1/online", "1"}}),
         std::nullopt},
        {"a mouse battery first", with({{"power_supply/AAA-mouse/type", "Battery"},
                                        {"power_supply/AAA-mouse/scope", "Device"},
                                        {"power_supply/AAA-mouse/capacity", "5"}}),
         57},
        {"only a mouse battery", {{"power_supply/hid-mouse/type", "Battery"},
                                  {"power_supply/hid-mouse/scope", "Device"},
                                  {"power_supply/hid-mouse/capacity", "5"}},
         std::nullopt},
        {"the energy ratio", {{"power_supply/BAT1/type", "Battery"},
                              {"power_supply/BAT1/energy_now", "30000000"},
                              {"power_supply/BAT1/energy_full", "40000000"}},
         75},
        {"no supply at all", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Tree(c.files).power.battery(), c.level);
    }
}

// A value in place of which there is a FIFO, a device or more than a page is passed over with a
// log line, never waited on or read whole.
TEST(SysfsPower, AValueThatIsNoPageOfAFileIsNotRead) {
    Tree tree({{"power_supply/BAT0/type", "Battery"},
               {"power_supply/BAT0/capacity", std::string(SysfsPower::maxValueBytes, '1')},
               {"power_supply/BAT1/type", "Battery"},
               {"power_supply/BAT1/energy_now", "30000000"},
               {"power_supply/BAT1/energy_full", "40000000"}});
    const std::string capacity = tree.dir.file("class/power_supply/BAT1/capacity");
    ASSERT_EQ(::mkfifo(capacity.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", tree.dir.file("class/power_supply/BAT1/scope"));
    EXPECT_EQ(tree.power.battery(), 75);
    EXPECT_TRUE(tree.log.contains("BAT0/capacity is larger than 4096 bytes"));
    EXPECT_TRUE(tree.log.contains(capacity + " is not a regular file"));
    EXPECT_TRUE(tree.log.contains("BAT1/scope is not a regular file"));
}

// A zone whose temperature cannot be read (a device that is off answers ENODATA for as long as
// it is) is read at every check: it is said once, and again only after a read of it worked.
TEST(SysfsPower, AValueThatStaysUnreadableIsSaidOnce) {
    Tree tree({{"thermal/thermal_zone0/temp", std::string(SysfsPower::maxValueBytes + 1, '1')},
               {"thermal/thermal_zone0/trip_point_0_type", "critical"},
               {"thermal/thermal_zone0/trip_point_0_temp", "95000"}});
    const std::string temp = tree.dir.file("class/thermal/thermal_zone0/temp");
    for (int check = 0; check < 10; ++check) EXPECT_FALSE(tree.power.tooHot());
    EXPECT_EQ(tree.log.count(temp), 1u);

    tree.dir.write("class/thermal/thermal_zone0/temp", "96000\n");
    EXPECT_TRUE(tree.power.tooHot());
    EXPECT_EQ(tree.log.count(temp), 1u);

    // Unreadable again, in another way: said once more.
    std::filesystem::remove(temp);
    ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
    for (int check = 0; check < 10; ++check) EXPECT_FALSE(tree.power.tooHot());
    EXPECT_EQ(tree.log.count(temp), 2u);
    EXPECT_EQ(tree.log.lines().size(), 2u) << "only the temperature failed";
}

TEST(SysfsPower, HeatIsATemperatureAtAPassiveHotOrCriticalTrip) {
    struct Case {
        const char* name;
        Files files;
        bool hot;
    };
    auto zone = [](const char* temperature, const char* type, const char* trip) {
        return Files{{"thermal/thermal_zone0/temp", temperature},
                     {"thermal/thermal_zone0/trip_point_0_type", "active"},
                     {"thermal/thermal_zone0/trip_point_0_temp", "40000"},
                     {"thermal/thermal_zone0/trip_point_1_type", type},
                     {"thermal/thermal_zone0/trip_point_1_temp", trip}};
    };
    const std::vector<Case> cases{
        {"96 °C over a 95 °C passive trip", zone("96000", "passive", "95000"), true},
        {"at a critical trip", zone("105000", "critical", "105000"), true},
        {"below the trip", zone("94000", "hot", "95000"), false},
        {"a trip of 0 is disabled", zone("60000", "critical", "0"), false},
        {"a fan trip is no heat", zone("60000", "active", "50000"), false},
        {"no zone", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Tree(c.files).power.tooHot(), c.hot);
    }
}

TEST(SysfsPower, TheBacklightIsTheFirmwaresThenThePlatformsThenARawOne) {
    struct Case {
        const char* name;
        Files files;
        std::optional<std::string> chosen;
        std::optional<std::uint32_t> brightness;
        std::optional<std::uint32_t> max;
    };
    auto light = [](const char* name, const char* type, std::optional<const char*> brightness = "200",
                    std::optional<const char*> max = "400") {
        Files files{{"backlight/" + std::string(name) + "/type", type}};
        if (brightness) files["backlight/" + std::string(name) + "/brightness"] = *brightness;
        if (max) files["backlight/" + std::string(name) + "/max_brightness"] = *max;
        return files;
    };
    auto both = [](Files a, const Files& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases{
        {"firmware before raw", both(light("intel_backlight", "raw"), light("acpi_video0", "firmware")), "acpi_video0", 200, 400},
        {"platform before raw", both(light("amdgpu_bl0", "raw"), light("thinkpad_screen", "platform")), "thinkpad_screen", 200, 400},
        {"raw alone, unreadable", light("intel_backlight", "raw", std::nullopt, std::nullopt), "intel_backlight",
         std::nullopt, std::nullopt},
        {"levels beyond 32 bits", light("intel_backlight", "raw", "4294967296", "-1"), "intel_backlight", std::nullopt,
         std::nullopt},
        {"an unknown type is never chosen", light("odd", "led"), std::nullopt, std::nullopt, std::nullopt},
        {"none", {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = Tree(c.files).power.backlight();
        ASSERT_EQ(found.has_value(), c.chosen.has_value());
        if (!found) continue;
        EXPECT_EQ(found->name, *c.chosen);
        EXPECT_EQ(found->brightness, c.brightness);
        EXPECT_EQ(found->max, c.max);
    }
}

// Every entry, whatever its type, so that a level kept for one can be checked against it.
TEST(SysfsPower, TheBacklightsAreListedInNameOrder) {
    Tree tree({{"backlight/intel_backlight/type", "raw"},
               {"backlight/intel_backlight/brightness", "50"},
               {"backlight/intel_backlight/max_brightness", "96000"},
               {"backlight/acpi_video0/type", "firmware"},
               {"backlight/acpi_video0/max_brightness", "15"}});
    const auto lights = tree.power.backlights();
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].name, "acpi_video0");
    EXPECT_EQ(lights[0].type, "firmware");
    EXPECT_EQ(lights[0].brightness, std::nullopt);
    EXPECT_EQ(lights[0].max, 15u);
    EXPECT_EQ(lights[1].name, "intel_backlight");
    EXPECT_EQ(lights[1].brightness, 50u);
    EXPECT_EQ(lights[1].max, 96000u);
}

}  // namespace
