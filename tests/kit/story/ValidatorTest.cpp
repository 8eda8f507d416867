#include "kit/redact/Redactor.hpp"
#include "kit/story/Validator.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// A node as the validator writes it: no empty "p" or "c".
json node(const std::string& type, json props = json::object(), json children = nullptr) {
    json n = {{"t", type}};
    if (!props.empty()) n["p"] = std::move(props);
    if (!children.is_null()) n["c"] = std::move(children);
    return n;
}
// A scene of a Column with a Caption, `part` and a Kicker.
json scene(json part, json extra = json::object()) {
    json s = {{"root", node("Column", json::object(),
                            json::array({node("Caption", {{"text", "Today"}}), std::move(part),
                                         node("Kicker", {{"text", "Hey"}})}))}};
    s.update(extra);
    return s;
}

class Validator : public ::testing::Test {
protected:
    Validator() {
        facts.label = "Sunday";
        facts.commits = 3;
        facts.commands = 42;
        facts.test_runs = 2;
        facts.tests_green = true;
        facts.first = "09:15";
        facts.titles = {"Fix login", "Add tests"};
        facts.commit_msgs = {"Fix login"};
        facts.git_log = {{"commit", "Fix login", "web", "10:12", std::nullopt, true}};
        facts.prs_list = {{"pr", "Add login", "web", "11:00", "#12", true}};
        facts.fixed_list = {{"make", 2}};
        facts.top_files = {{"a.ts", 3, 10, 2, {}, {}, {}, {}, {}}};
    }
    std::optional<Recap::Composed> compose(json scenes, json extra = json::object()) {
        json tree = {{"title", "A good day"}, {"scenes", std::move(scenes)}};
        tree.update(extra);
        return Recap::composeV2(facts, tree, redactor, log);
    }
    // The first scene's data part (the Column's second child) from three scenes headed by `part`.
    json checked(json part) {
        const auto result = compose(json::array({scene(part), scene(node("DiffStat", {{"data", "top_files"}})),
                                                 scene(node("Streak", {{"days", "$facts.commits"}}))}));
        if (!result) return nullptr;
        const json& first = result->scenes[0]["root"];
        return first["c"].size() == 3 ? first["c"][1] : json(nullptr);
    }

    Recap::Facts facts;
    FakeDefaults defaults;
    FakeLog log;
    Redactor redactor{"/home/u", "Ann Lee", defaults, log};
};

TEST(RecapNumbers, NormalisesNumberTexts) {
    EXPECT_EQ(Recap::numbers("1,234.50 and 3.0 and 100 at 12:10"),
              (std::set<std::string>{"1234.5", "3", "100", "12", "10"}));
    EXPECT_EQ(Recap::numbers("2.10, 1,000 and 0.50"), (std::set<std::string>{"2.1", "1000", "0.5"}));
    const std::vector<std::pair<double, std::string>> texts = {
        {42.0, "42"}, {-3.0, "-3"}, {0.5, "0.5"}, {2.5, "2.5"}, {1e300, "1e+300"}, {-1e300, "-1e+300"}};
    for (const auto& [value, text] : texts) EXPECT_EQ(Recap::numText(value), text);
}

TEST_F(Validator, PropsAreMendedOrTheNodeDropped) {
    struct Case {
        std::string name;
        json part;
        json expected;  // null: dropped
        std::string reason;
    };
    const std::string seventy(70, 'h');
    const std::vector<Case> cases = {
        {"long headline", node("Headline", {{"text", seventy}}), node("Headline", {{"text", std::string(60, 'h') + "\u2026"}}), ""},
        {"a number not in the facts", node("Headline", {{"text", "7 commits"}}), nullptr,
         "Headline: text cites a number not in the facts"},
        {"a facts field", node("BigNumber", {{"value", "$facts.commits"}}), node("BigNumber", {{"value", 3}}), ""},
        {"an unknown field", node("BigNumber", {{"value", "$facts.nope"}}), nullptr,
         "BigNumber: value=$facts.nope is not a facts token"},
        {"a literal not in the facts", node("BigNumber", {{"value", 13}}), nullptr,
         "BigNumber: value=13 is not a facts token"},
        {"a negative literal", node("BigNumber", {{"value", -3}}), nullptr, "BigNumber: value=-3 is not a facts token"},
        {"a literal in the facts", node("BigNumber", {{"value", 42}, {"decimals", -1e300}}),
         node("BigNumber", {{"value", 42}, {"decimals", 0}}), ""},
        {"spacer clamped", node("Spacer", {{"flex", 9}}), node("Spacer", {{"flex", 6}}), ""},
        {"spacer real", node("Spacer", {{"flex", 2.5}}), node("Spacer", {{"flex", 2.5}}), ""},
        {"unknown option", node("Panel", {{"style", "fancy"}}, json::array({node("Kicker", {{"text", "Hi"}})})),
         node("Panel", {}, json::array({node("Kicker", {{"text", "Hi"}})})), ""},
        {"personal source", node("ListRank", {{"data", "titles"}}),
         node("ListRank", {{"data", {"Fix login", "Add tests"}}, {"private", true}}), ""},
        {"source not allowed", node("ListRank", {{"data", "prs"}}), nullptr, "ListRank: bind prs not allowed"},
        {"rebound", node("Timeline", {{"data", "titles"}}), node("Timeline", {{"data", {"Fix login"}}}),
         "Timeline: rebound titles \u2192 commit_msgs"},
        {"bind key", node("ListRank", {{"bind", "titles"}}),
         node("ListRank", {{"data", {"Fix login", "Add tests"}}, {"private", true}}), ""},
        {"alias", node("FixedList", {{"data", "fixed_list"}}),
         node("FixedList", {{"data", {{{"name", "make"}, {"n", 2}}}}}), ""},
        {"empty today", node("ErrorList", {{"data", "errors"}}), nullptr, "ErrorList: source errors is empty today"},
        {"no source", node("ErrorList", {{"data", 3}}), nullptr, "ErrorList: no bind source"},
        {"unknown component", node("Marquee", {{"text", "x"}}), nullptr, "Marquee: unknown component"},
        {"missing required", node("Kicker", {{"text", "   "}}), nullptr, "Kicker: missing [\"text\"]"},
        {"items", node("StatRow", {{"items", {{{"value", 3}, {"label", "Commits"}, {"prefix", "long"}},
                                              {{"value", 99}},
                                              {{"value", "$facts.commands"}, {"decimals", 1.7}},
                                              {{"value", 3}, {"label", "9 lives"}},
                                              {{"value", 42}}, {{"value", 42}}}}}),
         node("StatRow", {{"items", {{{"value", 3}, {"label", "Commits"}}, {{"value", 42}, {"decimals", 1}}}}}), ""},
        {"no valid items", node("StatRow", {{"items", "many"}}), nullptr, "StatRow: no valid items"},
        {"test board filled in", node("TestBoard", {{"runs", "$facts.test_runs"}}),
         node("TestBoard", {{"runs", 2}, {"green", true}}), ""},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(checked(c.part), c.expected) << c.name;
        if (!c.reason.empty()) {
            EXPECT_TRUE(log.contains(c.reason)) << c.name;
        }
    }
}

TEST_F(Validator, ScenesNeedContentAndNeverRepeatATopicOrStat) {
    const json gitStory = scene(node("GitStory", {{"data", "git_log"}}));
    const json prList = scene(node("PRList", {{"data", "prs"}}));
    const json files = scene(node("DiffStat", {{"data", "top_files"}}));
    const json words = {{"root", node("Column", {}, json::array({node("Kicker", {{"text", "Hi"}}), node("Headline", {{"text", "Day"}})}))}};
    const json lone = {{"root", node("Headline", {{"text", "Alone"}})}};

    EXPECT_FALSE(compose(json::array({gitStory, files})));
    EXPECT_FALSE(compose(json::object()));

    auto result = compose(json::array({gitStory, prList, words, lone, files}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->scenes.size(), 3u);  // the PR list repeats "git"; a lone headline has no content
    EXPECT_EQ(result->scenes[1]["root"]["c"][0]["t"], "Kicker");

    result = compose(json::array({gitStory, files, prList}));  // the last entry stays, without its repeat
    ASSERT_TRUE(result);
    ASSERT_EQ(result->scenes.size(), 3u);
    EXPECT_EQ(result->scenes[2]["root"]["c"].size(), 2u);
    EXPECT_EQ(result->scenes[2]["root"]["c"][1]["t"], "Kicker");

    const json commits = scene(node("BigNumber", {{"value", "$facts.commits"}, {"label", "Commits"}}));
    const json commit = scene(node("BigNumber", {{"value", "$facts.commits"}, {"label", "commit!"}}));
    result = compose(json::array({commits, files, commit, words}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->scenes.size(), 3u);

    const json two = scene(node("Row", {}, json::array({node("DiffStat", {{"data", "top_files"}}),
                                                        node("GitStory", {{"data", "git_log"}})})));
    result = compose(json::array({two, gitStory, words}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->scenes[0]["root"]["c"][1]["c"].size(), 1u);  // one data component per scene
    EXPECT_EQ(result->scenes[1]["root"]["c"][1]["t"], "GitStory");  // git was not committed by the first
}

TEST_F(Validator, ScenesDurationsThemeAndTitle) {
    const json files = scene(node("DiffStat", {{"data", "top_files"}}));
    const json git = scene(node("GitStory", {{"data", "git_log"}}), {{"duration", 1200}, {"accent", 2}});
    const json fixed = scene(node("FixedList", {{"data", "fixed"}}), {{"duration", 1e300}, {"accent", 1.5}});
    const json row = {{"root", node("Row", {}, json::array({node("Caption", {{"text", "x"}}), node("Streak", {{"days", 3}})}))},
                      {"duration", 20000}};
    auto result = compose(json::array({files, git, fixed, row}),
                          {{"palette", "neon"}, {"mood", "Soft"}, {"seed", 18446744073709551616.0}, {"title", std::string(60, 't')}});
    ASSERT_TRUE(result);
    const json& s = result->scenes;
    EXPECT_EQ(s[0]["duration"], 5000);
    EXPECT_EQ(s[1]["duration"], 3000);
    EXPECT_EQ(s[1]["accent"], 0);
    EXPECT_EQ(s[2]["duration"], 8000);
    EXPECT_EQ(s[2]["accent"], 1);
    EXPECT_EQ(s[3]["duration"], 8000);
    EXPECT_EQ(s[0]["root"]["p"]["main"], "center");
    EXPECT_FALSE(s[3]["root"].contains("p"));  // a Row is left as it is
    EXPECT_EQ(result->theme, (json{{"palette", "neon"}, {"mood", "bold"}, {"seed", 0}}));
    EXPECT_EQ(result->title, std::string(48, 't') + "\u2026");

    result = compose(json::array({files, git, fixed}), {{"title", "5 wins"}, {"palette", "Neon"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Your Sunday with agents");
    EXPECT_EQ(result->theme["palette"], "ember");
}

TEST_F(Validator, HostileTreesStayBounded) {
    const json files = scene(node("DiffStat", {{"data", "top_files"}}));
    const json git = scene(node("GitStory", {{"data", "git_log"}}));
    const json fixed = scene(node("FixedList", {{"data", "fixed"}}));

    // A name of 10,000 characters with line breaks: one escaped reason, cut.
    std::string name(10'000, 'X');
    name[5] = '\n';
    log.clear();
    ASSERT_TRUE(compose(json::array({scene(node(name)), files, git, fixed})));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_LT(log.lines()[0].size(), 200u);
    EXPECT_NE(log.lines()[0].find("XXXXX\\u000aXX"), std::string::npos);

    // A secret in a text prop never passes.
    const std::string secret = "sk-ant-api03-" + std::string(40, 'a') + "Zq9";
    std::optional<Recap::Composed> result = compose(json::array({scene(node("Body", {{"text", "key " + secret}})), files, git, fixed}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->scenes.dump().find(secret), std::string::npos);

    // 300 nodes: the walk stops at 250.
    json many = json::array();
    for (int i = 0; i < 30; ++i) many.push_back(node("Divider"));
    json wide = json::array();
    for (int i = 0; i < 10; ++i) wide.push_back({{"root", node("Column", {}, many)}});
    result = compose(wide);  // eight scenes of 31 nodes; the ninth gets 2 and has no content left
    ASSERT_TRUE(result);
    EXPECT_EQ(result->scenes.size(), 8u);

    // A container at depth 6 holding a child: the scene goes.
    json deep = node("Caption", {{"text", "deep"}});
    for (int depth = 0; depth < 6; ++depth) deep = node("Column", {}, json::array({deep}));
    result = compose(json::array({{{"root", deep}}, files, git, fixed}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->scenes.size(), 3u);
}

}  // namespace
