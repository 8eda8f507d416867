#include "kit/recap/Facts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

using nlohmann::json;

json fixture() {
    std::ifstream in(std::string(REVEDOZOVEZ_FIXTURES) + "/recap/facts-full.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

TEST(FactsJson, AFullRecordReadsAndWritesBackToTheSameValue) {
    const json full = fixture();
    const auto facts = Recap::Facts::fromJSON(full);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->toJSON(), full);
    EXPECT_EQ(facts->top_files[1].sessions, std::nullopt);
    EXPECT_FALSE(facts->git_log[1].ok);
}

TEST(FactsJson, TheEmptyRecordWritesEveryRequiredKeyAndNoOptional) {
    const json empty = Recap::Facts{}.toJSON();
    EXPECT_EQ(empty.size(), 59u);
    for (const char* optional : {"busiest_hour", "test_line", "cost_usd", "longest"})
        EXPECT_FALSE(empty.contains(optional)) << optional;
    EXPECT_EQ(empty["app_bundles"], json::object());
    EXPECT_EQ(empty["spend_usd"], 0);
    EXPECT_EQ(empty["earlier"], json::array());
    EXPECT_EQ(empty["label"], "");

    Recap::Facts zeroCost;
    zeroCost.cost_usd = 0.0;
    EXPECT_EQ(zeroCost.toJSON()["cost_usd"], 0);

    const Recap::AgentStat agent{"Codex", 1, 2, 3, 4, {}, {}};
    EXPECT_EQ(agent.toJSON(), (json{{"name", "Codex"}, {"sessions", 1}, {"minutes", 2}, {"commands", 3}, {"files", 4}}));
}

TEST(FactsJson, ReadingIsStrictAboutRequiredKeysAndKinds) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"missing earlier", [](json& j) { j.erase("earlier"); }, false},
        {"missing app_bundles", [](json& j) { j.erase("app_bundles"); }, false},
        {"git item without ok", [](json& j) { j["git_log"][0].erase("ok"); }, false},
        {"null for a list", [](json& j) { j["titles"] = nullptr; }, false},
        {"text for an integer", [](json& j) { j["commands"] = "3"; }, false},
        {"fraction for an integer", [](json& j) { j["commands"] = 3.5; }, false},
        {"2^63 for an integer", [](json& j) { j["commands"] = json(9223372036854775808ull); }, false},
        {"one bad top_files row", [](json& j) { j["top_files"][1]["edits"] = true; }, false},
        {"not an object", [](json& j) { j = json::array(); }, false},
        {"busiest_hour null", [](json& j) { j["busiest_hour"] = nullptr; }, true},
        {"an unknown key", [](json& j) { j["mood"] = "calm"; }, true},
        {"an integer for a real", [](json& j) { j["spend_usd"] = 3; }, true},
    };
    for (const auto& c : cases) {
        json value = fixture();
        c.change(value);
        EXPECT_EQ(Recap::Facts::fromJSON(value).has_value(), c.reads) << c.name;
    }
    json nullHour = fixture();
    nullHour["busiest_hour"] = nullptr;
    EXPECT_EQ(Recap::Facts::fromJSON(nullHour)->busiest_hour, std::nullopt);
}

}  // namespace
