#include "kit/recap/DayLoader.hpp"
#include "kit/store/Store.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/time/LocalCalendar.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "FakeProcessRunner.hpp"
#include "RecapFixtures.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

namespace {

// A store in a temporary folder with the day recap's context around it.
struct World {
    explicit World(const std::string& locale = "en_US") : calendar(clock, "Europe/Berlin", locale) {}

    void put(Fixture::EventSpec spec) { ASSERT_TRUE(store.upsert(Fixture::event(std::move(spec)))); }
    void meta(const std::string& session, JSONMap fields) { ASSERT_TRUE(store.mergeMeta(session, fields)); }
    // One message event in session `session` at `utc`.
    void activeAt(const std::string& utc, const std::string& session = "s1", const std::string& agent = "claude-code") {
        put({.ts = utc, .session = session, .agent = agent});
    }
    Recap::LoadedDay load(const std::string& utc) { return Recap::load(*Time::parse(utc), context); }

    TempDir temp;
    FakeLog log;
    FakeClock clock{1'761'649'200'000};  // 2025-10-28T11:00:00Z
    Store store{temp.file("store.sqlite"), log, clock};
    LocalCalendar calendar;
    Summarizer summarizer{store, calendar};
    FakeProcessRunner runner;
    Recap::Context context{summarizer, runner, "/home/u"};
};

// "2025-10-DDT10:00:00.000Z" for a day of October 2025.
std::string october(int day, const std::string& time = "10:00:00") {
    return "2025-10-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T" + time + ".000Z";
}
std::string september(int day) {
    return "2025-09-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T10:00:00.000Z";
}

TEST(DayLoader, TheStreakCountsActiveDaysBackToTenBefore) {
    struct Case {
        std::string todayAgent;
        int activeBefore;
        int gapDay;  // a day before without activity, 0 for none
        std::int64_t streak;
    };
    const std::vector<Case> cases = {
        {"system", 5, 0, 0}, {"claude-code", 5, 1, 1}, {"claude-code", 10, 0, 11}, {"claude-code", 30, 0, 11},
        {"claude-code", 5, 4, 4}};
    for (const auto& c : cases) {
        World world;
        world.activeAt(october(22), "today", c.todayAgent);
        for (int n = 1; n <= c.activeBefore; ++n) {
            if (n == c.gapDay) continue;
            const int day = 22 - n;
            world.activeAt(day > 0 ? october(day) : september(30 + day), "s" + std::to_string(n));
        }
        EXPECT_EQ(world.load(october(22)).facts.streak, c.streak) << c.todayAgent << " " << c.activeBefore;
    }
}

// Whether the day before counts for the streak follows its summaries' agents, whatever its first
// event is: a block takes the agent of its first work event that names one, else the session's.
TEST(DayLoader, TheDayBeforeCountsWhenOneOfItsBlocksIsNotTheSystems) {
    struct Put {
        std::string time, session, agent, type = "message";
    };
    struct Case {
        std::string what;
        std::vector<Put> yesterday;
        std::int64_t streak;
    };
    const std::vector<Case> cases = {
        {"work of an agent first", {{"08:00:00", "s", "claude-code"}, {"08:05:00", "s", "system"}}, 2},
        {"a system session first", {{"08:00:00", "sys", "system"}, {"09:00:00", "s", "claude-code"}}, 2},
        {"usage first", {{"08:00:00", "s", "claude-code", "usage"}, {"08:01:00", "s", "claude-code"}}, 2},
        {"an unnamed agent, named by the session", {{"08:00:00", "named", "unknown"}}, 2},
        {"an unnamed agent", {{"08:00:00", "u", "unknown"}}, 2},
        {"an unnamed agent, then the system", {{"08:00:00", "u", "unknown"}, {"08:05:00", "u", "system"}}, 1},
        {"the system opens the only block", {{"08:00:00", "s", "system"}, {"08:05:00", "s", "claude-code"}}, 1},
        {"the system only", {{"08:00:00", "sys", "system"}}, 1},
        {"usage only", {{"08:00:00", "s", "claude-code", "usage"}}, 1},
    };
    for (const auto& c : cases) {
        World world;
        world.activeAt(october(22), "today");
        world.meta("named", {{"agent", JSON::s("codex-cli")}});
        for (const Put& put : c.yesterday)
            world.put({.type = put.type, .ts = october(21, put.time), .session = put.session, .agent = put.agent});
        EXPECT_EQ(world.load(october(22)).facts.streak, c.streak) << c.what;
    }
}

TEST(DayLoader, LabelsByWeekdayAndCopiesThePreviousDaysCountsFromItsEdits) {
    for (const auto& [locale, weekday] : std::vector<std::pair<std::string, std::string>>{
             {"en_US", "Sunday"}, {"de_DE", "Sonntag"}}) {
        World world(locale);
        world.put({.type = "file_edit", .ts = october(25), .detail = {{"path", JSON::s("/p/a.ts")}}});
        world.put({.type = "file_edit", .ts = october(25), .detail = {{"path", JSON::s("/p/b.ts")}}});
        const Recap::GitDay yesterday{"2025-10-25", {{"c1", "x.ts", "p", 5, 1}}, std::nullopt};
        ASSERT_TRUE(world.store.set("git:2025-10-25", yesterday.text()));
        world.activeAt(october(26));
        const auto day = world.load(october(26));
        EXPECT_EQ(day.facts.label, weekday);
        EXPECT_EQ(day.facts.prev_files, 2);  // from the edits, never from git
        EXPECT_EQ(day.facts.prev_sessions, 1);
        EXPECT_EQ(day.blocks.size(), 1u);
    }
}

TEST(DayLoader, AsksAreTheUsersOwnPromptsCleanedAndCut) {
    const std::string long220(220, 'a');
    struct Case {
        std::string name;
        Fixture::EventSpec prompt;
        std::vector<std::string> asks;
    };
    auto prompt = [](JSON text, std::optional<std::string> parent = std::nullopt) {
        return Fixture::EventSpec{.type = "prompt", .ts = october(22), .detail = {{"text", text}}, .parent = parent};
    };
    const std::vector<Case> cases = {
        {"220 characters", prompt(JSON::s(long220)), {long220}},
        {"221 characters", prompt(JSON::s(long220 + "b")), {long220 + "\u2026"}},
        {"a line feed", prompt(JSON::s("fix\nthis")), {"fix this"}},
        {"You are", prompt(JSON::s("You are a helper")), {}},
        {"The user", prompt(JSON::s("The user asked")), {}},
        {"User's message", prompt(JSON::s("User's message: hi")), {}},
        {"Background (from", prompt(JSON::s("Background (from cron) run")), {}},
        {"The users", prompt(JSON::s("The users want more")), {"The users want more"}},
        {"you are", prompt(JSON::s("you are right")), {"you are right"}},
        {"a parent", prompt(JSON::s("sub-agent task"), "p"), {}},
        {"[Workflow", prompt(JSON::s("[Workflow] step")), {}},
        {"a number", prompt(JSON::n(42)), {}},
        {"the empty text", prompt(JSON::s("")), {""}},
    };
    for (const auto& c : cases) {
        World world;
        world.put(c.prompt);
        EXPECT_EQ(world.load(october(22)).facts.asks, c.asks) << c.name;
    }

    World world;
    for (int i = 0; i < 10; ++i) {
        world.put({.type = "prompt", .ts = october(22, "08:0" + std::to_string(i) + ":00"),
                   .detail = {{"text", JSON::s("early " + std::to_string(i))}}});
        world.put({.type = "prompt", .ts = october(22, "12:0" + std::to_string(i) + ":00"), .session = "late",
                   .detail = {{"text", JSON::s("late " + std::to_string(i))}}});
    }
    const auto asks = world.load(october(22)).facts.asks;
    ASSERT_EQ(asks.size(), 12u);
    EXPECT_EQ(asks.front(), "late 0");
    EXPECT_EQ(asks[9], "late 9");
    EXPECT_EQ(asks[10], "early 0");
}

TEST(DayLoader, EarlierDaysShowTheirTitlesAndWhatTheyCouldNowDo) {
    World world;
    for (int i = 0; i < 6; ++i) {
        const std::string session = "y" + std::to_string(i);
        world.activeAt(october(21, "0" + std::to_string(i) + ":00:00"), session);
        world.meta(session, {{"title", JSON::s(i == 0 ? std::string(51, 't') : "Title " + std::to_string(i))}});
    }
    ASSERT_TRUE(world.store.setSummary("recap3:2025-10-21", "sig", R"({"can_now":["ship it","test it"]})"));
    world.activeAt(october(20), "two");
    world.meta("two", {{"title", JSON::s("Monday work")}});
    ASSERT_TRUE(world.store.setSummary("recap3:2025-10-20", "sig", R"({"can_now":"not a list"})"));
    world.activeAt(october(19), "sys", "system");
    world.activeAt(october(22), "today");

    const auto earlier = world.load(october(22)).facts.earlier;
    ASSERT_EQ(earlier.size(), 2u);  // Sunday had only "system"
    // Sessions of one day come latest first: y5 ... y0.
    EXPECT_EQ(earlier[0], "Tuesday: Title 5; Title 4; Title 3; Title 2 \u2014 could: ship it; test it");
    EXPECT_EQ(earlier[1], "Monday: Monday work");

    World cut;
    cut.activeAt(october(21), "only");
    cut.meta("only", {{"title", JSON::s(std::string(51, 't'))}});
    EXPECT_EQ(cut.load(october(22)).facts.earlier,
              std::vector<std::string>{"Tuesday: " + std::string(50, 't') + "\u2026"});
}

TEST(DayLoader, DaysFollowTheCalendarAcrossClockChanges) {
    World world;
    // 2025-03-31 00:30 in Berlin (summer time) is 2025-03-30T22:30Z; 30 March had 23 hours.
    world.put({.type = "terminal", .ts = "2025-03-30T22:30:00.000Z", .detail = {{"command", JSON::s("make")}}});
    const auto march31 = world.load("2025-03-30T22:30:00.000Z");
    EXPECT_EQ(march31.facts.label, "Monday");
    EXPECT_EQ(march31.facts.commands, 1);
    EXPECT_EQ(march31.facts.prev_commands, 1);  // 30 March's window, its start plus 24 h, holds it too
    EXPECT_EQ(world.load("2025-03-30T10:00:00.000Z").facts.commands, 1);
    EXPECT_EQ(world.load("2025-03-29T10:00:00.000Z").facts.commands, 0);

    // 26 October had 25 hours: its window ends at 23:00, the next day's starts at 00:00.
    world.put({.type = "usage", .ts = "2025-10-26T22:30:00.000Z", .session = "u",
               .detail = {{"in", JSON::n(1000)}, {"model", JSON::s("claude-sonnet-4")}}});
    world.activeAt("2025-10-26T21:00:00.000Z", "u");
    world.activeAt("2025-10-27T08:00:00.000Z", "u");
    EXPECT_EQ(world.load("2025-10-26T12:00:00.000Z").facts.spend_tokens, 0);
    EXPECT_EQ(world.load("2025-10-27T12:00:00.000Z").facts.spend_tokens, 0);
}

}  // namespace
