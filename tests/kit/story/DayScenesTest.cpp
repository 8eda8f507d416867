#include "kit/story/DayScenes.hpp"
#include "kit/time/LocalCalendar.hpp"

#include "FakeClock.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

const std::string opening = "TUESDAY · OCT 28";

struct Scenes {
    json make(const std::string& dayKey = "2025-10-28") const {
        return Insights::scenes(facts, day, dayKey, "Your agents worked.", words, calendar);
    }
    // The text of each scene's first node: the kicker of the opening, the caption of the rest.
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const json& scene : make()) out.push_back(scene["root"]["c"][0]["p"]["text"]);
        return out;
    }
    // The props of the first node named `name` in the scene whose caption is `caption`.
    json props(const std::string& caption, const std::string& name) const {
        for (const json& scene : make())
            if (scene["root"]["c"][0]["p"]["text"] == caption)
                for (const json& child : scene["root"]["c"])
                    if (child["t"] == name) return child.value("p", json::object());
        return nullptr;
    }

    FakeClock clock{1'761'649'200'000};  // 2025-10-28T11:00:00Z
    LocalCalendar calendar{clock, "Europe/Berlin", "en_US"};
    Recap::Facts facts{.label = "Tuesday"};
    Insights::Day day;
    Insights::Words words;
};

const Insights::Ship shipped{.k = "push", .title = "Pushed", .project = "app", .at = "10:00"};
const Insights::Hard hard{.what = "make", .tries = 3, .fixed = true, .from = "09:00", .to = "10:00", .error = "boom"};
const Insights::Moment moment{.frame = "f.jpg", .app = "Safari", .title = "Docs", .at = "11:00", .steps = 4};

TEST(DayScenes, TheMainLineAndTheExtrasThatFillIt) {
    struct Case {
        std::string name;
        std::function<void(Scenes&)> set;
        std::vector<std::string> captions;
    };
    const std::vector<Case> cases = {
        {"a quiet day", [](Scenes&) {}, {opening, "You vs your agents", "Nothing left hanging"}},
        {"before and after take slot 3",
         [](Scenes& s) {
             s.words.before = "By hand";
             s.words.after = "One click";
         },
         {opening, "Before → now", "You vs your agents", "Nothing left hanging"}},
        {"before and after leave the user no room behind what shipped and the code",
         [](Scenes& s) {
             s.words.before = "By hand";
             s.words.after = "One click";
             s.facts.added = 10;
             s.day.shipped = {shipped};
             s.day.hard = hard;
         },
         {opening, "Code that went in", "Before → now", "What shipped", "Nothing left hanging"}},
        {"can_now with lines added: the code becomes an extra",
         [](Scenes& s) {
             s.words.can_now = {"Export a report"};
             s.facts.removed = 3;
         },
         {opening, "Your app can now", "You vs your agents", "Code that went in", "Nothing left hanging"}},
        {"a full main line takes no extras",
         [](Scenes& s) {
             s.words.can_now = {"Export a report"};
             s.words.before = "By hand";
             s.words.after = "One click";
             s.facts.spend_usd = 1;
             s.day.shipped = {shipped};
             s.day.moment = moment;
         },
         {opening, "Your app can now", "Before → now", "What it cost", "Nothing left hanging"}},
        {"three scenes and four extras: the first two go before the closing scene",
         [](Scenes& s) {
             s.words.before = "By hand";
             s.words.after = "One click";
             s.day.shipped = {shipped};
             s.day.hard = hard;
             s.day.moment = moment;
         },
         {opening, "Before → now", "What shipped", "The hard part", "Nothing left hanging"}},
        {"the last extra is the moment",
         [](Scenes& s) { s.day.moment = moment; },
         {opening, "You vs your agents", "A moment from Safari", "Nothing left hanging"}},
        {"no spend: where the time went",
         [](Scenes& s) { s.day.kinds = {{.name = "building", .min = 30}}; },
         {opening, "You vs your agents", "Where the time went", "Nothing left hanging"}},
    };
    for (const auto& c : cases) {
        Scenes s;
        c.set(s);
        EXPECT_EQ(s.captions(), c.captions) << c.name;
    }
}

TEST(DayScenes, TheOpeningTellsTheDayItsProjectsAndWhatWasBuilt) {
    Scenes s;
    EXPECT_EQ(s.make()[0], (json{{"duration", 6400},
                                 {"accent", 0},
                                 {"root", {{"t", "Column"},
                                           {"p", {{"main", "center"}, {"gap", 0}}},
                                           {"c", {{{"t", "Kicker"}, {"p", {{"text", opening}}}},
                                                  {{"t", "Gap"}, {"p", {{"h", 18}}}},
                                                  {{"t", "Lead"}, {"p", {{"text", "Your agents worked."}}}},
                                                  {{"t", "Gap"}, {"p", {{"h", 22}}}}}}}}}));
    EXPECT_EQ(s.make("2025-13-45")[0]["root"]["c"][0]["p"]["text"], opening);  // unreadable: the clock's day
    EXPECT_EQ(s.make("2025-10-03")[0]["root"]["c"][0]["p"]["text"], "TUESDAY · OCT 3");

    for (const char* name : {"a", "b", "c", "d", "e"}) s.day.projects.push_back({.name = name, .min = 1});
    s.facts.titles = {"t1", "t2", "t3", "t4"};
    s.facts.commit_msgs = {std::string(71, 'm')};
    auto children = s.make()[0]["root"]["c"];
    EXPECT_EQ(children[4]["p"]["data"], json({{{"name", "a"}}, {{"name", "b"}}, {{"name", "c"}}, {{"name", "d"}}}));
    EXPECT_EQ(children[6]["p"]["data"], json({{{"k", "built"}, {"text", std::string(70, 'm') + "…"}}}));
    s.facts.commit_msgs.clear();
    EXPECT_EQ(s.make()[0]["root"]["c"][6]["p"]["data"].size(), 3u);  // titles, the first 3
    s.words.modules = {"Sync"};
    EXPECT_EQ(s.make()[0]["root"]["c"][6]["p"]["data"], json({{{"k", "built"}, {"text", "Sync"}}}));
    EXPECT_EQ(s.captions()[1], "You vs your agents");
    s.words.can_now = {"Export"};
    EXPECT_EQ(s.captions()[1], "a can now");
}

TEST(DayScenes, WhatItCostOrTheTokensUsed) {
    struct Case {
        double usd;
        std::int64_t tokens;
        std::string caption;
        json items;
    };
    const std::vector<Case> cases = {
        {0.009, 2'400'000, "Tokens your agents used", {{{"value", 2.4}, {"decimals", 1}, {"label", "million tokens"}}}},
        {0.01, 0, "What it cost",
         {{{"value", 0.01}, {"decimals", 2}, {"prefix", "$"}, {"label", "in tokens, at API prices"}},
          {{"value", 0.0}, {"decimals", 1}, {"label", "million tokens"}}}},
        {99.99, 0, "What it cost",
         {{{"value", 99.99}, {"decimals", 2}, {"prefix", "$"}, {"label", "in tokens, at API prices"}},
          {{"value", 0.0}, {"decimals", 1}, {"label", "million tokens"}}}},
        {100, 0, "What it cost",
         {{{"value", 100.0}, {"decimals", 0}, {"prefix", "$"}, {"label", "in tokens, at API prices"}},
          {{"value", 0.0}, {"decimals", 1}, {"label", "million tokens"}}}},
    };
    for (const auto& c : cases) {
        Scenes s;
        s.facts.spend_usd = c.usd;
        s.facts.spend_tokens = c.tokens;
        EXPECT_EQ(s.props(c.caption, "StatRow"), json({{"items", c.items}})) << c.usd;
    }

    Scenes s;
    s.facts.spend_usd = 3.49;
    s.facts.spend = {{.project = "low", .usd = 0.49, .tokens = 1}, {.project = "half", .usd = 0.5, .tokens = 2},
                     {.project = "more", .usd = 2.5, .tokens = 3}};
    EXPECT_EQ(s.props("What it cost", "BarList"),
              json({{"prefix", "$"}, {"data", {{{"name", "half"}, {"n", 1.0}}, {{"name", "more"}, {"n", 3.0}}}}}));
    s.facts.spend_usd = 0;
    s.facts.spend_tokens = 6;
    EXPECT_EQ(s.props("Tokens your agents used", "BarList")["data"].size(), 3u);
}

TEST(DayScenes, TheClosingSceneListsWhatIsOnlyOnThisComputer) {
    Scenes s;
    s.facts.repos = {{.project = "app", .ahead = 3, .dirty_files = 4, .dirty_lines = 0, .remote = true}};
    s.day.loops = {{.k = "unpushed", .text = "Push app"}, {.k = "tests", .text = "2 tests failing", .sub = "app"}};
    EXPECT_EQ(s.captions().back(), "Only on this computer");
    EXPECT_EQ(s.props("Only on this computer", "LoopList")["data"],
              json({{{"k", "unpushed"}, {"text", "3 commits not pushed"}, {"sub", "app"}},
                    {{"k", "dirty"}, {"text", "4 files not committed"}, {"sub", "app · 4 files"}},
                    {{"k", "tests"}, {"text", "2 tests failing"}, {"sub", "app"}}}));

    s.facts.repos = {{.project = "tool", .ahead = 1, .dirty_files = 1, .dirty_lines = 1234, .remote = false}};
    EXPECT_EQ(s.props("Only on this computer", "LoopList")["data"],
              json({{{"k", "nobackup"}, {"text", "tool has no remote"}, {"sub", "1 commit only on this computer"}},
                    {{"k", "dirty"}, {"text", "1,234 lines not committed"}, {"sub", "tool · 1 file"}},
                    {{"k", "tests"}, {"text", "2 tests failing"}, {"sub", "app"}}}));

    FakeClock clock;
    LocalCalendar german(clock, "Europe/Berlin", "de_DE");
    const json closing = Insights::scenes(s.facts, s.day, "2025-10-28", "", s.words, german).back();
    EXPECT_EQ(closing["root"]["c"][1]["p"]["data"][1]["text"], "1.234 lines not committed");

    s.facts.repos.clear();
    for (int i = 0; i < 5; ++i) s.day.loops.push_back({.k = "question", .text = "Q"});
    EXPECT_EQ(s.captions().back(), "Left for tomorrow");
    const json rows = s.props("Left for tomorrow", "LoopList")["data"];
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (json{{"k", "unpushed"}, {"text", "Push app"}, {"sub", nullptr}}));
}

TEST(DayScenes, TheUserAgainstTheAgents) {
    struct Case {
        std::int64_t agentMin, you, peak, side, helpers;
        json items;
        std::optional<std::string> body;
    };
    const std::vector<Case> cases = {
        {599, 1, 1, 0, 0,
         {{{"value", 599.0 / 60}, {"decimals", 1}, {"label", "agent hours"}}, {{"value", 1}, {"label", "your message"}}},
         std::nullopt},
        {600, 2, 2, 1, 3,
         {{{"value", 10.0}, {"decimals", 0}, {"label", "agent hours"}},
          {{"value", 2}, {"label", "your messages"}},
          {{"value", 2}, {"label", "at once, peak"}}},
         "They also opened 1 side session and 3 helper agents."},
        {0, 0, 0, 2, 0,
         {{{"value", 0.0}, {"decimals", 1}, {"label", "agent hours"}}, {{"value", 0}, {"label", "your messages"}}},
         "They also opened 2 side sessions."},
    };
    for (const auto& c : cases) {
        const json scene = Insights::youScene({.you_msgs = c.you, .agent_min = c.agentMin, .peak_parallel = c.peak,
                                               .side_sessions = c.side, .helpers = c.helpers});
        EXPECT_EQ(scene["duration"], 5200);
        const json& children = scene["root"]["c"];
        EXPECT_EQ(children[1]["p"]["items"], c.items) << c.agentMin;
        if (c.body)
            EXPECT_EQ(children[2]["p"], (json{{"text", *c.body}, {"dim", true}}));
        else
            EXPECT_EQ(children.size(), 2u);
    }
}

}  // namespace
