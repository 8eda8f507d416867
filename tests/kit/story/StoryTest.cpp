#include "kit/story/Story.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

std::vector<std::string> ids(const Recap::Facts& facts) {
    std::vector<std::string> out;
    for (const auto& [id, card] : Recap::candidates(facts)) out.push_back(id);
    return out;
}

// The component of each card scene, between the opening and the closing scene.
std::vector<std::string> playedAs(const json& scenes) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i + 1 < scenes.size(); ++i) out.push_back(scenes[i]["root"]["c"][1]["t"]);
    return out;
}

Recap::Facts busyDay() {
    Recap::Facts f;
    f.label = "Sunday";
    f.sessions = 2;
    f.first = "09:00";
    f.last = "17:30";
    f.prompts = 3;
    f.commands = 10;
    f.failed = 2;
    f.top_commands = {{"npm test", 6, 2, {}}};
    f.stream = {{"npm test", "ok", "test"}};
    f.test_runs = 6;
    f.test_fails = 2;
    f.tests_green = true;
    f.commits = 2;
    f.pushes = 1;
    f.files = 4;
    f.top_files = {{"a.ts", 3, 10, 2, {}, {}, {}, {}, {}}};
    f.frames = {"f_1", "f_2"};
    f.screenshots = 5;
    f.apps = {{"Safari", 4}, {"Notes", 1}};
    f.app_bundles = {{"Safari", "com.apple.Safari"}};
    f.gui_actions = 5;
    f.web = 3;
    f.active_min = 150;
    f.cost_usd = 1.25;
    f.cost_estimated = true;
    f.titles = {"One", "Two", "Three", "Four", "Five", "Six", "Seven"};
    return f;
}

TEST(RecapCards, AQuietDayHasNoCandidatesAndOnlyItsFrame) {
    Recap::Facts quiet;
    quiet.label = "Sunday";
    EXPECT_TRUE(ids(quiet).empty());
    const json v1 = Recap::templateStory(quiet, "day", "2025-10-26", std::nullopt, std::nullopt);
    ASSERT_EQ(v1["cards"].size(), 2u);
    EXPECT_EQ(v1["title"], "Your Sunday with agents");
    EXPECT_EQ(v1["cards"][0]["caption"], "0 sessions");
    EXPECT_EQ(v1["cards"][1]["caption"], "That's a wrap.");
    EXPECT_FALSE(v1["cards"][1]["data"].contains("cost"));
    const json scenes = Recap::fallbackScenes(quiet, "Title", std::nullopt);
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0]["duration"], 4200);
    EXPECT_EQ(scenes[1]["root"]["c"][0], (json{{"t", "Confetti"}}));
    EXPECT_EQ(scenes[1]["root"]["c"][5]["p"]["items"].size(), 3u);
}

TEST(RecapCards, AllTwelveCandidatesMakeSevenCardsAndSevenScenes) {
    const Recap::Facts f = busyDay();
    EXPECT_EQ(ids(f), (std::vector<std::string>{"stat:prompts", "stat:commands", "commands", "tests", "git", "files",
                                                "screenshots", "apps", "stat:gui", "stat:web", "stat:active",
                                                "stat:cost"}));
    const json v1 = Recap::templateStory(f, "day", "2025-10-26", std::nullopt, "A subtitle");
    ASSERT_EQ(v1["cards"].size(), 9u);
    std::vector<std::string> kept;
    for (const auto& card : v1["cards"]) kept.push_back(card["id"]);
    EXPECT_EQ(kept, (std::vector<std::string>{"intro", "stat:prompts", "stat:commands", "commands", "tests", "git",
                                              "files", "screenshots", "outro"}));
    EXPECT_EQ(v1["cards"][0]["caption"], "A subtitle");
    EXPECT_EQ(v1["cards"][8]["data"]["titles"], (json{"One", "Two", "Three"}));
    EXPECT_EQ(v1["cards"][8]["data"]["cost_estimated"], true);

    const json v2 = Recap::v2Story(f, "day", "2025-10-26", v1, std::nullopt);
    const json& scenes = v2["scenes"];
    ASSERT_EQ(scenes.size(), 9u);
    EXPECT_EQ(playedAs(scenes), (std::vector<std::string>{"BigNumber", "TopCommands", "TestBoard", "GitStory",
                                                          "DiffStat", "ScreenshotStack", "AppBubbles"}));
    EXPECT_EQ(scenes[1]["accent"], 1);
    EXPECT_EQ(scenes[2]["accent"], 0);
    EXPECT_EQ(scenes[0]["root"]["c"][3]["p"]["text"], "2 sessions \u00b7 09:00\u201317:30");
    EXPECT_FALSE(scenes[1]["root"]["c"][1]["p"].contains("minutes"));
    EXPECT_EQ(scenes[3]["root"]["c"][1]["p"]["data"], json::array());  // tests: rows of the empty test list
    EXPECT_EQ(scenes[7]["root"]["c"][1]["p"]["data"][0]["name"], "Safari");
    EXPECT_EQ(scenes[8]["root"]["c"][5]["p"]["items"][3]["prefix"], "\u2248$");
    EXPECT_EQ(v2["cards"], v1["cards"]);
    EXPECT_EQ(v2["title"], v1["title"]);
}

TEST(RecapCards, CaptionsAndValuesFollowTheCounts) {
    struct Case {
        std::string name;
        std::function<void(Recap::Facts&)> set;
        std::string id;
        json expected;  // caption, then the data keys to compare
    };
    const std::vector<Case> cases = {
        {"one prompt", [](auto& f) { f.prompts = 1; }, "stat:prompts", {{"label", "thing you asked for"}}},
        {"two prompts", [](auto& f) { f.prompts = 2; }, "stat:prompts", {{"label", "things you asked for"}}},
        {"119 minutes", [](auto& f) { f.active_min = 119; }, "stat:active",
         {{"value", 119.0}, {"decimals", 0}, {"label", "minutes of agent work"}}},
        {"150 minutes", [](auto& f) { f.active_min = 150; f.busiest_hour = "10:00"; }, "stat:active",
         {{"caption", "Busiest hour: 10:00"}, {"value", 2.5}, {"decimals", 1}, {"label", "hours of agent work"}}},
        {"red with no failures", [](auto& f) { f.test_runs = 1; }, "tests", {{"caption", "Still red at the end"}}},
        {"red to green", [](auto& f) { f.test_runs = 2; f.test_fails = 1; f.tests_green = true; }, "tests",
         {{"caption", "Red \u2192 green by the end"}, {"line", ""}}},
        {"only pull requests", [](auto& f) { f.prs = 1; }, "git", {{"caption", ""}, {"prs", 1}}},
        {"git counts", [](auto& f) { f.commits = 1; f.pushes = 2; f.pulls = 1; }, "git",
         {{"caption", "1 commit, 2 pushes, 1 pull"}}},
        {"one file", [](auto& f) { f.files = 1; }, "files", {{"caption", "1 file changed"}}},
        {"commands without failure", [](auto& f) { f.commands = 3; }, "stat:commands",
         {{"caption", "Not a single failure."}, {"sub", ""}}},
        {"a cent", [](auto& f) { f.cost_usd = 0.01; }, "stat:cost", {{"prefix", "$"}, {"decimals", 2}}},
    };
    for (const auto& c : cases) {
        Recap::Facts f;
        c.set(f);
        json found;
        for (const auto& [id, card] : Recap::candidates(f))
            if (id == c.id) found = card;
        ASSERT_FALSE(found.is_null()) << c.name;
        for (const auto& [key, value] : c.expected.items()) {
            const json& actual = key == "caption" ? found["caption"] : found["data"][key];
            EXPECT_EQ(actual, value) << c.name << " " << key;
        }
    }
    Recap::Facts few;
    few.active_min = 4;
    few.cost_usd = 0.004;
    EXPECT_TRUE(ids(few).empty());
}

TEST(RecapCards, HashesNodesAndRows) {
    EXPECT_EQ(Recap::stableHash("abc"), 85963);
    EXPECT_EQ(Recap::stableHash(""), 5381);
    const json templ = {{"title", "T"}};
    const json mint = Recap::v2Story({}, "day", "abc", templ, std::nullopt);
    EXPECT_EQ(mint["theme"], (json{{"palette", "mint"}, {"mood", "bold"}, {"seed", 963}}));
    EXPECT_EQ(mint["cards"], json::array());
    const json paper = Recap::v2Story({}, "day", "", json::object(), std::nullopt);
    EXPECT_EQ(paper["theme"]["palette"], "paper-dark");
    EXPECT_EQ(paper["theme"]["seed"], 381);

    EXPECT_EQ(Recap::node("Divider"), (json{{"t", "Divider"}}));
    EXPECT_EQ(Recap::node("Column", json::object(), json::array()), (json{{"t", "Column"}}));

    const Recap::Facts f = busyDay();
    EXPECT_EQ(Recap::bindRows(f, "titles").size(), 5u);
    EXPECT_EQ(Recap::bindRows(f, "apps"),
              (json{{{"name", "Safari"}, {"n", 4}, {"b", "com.apple.Safari"}}, {{"name", "Notes"}, {"n", 1}}}));
    EXPECT_EQ(Recap::bindRows(f, "top_files")[0]["titles"], json::array());
    EXPECT_EQ(Recap::bindRows(f, "nonsense"), json::array());
}

}  // namespace
