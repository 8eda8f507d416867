#include "core/health/HealthCount.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

Health::Count kinds(int from, int to) {
    Health::Count count;
    for (int i = from; i < to; ++i) count.unknown["k" + std::to_string(i)] = 1;
    return count;
}

TEST(HealthCountTest, AddSumsNumbersAndKinds) {
    Health::Count a{1, 2, 3, {{"x", 1}}};
    a.add({10, 20, 30, {{"x", 2}, {"y", 5}}});
    EXPECT_EQ(a, (Health::Count{11, 22, 33, {{"x", 3}, {"y", 5}}}));
}

TEST(HealthCountTest, SumsStopAtTheLimitsOfSixtyFourBits) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    Health::Count a{most - 1, least + 1, 7, {{"x", most}}};
    a.add({5, -5, 1, {{"x", 1}}});
    EXPECT_EQ(a, (Health::Count{most, least, 8, {{"x", most}}}));
}

TEST(HealthCountTest, KeepsFiftyKindsAndPutsTheRestUnderStar) {
    Health::Count count;
    count.add(kinds(0, 60));
    EXPECT_EQ(count.unknown.size(), 51u);
    EXPECT_EQ(count.unknown.at("*"), 10);

    // A kind already held still counts under its own name once the cap is reached.
    const std::string held = "k0";  // the first kind added is always kept
    count.add({0, 0, 0, {{held, 4}, {"new", 2}}});
    EXPECT_EQ(count.unknown.at(held), 5);
    EXPECT_EQ(count.unknown.at("*"), 12);
    EXPECT_FALSE(count.unknown.contains("new"));
}

TEST(HealthCountTest, EncodesAndDecodesCounts) {
    const Health::Counts counts{{"claude-code 2.0.14", {5, 4, 1, {{"event_msg/x", 2}}}}, {"codex unknown", {}}};
    EXPECT_EQ(Health::decode(Health::encode(counts)), counts);
    EXPECT_EQ(Health::encode({}), "{}");
}

TEST(HealthCountTest, RefusesIncompleteOrMistypedCounts) {
    const char* bad[] = {
        "",
        "[]",
        R"({"k":{"records":1,"events":1,"errors":0}})",
        R"({"k":{"records":"1","events":1,"errors":0,"unknown":{}}})",
        R"({"k":{"records":1,"events":1,"errors":0,"unknown":{"a":"b"}}})",
        R"({"k":{"records":1,"events":1,"errors":0,"unknown":{}},"j":3})",
    };
    for (const char* text : bad) EXPECT_FALSE(Health::decode(text)) << text;
}

}  // namespace
