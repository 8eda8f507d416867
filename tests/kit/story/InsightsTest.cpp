#include "kit/story/Insights.hpp"
#include "kit/time/LocalCalendar.hpp"

#include "FakeClock.hpp"
#include "RecapFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Fixture::card;
using Fixture::event;
using Fixture::summary;
using nlohmann::json;

// "2025-10-26T" + hh:mm + ":00.000Z"; Berlin is one hour ahead.
std::string utc(const std::string& hhmm) { return "2025-10-26T" + hhmm + ":00.000Z"; }

Recap::GitItem moment(std::string k, std::string title, std::optional<std::string> project, std::string at,
                      bool ok = true) {
    return {std::move(k), std::move(title), std::move(project), std::move(at), std::nullopt, ok};
}

std::vector<std::string> ships(const Insights::Day& day) {
    std::vector<std::string> out;
    for (const auto& s : day.shipped)
        out.push_back(s.k + "|" + s.title + "|" + s.at + "|" + s.detail.value_or("-"));
    return out;
}

std::vector<std::string> loops(const Insights::Day& day) {
    std::vector<std::string> out;
    for (const auto& l : day.loops) out.push_back(l.k + "|" + l.text + "|" + l.sub.value_or("-"));
    return out;
}

class InsightsCompute : public ::testing::Test {
protected:
    Insights::Day compute(const Recap::Facts& facts, const std::vector<SessionSummary>& blocks = {},
                          const std::vector<Event>& events = {}) {
        return Insights::compute(facts, blocks, Fixture::pointers(events), calendar);
    }
    Insights::Day withCards(std::vector<CommandCard> cards) { return compute({}, {summary({.cards = cards})}); }

    FakeClock clock{1'761'490'800'000};  // 2025-10-26T15:00:00Z, 16:00 in Berlin
    LocalCalendar calendar{clock, "Europe/Berlin", "en_US"};
};

TEST(InsightsJson, OptionalsAreLeftOutAndReadingIsStrict) {
    Insights::Day day;
    day.shipped.push_back({"push", "Pushed main", std::nullopt, "10:00", std::nullopt});
    day.kinds.push_back({"Shipping", 0});
    const json written = day.toJSON();
    EXPECT_FALSE(written.contains("hard"));
    EXPECT_FALSE(written.contains("moment"));
    EXPECT_EQ(written["shipped"][0], (json{{"k", "push"}, {"title", "Pushed main"}, {"at", "10:00"}}));
    EXPECT_EQ(written["kinds"][0]["min"], 0);
    const auto back = Insights::Day::fromJSON(written);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->hard);
    EXPECT_FALSE(back->moment);

    json nullHard = written;
    nullHard["hard"] = nullptr;
    EXPECT_TRUE(Insights::Day::fromJSON(nullHard));
    json noLoops = written;
    noLoops.erase("loops");
    EXPECT_FALSE(Insights::Day::fromJSON(noLoops));
    json badRow = written;
    badRow["shipped"][0].erase("at");
    EXPECT_FALSE(Insights::Day::fromJSON(badRow));

    day.hard = Insights::Hard{"make", 2, true, "10:02", "10:09", "boom", std::nullopt};
    EXPECT_EQ(Insights::Day::fromJSON(day.toJSON())->hard->to, "10:09");
}

TEST_F(InsightsCompute, EmptyInputStillTakesLoopsAndProjectsFromTheFacts) {
    Recap::Facts facts;
    facts.active_min = 42;
    facts.git_log = {moment("commit", "Add login", "web", "10:00")};
    facts.test_runs = 1;
    facts.projects = {{"web", 1, 30, 0, 0, 0, 0, 0}, {"idle", 1, 0, 0, 0, 0, 0, 0}};
    const auto day = compute(facts);
    EXPECT_TRUE(day.shipped.empty());
    EXPECT_TRUE(day.kinds.empty());
    EXPECT_FALSE(day.hard);
    EXPECT_FALSE(day.moment);
    EXPECT_EQ(day.agent_min, 42);
    EXPECT_EQ(day.you_msgs + day.peak_parallel + day.side_sessions + day.helpers, 0);
    ASSERT_EQ(day.projects.size(), 1u);
    EXPECT_EQ(loops(day), (std::vector<std::string>{"unpushed|1 commit not pushed|web \u00b7 Add login",
                                                    "tests|Tests still failing|-"}));
}

TEST_F(InsightsCompute, SystemAndActionsCountForNothing) {
    const auto day = compute({}, {summary({.agent = "system", .cards = {card({.command = "vercel deploy"})}})},
                             {event({.type = "prompt", .agent = "system", .detail = {{"text", JSON::s("do it")}}}),
                              event({.type = "file_edit", .detail = {{"actions", JSON::null()}}})});
    EXPECT_EQ(day.toJSON(), Insights::Day{}.toJSON());
}

TEST_F(InsightsCompute, PushesCarryTheirProjectsCommits) {
    struct Case {
        std::string name;
        std::vector<Recap::GitItem> log;
        std::vector<std::string> ships, loops;
    };
    const std::vector<Case> cases = {
        {"two commits then a push",
         {moment("commit", "One", "A", "10:00"), moment("commit", "Two", "A", "10:05"),
          moment("push", "pushed main", "A", "10:06")},
         {"push|Two|10:06|2 commits"},
         {}},
        {"push titles",
         {moment("push", "pushed main", "A", "10:00"), moment("push", "pushed to origin main", "A", "10:01"),
          moment("push", "pushed", "A", "10:02"), moment("push", "pushed feature \u2192 main", "A", "10:03")},
         {"push|Pushed main|10:00|-", "push|Pushed main|10:01|-", "push|Pushed|10:02|-",
          "push|Pushed feature \u2192 main|10:03|-"},
         {}},
        {"a commit after the push, one without project",
         {moment("commit", "One", "A", "10:00"), moment("push", "pushed main", "A", "10:01"),
          moment("commit", "Three", "A", "10:02"), moment("commit", "Loose", std::nullopt, "10:03")},
         {"push|One|10:01|-"},
         {"unpushed|1 commit not pushed|Loose", "unpushed|1 commit not pushed|A \u00b7 Three"}},
        {"failed moments skipped",
         {moment("commit", "One", "A", "10:00", false), moment("push", "pushed main", "A", "10:01", false),
          moment("pr", "Add login", "A", "10:02")},
         {"pr|Add login|10:02|-"},
         {}},
        {"two unpushed",
         {moment("commit", "One", "B", "10:00"), moment("commit", "Two", "B", "10:01")},
         {},
         {"unpushed|2 commits not pushed|B \u00b7 Two"}},
    };
    for (const auto& c : cases) {
        Recap::Facts facts;
        facts.git_log = c.log;
        const auto day = compute(facts);
        EXPECT_EQ(ships(day), c.ships) << c.name;
        EXPECT_EQ(loops(day), c.loops) << c.name;
    }
}

TEST_F(InsightsCompute, UploadsAndDeploysFromSuccessfulCommands) {
    const std::string upload = "xcodebuild -exportArchive -archivePath a";
    struct Case {
        std::string name;
        std::vector<CommandCard> cards;
        std::vector<std::string> ships;
    };
    const std::vector<Case> cases = {
        {"one upload", {card({.command = upload, .ts = utc("09:00"), .output = "** EXPORT SUCCEEDED **"})},
         {"upload|Sent a build to App Store Connect|10:00|-"}},
        {"three uploads",
         {card({.command = upload, .ts = utc("09:00"), .output = "EXPORT SUCCEEDED"}),
          card({.command = "xcrun altool --upload-app", .ts = utc("09:10"), .output = "Uploaded package"}),
          card({.command = upload, .ts = utc("09:20"), .output = "EXPORT SUCCEEDED"}),
          card({.command = upload, .status = "error", .ts = utc("09:30"), .output = "EXPORT SUCCEEDED"})},
         {"upload|Sent builds to App Store Connect|10:20|3 builds"}},
        {"an upload without its word", {card({.command = upload, .output = "done"})}, {}},
        {"each provider",
         {card({.command = "npx wrangler@3.1 pages deploy dist", .ts = utc("09:00")}),
          card({.command = "vercel --prod", .ts = utc("09:01")}),
          card({.command = "supabase db push", .ts = utc("09:02")}),
          card({.command = "firebase deploy", .ts = utc("09:03")}),
          card({.command = "netlify deploy --prod", .ts = utc("09:04")}),
          card({.command = "flyctl deploy", .ts = utc("09:05")})},
         {"deploy|Deployed to Cloudflare|10:00|-", "deploy|Deployed to Vercel|10:01|-",
          "deploy|Deployed to Supabase|10:02|-", "deploy|Deployed to Firebase|10:03|-",
          "deploy|Deployed to Netlify|10:04|-", "deploy|Deployed to Fly.io|10:05|-"}},
        {"Vercel before Netlify", {card({.command = "vercel deploy && netlify deploy"})},
         {"deploy|Deployed to Vercel|10:00|-"}},
        {"not ok", {card({.command = "vercel deploy", .status = "error"})}, {}},
        {"twice in a minute",
         {card({.command = "fly deploy", .ts = "2025-10-26T09:00:05.000Z"}),
          card({.command = "fly deploy", .ts = "2025-10-26T09:00:50.000Z"})},
         {"deploy|Deployed to Fly.io|10:00|-"}},
        {"no readable time", {card({.command = "fly deploy", .ts = "soon"})}, {"deploy|Deployed to Fly.io|16:00|-"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ships(withCards(c.cards)), c.ships) << c.name;
}

TEST_F(InsightsCompute, KeepsTenShipsPreferringOthersOverPushesThenByTime) {
    auto day = [&](int others, int pushes) {
        Recap::Facts facts;
        for (int i = 0; i < others; ++i)
            facts.git_log.push_back(moment("pr", "pr" + std::to_string(i), "A", "1" + std::to_string(i % 10) + ":3" + std::to_string(i / 10)));
        for (int i = 0; i < pushes; ++i)
            facts.git_log.push_back(moment("push", "pushed p" + std::to_string(i), "A", "0" + std::to_string(i) + ":00"));
        return ships(compute(facts));
    };
    const auto twelve = day(12, 3);
    ASSERT_EQ(twelve.size(), 10u);
    for (const auto& s : twelve) EXPECT_TRUE(s.starts_with("pr|")) << s;
    EXPECT_EQ(twelve.front(), "pr|pr0|10:30|-");
    const auto seven = day(7, 5);
    ASSERT_EQ(seven.size(), 10u);
    EXPECT_EQ(seven[0], "push|Pushed p2|02:00|-");  // the last three pushes, sorted in by time
    EXPECT_EQ(seven[2], "push|Pushed p4|04:00|-");
    EXPECT_EQ(seven[3], "pr|pr0|10:30|-");
}

TEST_F(InsightsCompute, ParallelSessionsSideSessionsHelpersAndPrompts) {
    auto peak = [&](std::string secondStart) {
        return compute({}, {summary({.session = "a", .start = utc("09:00"), .end = utc("10:00")}),
                            summary({.session = "b", .start = utc(secondStart), .end = utc("11:00")}),
                            summary({.session = "c", .start = utc("09:00"), .end = "never"})})
            .peak_parallel;
    };
    EXPECT_EQ(peak("10:00"), 1);
    EXPECT_EQ(peak("09:59"), 2);

    auto side = summary({.session = "child"});
    side.parent = "a";
    auto side2 = side;
    const auto day = compute({}, {summary({.session = "a"}), side, side2},
                             {event({.type = "tool", .target = "Agent"}), event({.type = "tool", .target = "Bash"}),
                              event({.type = "prompt", .detail = {{"text", JSON::s(" You are here")}}}),
                              event({.type = "prompt", .detail = {{"text", JSON::s("You are a bot")}}})});
    EXPECT_EQ(day.side_sessions, 1);
    EXPECT_EQ(day.helpers, 1);
    EXPECT_EQ(day.you_msgs, 1);
}

TEST_F(InsightsCompute, KindsSplitTheActiveMinutesByWeight) {
    Recap::Facts facts;
    facts.active_min = 100;
    std::vector<Event> events;
    for (int i = 0; i < 3; ++i) events.push_back(event({.type = "file_edit"}));
    events.push_back(event({.type = "web"}));
    const auto day = compute(facts, {}, events);
    ASSERT_EQ(day.kinds.size(), 2u);
    EXPECT_EQ(day.kinds[0].name, "Writing code");
    EXPECT_EQ(day.kinds[0].min, 75);
    EXPECT_EQ(day.kinds[1].min, 25);

    facts.active_min = 1;  // 1/4 of a minute rounds to 0: dropped
    const auto small = compute(facts, {}, events);
    ASSERT_EQ(small.kinds.size(), 1u);
    // All the weight on one kind: INT64_MAX minutes as a real is 2^63, beyond 64 bits, so 0.
    facts.active_min = INT64_MAX;
    EXPECT_TRUE(compute(facts, {}, {event({.type = "file_edit"})}).kinds.empty());
}

TEST_F(InsightsCompute, TheHardestProblemIsTheVerbThatFailedMost) {
    auto make = [](std::string status, std::string hhmm, std::int64_t repeats = 1, std::string output = "boom") {
        return card({.command = "make all", .status = status, .ts = utc(hhmm), .category = "build", .output = output,
                     .repeats = repeats});
    };
    EXPECT_FALSE(withCards({make("error", "09:00")}).hard);
    EXPECT_EQ(withCards({make("error", "09:00", 2)}).hard->tries, 2);
    const auto hard = withCards({make("error", "09:02", 1, "line one\n\t line two \t"), make("ok", "09:09"),
                                 make("error", "09:15")}).hard;
    ASSERT_TRUE(hard);
    EXPECT_EQ(hard->what, "make");
    EXPECT_TRUE(hard->fixed);
    EXPECT_EQ(hard->from, "10:02");
    EXPECT_EQ(hard->to, "10:09");
    EXPECT_EQ(hard->error, "line one \t line two");
    EXPECT_EQ(Insights::hardLine(*hard), "make failed 2 times, then passed at 10:09.");

    const auto failing = withCards({make("error", "09:02", 1, std::string(200, 'x')), make("error", "09:20"),
                                    make("error", "bad")}).hard;
    ASSERT_TRUE(failing);
    EXPECT_FALSE(failing->fixed);
    EXPECT_EQ(failing->to, "16:00");  // the last card's time does not parse: the clock's
    EXPECT_EQ(failing->error, std::string(140, 'x') + "\u2026");
    EXPECT_EQ(Insights::hardLine({"npm test", 1, false, "", "11:00", "", {}}),
              "npm test failed 1 time and was still failing at 11:00.");
}

TEST_F(InsightsCompute, TheMomentIsTheMiddleFrameOfTheBusiestComputerUseSession) {
    auto gui = [](std::string session, std::optional<std::string> frame, std::string id) {
        return event({.type = "click", .session = session, .app = "Safari", .frame = frame, .id = id});
    };
    EXPECT_FALSE(compute({}, {}, {gui("a", "f", "1"), gui("a", "f", "2")}).moment);
    const auto day = compute({}, {summary({.session = "a", .title = "Book a table"})},
                             {gui("a", std::nullopt, "1"), gui("a", "f", "2"), gui("a", std::nullopt, "3"),
                              gui("b", "f", "4")});
    ASSERT_TRUE(day.moment);
    EXPECT_EQ(day.moment->frame, "f_2");
    EXPECT_EQ(day.moment->app, "Safari");
    EXPECT_EQ(day.moment->title, "Book a table");
    EXPECT_EQ(day.moment->steps, 3);
    EXPECT_EQ(day.moment->at, "10:00");
}

TEST_F(InsightsCompute, OpenLoopsForRunningAndWaitingSessions) {
    auto said = [](std::string session, std::string type, std::string text, std::string hhmm) {
        return event({.type = type, .ts = utc(hhmm), .session = session, .detail = {{"text", JSON::s(text)}}});
    };
    auto running = summary({.session = "r", .title = "Long job"});
    running.running = true;
    const auto day = compute({}, {running, summary({.session = "q", .title = "Asks"}),
                                  summary({.session = "p", .title = "Answered"})},
                             {said("r", "message", "Shall I?", "09:00"), said("q", "prompt", "go", "09:00"),
                              said("q", "message", "Which one?  \n", "09:05"), said("p", "message", "Ok?", "09:00"),
                              said("p", "prompt", "yes", "09:01")});
    EXPECT_EQ(loops(day), (std::vector<std::string>{"running|Still working|Long job",
                                                    "question|Claude Code is waiting on your answer|Asks"}));

    Recap::Facts facts;
    for (int i = 0; i < 7; ++i) facts.git_log.push_back(moment("commit", "c", "p" + std::to_string(i), "10:00"));
    EXPECT_EQ(compute(facts).loops.size(), 5u);
}

TEST(Insights, HoursHeadlineAndFromYou) {
    const std::vector<std::pair<std::int64_t, std::string>> hours = {
        {0, "0 min"}, {45, "45 min"}, {59, "59 min"}, {60, "1 h"}, {61, "1 h 1"}, {65, "1 h 5"}, {120, "2 h"}, {150, "2 h 30"}};
    for (const auto& [minutes, text] : hours) EXPECT_EQ(Insights::hours(minutes), text);

    Insights::Day day;
    day.agent_min = 150;
    EXPECT_EQ(Insights::headline({}, day), "Your agents worked 2 h 30.");
    day.projects = {{"web", 90}};
    EXPECT_EQ(Insights::headline({}, day), "Your agents worked 2 h 30, mostly on web.");
    for (int i = 0; i < 3; ++i) day.shipped.push_back({"push", "p", {}, "10:00", {}});
    day.shipped.push_back({"upload", "u", {}, "10:00", {}});
    day.shipped.push_back({"deploy", "d", {}, "10:00", {}});
    EXPECT_EQ(Insights::headline({}, day), "Your agents pushed 3 times to web, sent a build to TestFlight, deployed once.");
    Insights::Day one;
    one.shipped.push_back({"push", "p", {}, "10:00", {}});
    EXPECT_EQ(Insights::headline({}, one), "Your agents pushed a change.");

    auto prompt = [](JSON text, std::optional<std::string> parent = std::nullopt) {
        return Fixture::event({.type = "prompt", .detail = {{"text", text}}, .parent = parent});
    };
    EXPECT_TRUE(Insights::fromYou(prompt(JSON::s("Fix it"))));
    EXPECT_TRUE(Insights::fromYou(prompt(JSON::s(" You are"))));
    EXPECT_FALSE(Insights::fromYou(prompt(JSON::s("[Workflow] x"))));
    EXPECT_FALSE(Insights::fromYou(prompt(JSON::s("You are a bot"))));
    EXPECT_FALSE(Insights::fromYou(prompt(JSON::s("The user says"))));
    EXPECT_FALSE(Insights::fromYou(prompt(JSON::s("Fix it"), "p")));
    EXPECT_FALSE(Insights::fromYou(prompt(JSON::n(3))));
}

}  // namespace
