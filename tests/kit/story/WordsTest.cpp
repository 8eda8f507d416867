#include "kit/recap/DayLoader.hpp"
#include "kit/story/Words.hpp"

#include "RecapFixtures.hpp"
#include "RecapWorld.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace Insights {
void PrintTo(const Words& words, std::ostream* out) { *out << words.toJSON().dump(); }
}  // namespace Insights

namespace {

using nlohmann::json;

const std::string planted = "ghp_" + std::string("A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8");

// The words as read back against a day whose facts hold the numbers 0 and 42 only.
Insights::Words readBack(RecapWorld& world, const json& row) {
    EXPECT_TRUE(world.store.setSummary("recap3:2025-10-28", "sig", row.is_string() ? row.get<std::string>() : row.dump()));
    Recap::Facts facts;
    facts.label = "Tuesday";
    facts.titles = {"Fix 42 flaky builds"};
    return Insights::words(world.store, "2025-10-28", facts, Insights::Day{}, world.redactor);
}

std::string words(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string("word");
    return out;
}

TEST(InsightsWords, ReadingKeepsWhatPassesFieldByField) {
    const std::string title48(48, 't');
    struct Case {
        std::string name;
        json row;
        Insights::Words expected;
    };
    const std::vector<Case> cases = {
        {"48 characters stay whole", {{"title", title48}}, {.title = title48}},
        {"49 are cut", {{"title", title48 + "x"}}, {.title = title48 + "…"}},
        {"a number the facts do not hold", {{"title", "Ship 3 things"}, {"headline", "Fixed 42 builds, 0 left."}},
         {.headline = "Fixed 42 builds, 0 left."}},
        {"hard of 18 words", {{"hard", words(18)}}, {.hard = words(18)}},
        {"hard of 19 words", {{"hard", words(19)}}, {}},
        {"before without after", {{"before", "By hand"}}, {}},
        {"before with a failing after", {{"before", "By hand"}, {"after", "In 7 clicks"}}, {}},
        {"before and after", {{"before", " By hand "}, {"after", "One click"}}, {.before = "By hand", .after = "One click"}},
        {"five modules, the second bad",
         {{"modules", {"Sync", "Sync 2.0", "Search", "Export", "Import"}}},
         {.modules = {"Sync", "Search", "Export"}}},
        {"white space only", {{"title", " \n\t "}, {"can_now", {"  ", "Print"}}}, {.can_now = {"Print"}}},
        {"each field of a wrong kind",
         {{"title", 5}, {"headline", nullptr}, {"hard", json::array()}, {"modules", "Sync"},
          {"can_now", {"Print", 1}}, {"before", json::object()}, {"after", true}},
         {}},
        {"other keys ignored", {{"title", "Big day"}, {"mood", "calm"}}, {.title = "Big day"}},
        {"a name is redacted", {{"headline", "Ann Lee shipped it"}}, {.headline = "NAME NAME shipped it"}},
        {"not an object", "[\"title\"]", {}},
        {"not JSON", "{\"title\":", {}},
    };
    RecapWorld world;
    EXPECT_EQ(Insights::words(world.store, "2025-10-28", {}, {}, world.redactor), Insights::Words{});  // no row
    for (const auto& c : cases) EXPECT_EQ(readBack(world, c.row), c.expected) << c.name;
}

TEST(InsightsWords, WrittenWithBothListsAlwaysAndAbsentTextsLeftOut) {
    EXPECT_EQ(Insights::Words{.title = "T"}.toJSON(), (json{{"title", "T"}, {"modules", json::array()}, {"can_now", json::array()}}));
}

TEST(InsightsWords, ThePromptHoldsTheDayRecordAndTheFactsItIsWrittenFrom) {
    Recap::Facts facts;
    facts.label = "Tuesday";
    facts.titles = {"Fix login"};
    facts.asks = {"make login work"};
    facts.projects = {{.name = "app", .sessions = 2}};
    Insights::Day day;
    day.you_msgs = 5;
    const std::string text = Insights::prompt(facts, day);
    ASSERT_TRUE(text.starts_with("FACTS:\n"));
    const json object = json::parse(text.substr(7));
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"shipped", "you_msgs", "agent_min", "peak_parallel", "side_sessions", "helpers",
                                           "kinds", "projects", "loops", "day", "projects_detail", "titles", "commit_msgs",
                                           "your_asks", "earlier_days", "top_files"}));
    EXPECT_EQ(object["day"], "Tuesday");
    EXPECT_EQ(object["you_msgs"], 5);
    EXPECT_EQ(object["projects_detail"][0]["name"], "app");
    EXPECT_EQ(object["your_asks"], json({"make login work"}));
}

// A day with one session of two typed prompts, one holding a token.
struct World : RecapWorld {
    World() {
        EXPECT_TRUE(store.upsert(Fixture::event({.type = "prompt", .ts = "2025-10-28T09:00:00.000Z",
                                                 .detail = {{"text", JSON::s("use " + planted + " please")}}})));
        EXPECT_TRUE(store.upsert(Fixture::event({.type = "prompt", .ts = "2025-10-28T09:05:00.000Z",
                                                 .detail = {{"text", JSON::s("and ship it")}}})));
    }
    bool refresh(const std::string& utc = "2025-10-28T12:00:00Z") {
        return Insights::refreshLLM(*Time::parse(utc), context, client, redactor, random, log);
    }
    std::optional<json> stored(const std::string& day = "2025-10-28") { return cached("recap3:" + day); }
};

TEST(InsightsRefresh, StoresTheReplyObjectAsWrittenWithItsTime) {
    World world;
    world.random = FakeRandom{{2}};
    world.reply("Sure! {\"title\":\"Login\",\"at\":\"yesterday\",\"mood\":\"calm\"} Hope that helps.");
    EXPECT_TRUE(world.refresh());
    EXPECT_EQ(world.stored(), (json{{"title", "Login"}, {"at", "2025-10-28T11:00:00.000Z"}, {"mood", "calm"}}));
    EXPECT_EQ(world.store.summary("recap3:2025-10-28")->sig, "1-0-0-0-2");  // sessions-commands-files-shipped-typed

    const json body = world.sentBody();
    EXPECT_EQ(body["max_tokens"], 1800);
    const std::string system = body["system"];
    EXPECT_TRUE(system.ends_with("\nAngle for this telling: lead with the hardest problem solved.")) << system;
    const std::string sent = body["messages"][0]["content"];
    EXPECT_TRUE(sent.starts_with("FACTS:\n"));
    EXPECT_EQ(sent.find(planted), std::string::npos);
    EXPECT_NE(sent.find("and ship it"), std::string::npos);

    world.clock.advance(7200);
    EXPECT_FALSE(world.refresh());  // same signature
    EXPECT_EQ(world.http.sent().size(), 1u);
}

TEST(InsightsRefresh, AsksOnlyWhenTheDayHasSessionsAndTheCachedWordsAreOutdated) {
    struct Case {
        std::string name, day;
        std::optional<std::int64_t> ageSeconds;  // of a row with another signature; none: no row
        bool asks;
    };
    const std::vector<Case> cases = {{"a day without sessions", "2025-10-20", std::nullopt, false},
                                     {"today, no row", "2025-10-28", std::nullopt, true},
                                     {"today, 10 minutes", "2025-10-28", 600, false},
                                     {"today, 31 minutes", "2025-10-28", 1860, true},
                                     {"a past day, 1 minute", "2025-10-27", 60, true}};
    for (const auto& c : cases) {
        World world;
        EXPECT_TRUE(world.store.upsert(Fixture::event({.type = "prompt", .ts = "2025-10-27T09:00:00.000Z"})));
        if (c.ageSeconds) {
            const std::string at = Time::string(Date{world.clock.nowMs() - *c.ageSeconds * 1000});
            ASSERT_TRUE(world.store.setSummary("recap3:" + c.day, "old", json{{"at", at}}.dump()));
        }
        world.reply("{\"title\":\"t\"}");
        EXPECT_EQ(world.refresh(c.day + "T12:00:00Z"), c.asks) << c.name;
        EXPECT_EQ(world.http.sent().size(), c.asks ? 1u : 0u) << c.name;
    }
}

TEST(InsightsRefresh, AnswersWithoutOneObjectStoreNothing) {
    for (const std::string answer : {"} backwards {", "no braces", "{\"a\":1} {\"b\":2}", "[1, 2]"}) {
        World world;
        world.reply(answer);
        EXPECT_FALSE(world.refresh()) << answer;
        EXPECT_FALSE(world.stored()) << answer;
    }
    World refused;  // the answer came, but the store did not take it
    refused.refuseSummaryWrites();
    refused.reply("{\"title\":\"t\"}");
    EXPECT_FALSE(refused.refresh());
    EXPECT_EQ(refused.http.sent().size(), 1u);
    World silent;  // no answer at all
    silent.http.queue(std::nullopt);
    EXPECT_FALSE(silent.refresh());
}

}  // namespace
