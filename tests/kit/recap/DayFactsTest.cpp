#include "kit/recap/DayFacts.hpp"
#include "kit/time/LocalCalendar.hpp"

#include "FakeClock.hpp"
#include "RecapFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Fixture::card;
using Fixture::event;
using Fixture::summary;

class DayFacts : public ::testing::Test {
protected:
    Recap::Facts facts(const std::vector<SessionSummary>& blocks, const std::vector<Event>& events = {}) {
        return Recap::facts("Sunday", blocks, Fixture::pointers(events), calendar);
    }
    static Event edit(const std::string& path, const std::string& session, const std::string& ts,
                      JSON added = JSON::n(1)) {
        return event({.type = "file_edit", .ts = ts, .session = session,
                      .detail = {{"path", JSON::s(path)}, {"added", added}, {"removed", JSON::n(1)}}});
    }

    FakeClock clock{1'761'490'800'000};  // 2025-10-26T15:00:00Z, 16:00 in Berlin
    LocalCalendar calendar{clock, "Europe/Berlin", "en_US"};
};

TEST_F(DayFacts, EmptyInputKeepsEveryDefaultButTheLabel) {
    Recap::Facts expected;
    expected.label = "Sunday";
    EXPECT_EQ(facts({}).toJSON(), expected.toJSON());
}

TEST_F(DayFacts, SystemAndActionsCountNowhere) {
    const auto blocks = std::vector<SessionSummary>{
        summary({.session = "sys", .agent = "system", .cards = {card({.command = "npm test"})},
                 .counts = {{"prompt", 9}}, .cost_usd = 5.0})};
    const auto events = std::vector<Event>{
        event({.type = "prompt", .agent = "system", .detail = {{"text", JSON::s("a long enough prompt")}}}),
        event({.type = "click", .detail = {{"actions", JSON::a({})}}, .app = "Safari"})};
    Recap::Facts expected;
    expected.label = "Sunday";
    EXPECT_EQ(facts(blocks, events).toJSON(), expected.toJSON());
}

TEST_F(DayFacts, ActivityPromptsAndCommandCounts) {
    const auto blocks = std::vector<SessionSummary>{
        summary({.session = "a", .agent = "codex-cli", .start = "2025-10-26T09:00:00.000Z",
                 .end = "2025-10-26T09:30:00.000Z",
                 .cards = {card({.command = "npm test", .status = "error", .output = "1 failed", .repeats = 3})}}),
        summary({.session = "a", .agent = "claude-code", .start = "2025-10-26T11:00:00.000Z",
                 .end = "2025-10-26T11:30:30.000Z"}),
        summary({.session = "b", .agent = "claude-code", .start = "2025-10-26T08:00:00.000Z", .end = "never"})};
    const auto events = std::vector<Event>{
        event({.type = "prompt", .ts = "2025-10-26T09:00:00.000Z"}),
        event({.type = "prompt", .ts = "2025-10-26T09:10:00.000Z", .parent = "p"}),
        event({.type = "message", .ts = "2025-10-26T11:00:00.000Z"}),
        event({.type = "message", .ts = "not a time"})};
    const auto f = facts(blocks, events);
    EXPECT_EQ(f.sessions, 2);
    ASSERT_EQ(f.agents.size(), 2u);
    EXPECT_EQ(f.agents[0].name, "Claude Code");  // session b; session a is its first summary's Codex CLI
    EXPECT_EQ(f.agents[1].name, "Codex CLI");
    EXPECT_EQ(f.first, "09:00");  // b starts earliest; no end of b parses, a's ends do
    EXPECT_EQ(f.last, "12:30");
    // 30 + 30.5 minutes, plus b's end at the year 1: a large negative sum, still an integer.
    EXPECT_LT(f.active_min, -1'000'000'000);
    EXPECT_EQ(f.prompts, 1);
    EXPECT_EQ(f.commands, 3);
    EXPECT_EQ(f.failed, 3);
    EXPECT_EQ(f.ok_commands, 0);
    ASSERT_EQ(f.top_commands.size(), 1u);
    EXPECT_EQ(f.top_commands[0].n, 3);
    EXPECT_EQ(f.top_commands[0].fails, 3);
    std::vector<std::pair<std::string, std::int64_t>> hourly;
    for (const auto& row : f.hourly) hourly.emplace_back(row.name, row.n);
    EXPECT_EQ(hourly, (std::vector<std::pair<std::string, std::int64_t>>{{"00:00", 1}, {"10:00", 2}, {"12:00", 1}}));
    EXPECT_EQ(f.busiest_hour, "10:00");
}

TEST_F(DayFacts, GitCountsComeOnlyFromGitCardsFullText) {
    const auto blocks = std::vector<SessionSummary>{summary({.cards = {
        card({.command = "git commit", .repeats = 2, .full = "git add -A && git commit -m 'Fix login' && git push"}),
        card({.command = "make && git pull", .category = "other", .full = "make && git pull"}),
        card({.command = "gh pr create", .full = "gh pr create --fill; git pull origin main"}),
    }})};
    const auto f = facts(blocks);
    EXPECT_EQ(f.commits, 2);
    EXPECT_EQ(f.pushes, 2);
    EXPECT_EQ(f.pulls, 1);
    EXPECT_EQ(f.prs, 1);
    EXPECT_EQ(f.commit_msgs, std::vector<std::string>{"Fix login"});
}

TEST_F(DayFacts, TheLastTestRunDecidesGreenAndItsLine) {
    struct Case {
        std::vector<CommandCard> cards;
        bool green;
        std::optional<std::string> line;
    };
    const std::string longOutput = std::string(150, 'x') + " 3 failing " + std::string(39, 'y');
    const std::vector<Case> cases = {
        {{card({.command = "npm test", .status = "error", .ts = "2025-10-26T09:00:00Z", .output = "1 failed"}),
          card({.command = "npm test", .ts = "2025-10-26T09:05:00Z", .output = "12 passed, 1 failed"})},
         true, "12 passed, 1 failed"},
        {{card({.command = "npm test", .output = "All tests passed"})}, true, std::nullopt},
        {{card({.command = "npm test", .status = "error", .output = longOutput})}, false,
         std::string(60, 'x') + "\u2026"},
        {{card({.command = "npm test", .ts = "2025-10-26T09:00:00Z", .output = "2 passed"}),
          card({.command = "npm test", .status = "running", .ts = "2025-10-26T09:05:00Z"})},
         true, "2 passed"},
        {{card({.command = "npm test", .status = "interrupted", .output = "4 passed"})}, false, "4 passed"},
    };
    for (const auto& c : cases) {
        const auto f = facts({summary({.cards = c.cards})});
        EXPECT_EQ(f.tests_green, c.green);
        EXPECT_EQ(f.test_line, c.line);
    }
}

TEST_F(DayFacts, ARepairIsAFailureLaterFollowedByOk) {
    auto run = [](std::vector<std::string> statuses) {
        std::vector<CommandCard> cards;
        for (std::size_t i = 0; i < statuses.size(); ++i)
            cards.push_back(card({.command = "make all", .status = statuses[i],
                                  .ts = "2025-10-26T09:0" + std::to_string(i) + ":00Z"}));
        return cards;
    };
    const std::vector<std::pair<std::vector<std::string>, std::int64_t>> cases = {
        {{"error", "ok"}, 1}, {{"ok", "error"}, 0}, {{"error", "error"}, 0}, {{"error", "interrupted", "ok"}, 1}};
    for (const auto& [statuses, fixed] : cases) EXPECT_EQ(facts({summary({.cards = run(statuses)})}).fixed, fixed);

    auto cards = run({"error", "ok", "error"});
    cards[0].repeats = 2;
    const auto f = facts({summary({.cards = cards})});
    ASSERT_EQ(f.fixed_list.size(), 1u);
    EXPECT_EQ(f.fixed_list[0].name, "make");
    EXPECT_EQ(f.fixed_list[0].n, 3);  // every failed run, also the one after the repair
}

TEST_F(DayFacts, ErrorsShowEachOutputOnceFromItsLatestCard) {
    const std::string sixty(60, 'e');
    const auto blocks = std::vector<SessionSummary>{
        summary({.session = "a", .cards = {card({.command = "make", .status = "error", .ts = "2025-10-26T09:00:00Z",
                                                 .output = sixty + "first"})}}),
        summary({.session = "b", .cwd_label = "web",
                 .cards = {card({.command = "make again", .status = "error", .ts = "2025-10-26T09:30:00Z",
                                 .output = sixty + "second"}),
                           card({.command = "npm test", .status = "error", .ts = "bad", .output = sixty}),
                           card({.command = "ls", .status = "error", .ts = "2025-10-26T09:40:00Z"})}})};
    const auto f = facts(blocks);
    // By time the unreadable "bad" sorts last, so its card is the latest.
    ASSERT_EQ(f.errors.size(), 2u);
    EXPECT_EQ(f.errors[0].c, "npm test");  // exactly 60 characters: a key of its own
    EXPECT_EQ(f.errors[0].at, "16:00");    // no readable time: the clock's
    EXPECT_EQ(f.errors[1].c, "make again");  // the same first 60 characters as "make": once, the later
    EXPECT_EQ(f.errors[1].at, "10:30");
    EXPECT_EQ(f.errors[1].project, "web");
}

TEST_F(DayFacts, FilesAreToldApartByNameAcrossSessions) {
    const auto blocks = std::vector<SessionSummary>{summary({.session = "a", .title = "One", .cwd_label = "web"}),
                                                    summary({.session = "b", .title = "Two"})};
    const auto events = std::vector<Event>{
        edit("/x/login.ts", "b", "2025-10-26T09:00:00Z", JSON::n(12.9)),
        edit("/y/login.ts", "a", "2025-10-26T08:05:00Z", JSON::s("12")),
        edit("login.ts", "a", "2025-10-26T08:30:00Z"),
        edit("/z/solo.ts", "a", "not a time"),
        event({.type = "file_edit", .session = "a"}),
    };
    const auto f = facts(blocks, events);
    EXPECT_EQ(f.files, 3);
    ASSERT_GE(f.top_files.size(), 3u);
    const auto& login = f.top_files[0];
    EXPECT_EQ(login.name, "login.ts");
    EXPECT_EQ(login.edits, 3);
    EXPECT_EQ(login.added, 13);  // 12.9 adds 12, "12" adds 0
    EXPECT_EQ(login.sessions, 2);
    EXPECT_EQ(login.project, "web");  // b has no label; a later edit of a fills it
    EXPECT_EQ(login.titles, (std::vector<std::string>{"Two", "One"}));
    EXPECT_EQ(login.first, "09:05");
    EXPECT_EQ(login.last, "10:00");
    ASSERT_EQ(f.hot_files.size(), 1u);
    EXPECT_EQ(f.hot_files[0].name, "login.ts");
    const auto solo = std::find_if(f.top_files.begin(), f.top_files.end(), [](auto& s) { return s.name == "solo.ts"; });
    ASSERT_NE(solo, f.top_files.end());
    EXPECT_EQ(solo->first, "00:53");  // the year 1 in Berlin's local mean time
    EXPECT_EQ(solo->last, "00:53");
    EXPECT_TRUE(std::any_of(f.top_files.begin(), f.top_files.end(), [](auto& s) { return s.name == "?"; }));
}

TEST_F(DayFacts, LineCountsBeyondSixtyFourBitsCountZeroAndSumsSaturate) {
    const double big = 4611686018427387904.0;  // 2^62
    const auto events = std::vector<Event>{edit("a", "s1", "2025-10-26T09:00:00Z", JSON::n(1e300)),
                                           edit("b", "s1", "2025-10-26T09:00:00Z", JSON::n(-1e300)),
                                           edit("c", "s1", "2025-10-26T09:00:00Z", JSON::n(9.3e18)),
                                           edit("d", "s1", "2025-10-26T09:00:00Z", JSON::n(big)),
                                           edit("e", "s1", "2025-10-26T09:00:00Z", JSON::n(big))};
    const auto f = facts({summary({.cwd_label = "web"})}, events);
    EXPECT_EQ(f.added, INT64_MAX);
    for (const auto& file : f.top_files)
        if (file.name < "d") {
            EXPECT_EQ(file.added, 0) << file.name;
        }
    EXPECT_EQ(f.projects.at(0).added, INT64_MAX);
}

TEST_F(DayFacts, ComputerUseWebAndTools) {
    const auto events = std::vector<Event>{
        event({.type = "click", .app = "Safari", .bundle = "com.apple.Safari", .frame = "x", .id = "e1"}),
        event({.type = "app_open", .app = "Safari", .bundle = "com.other.Safari"}),
        event({.type = "screenshot", .app = "Notes", .bundle = "notes", .frame = "y", .id = "e3"}),
        event({.type = "web", .detail = {{"url", JSON::s("https://www.github.com/a")}}}),
        event({.type = "web", .target = "https://github.com/b"}),
        event({.type = "web", .target = "chrome://settings/x"}),
        event({.type = "web", .target = "example.com"}),
        event({.type = "web"}),
        event({.type = "tool", .detail = {{"server", JSON::s("github")}, {"name", JSON::s("search")}}}),
        event({.type = "tool", .detail = {{"name", JSON::s("search")}}}),
        event({.type = "tool", .detail = {{"name", JSON::n(3)}}}),
    };
    const auto f = facts({}, events);
    EXPECT_EQ(f.app_bundles, (std::map<std::string, std::string>{{"Safari", "com.apple.Safari"}}));
    ASSERT_EQ(f.apps.size(), 2u);
    EXPECT_EQ(f.apps[0].name, "Safari");
    EXPECT_EQ(f.gui_actions, 1);
    EXPECT_EQ(f.screenshots, 1);
    EXPECT_EQ(f.frames, (std::vector<std::string>{"f_e1", "f_e3"}));
    EXPECT_EQ(f.web, 5);
    std::vector<std::string> domains;
    for (const auto& d : f.domains) domains.push_back(d.name + " " + std::to_string(d.n));
    EXPECT_EQ(domains, (std::vector<std::string>{"github.com 2", "settings 1"}));
    std::vector<std::string> tools;
    for (const auto& t : f.tools) tools.push_back(t.name);
    EXPECT_EQ(tools, (std::vector<std::string>{"github", "search"}));
}

TEST_F(DayFacts, CostPerSessionAndPerAgent) {
    auto costs = [&](std::optional<bool> estimated, double a, double b) {
        return facts({summary({.session = "s", .cost_usd = a, .cost_estimated = estimated}),
                      summary({.session = "s", .cost_usd = b, .cost_estimated = estimated})});
    };
    const auto replaced = costs(std::nullopt, 1.5, 1.5);
    EXPECT_EQ(replaced.cost_usd, 1.5);
    EXPECT_EQ(replaced.by_agent.at(0).cost, 3.0);
    EXPECT_EQ(replaced.by_agent.at(0).cost_estimated, std::nullopt);
    EXPECT_FALSE(replaced.cost_estimated);
    const auto estimated = costs(true, 0.4, 0.35);
    EXPECT_EQ(estimated.cost_usd, 0.75);
    EXPECT_EQ(estimated.by_agent.at(0).cost, 0.75);
    EXPECT_EQ(estimated.by_agent.at(0).cost_estimated, true);
    EXPECT_TRUE(estimated.cost_estimated);
    const auto overflowing = costs(true, 1e308, 1e308);
    EXPECT_EQ(overflowing.cost_usd, std::nullopt);
    EXPECT_EQ(overflowing.by_agent.at(0).cost, std::nullopt);
    EXPECT_TRUE(Recap::Facts::fromJSON(overflowing.toJSON()));
    EXPECT_EQ(facts({summary({})}).cost_usd, std::nullopt);
}

TEST_F(DayFacts, RollupsTitlesLongestAndSessionRows) {
    const auto blocks = std::vector<SessionSummary>{
        summary({.session = "a", .title = "Short", .start = "2025-10-26T09:00:00Z", .end = "2025-10-26T09:10:00Z",
                 .cwd_label = "web", .cards = {card({.command = "git commit", .full = "git commit -m 'x'"})},
                 .counts = {{"message", 1}}}),
        summary({.session = "a", .title = "Long", .start = "2025-10-26T10:00:00Z", .end = "2025-10-26T11:00:00Z",
                 .cwd_label = "web", .counts = {{"message", 5}}}),
        summary({.session = "c", .title = "Loose", .start = "2025-10-26T12:00:00Z", .end = "2025-10-26T12:20:00Z",
                 .counts = {{"message", 5}}})};
    const auto events = std::vector<Event>{edit("/p/x.ts", "a", "2025-10-26T09:01:00Z", JSON::n(4))};
    const auto f = facts(blocks, events);
    ASSERT_EQ(f.projects.size(), 1u);  // c has no label: no project row
    const auto& web = f.projects[0];
    EXPECT_EQ(web.sessions, 2);
    EXPECT_EQ(web.minutes, 70);
    EXPECT_EQ(web.commands, 1);
    EXPECT_EQ(web.commits, 1);
    EXPECT_EQ(web.files, 1);
    EXPECT_EQ(web.added, 8);  // session a's edits, once per summary of the group
    ASSERT_EQ(f.by_agent.size(), 1u);
    EXPECT_EQ(f.by_agent[0].sessions, 3);
    EXPECT_EQ(f.titles, (std::vector<std::string>{"Long", "Loose", "Short"}));
    EXPECT_EQ(f.longest->name, "Long");
    EXPECT_EQ(f.longest->n, 60);
    ASSERT_EQ(f.sessions_list.size(), 3u);
    EXPECT_EQ(f.sessions_list[0].title, "Long");
    EXPECT_EQ(f.sessions_list[0].at, "11:00");
    EXPECT_EQ(f.sessions_list[0].files, 1);
    EXPECT_EQ(f.sessions_list[2].commands, 1);
}

TEST_F(DayFacts, PausesOfFortyFiveMinutesOrMoreBetweenSpans) {
    auto gaps = [&](std::vector<std::pair<std::string, std::string>> spans) {
        std::vector<SessionSummary> blocks;
        for (auto& [start, end] : spans)
            blocks.push_back(summary({.start = "2025-10-26T" + start + ":00Z", .end = "2025-10-26T" + end + ":00Z"}));
        std::vector<std::string> out;
        for (const auto& gap : facts(blocks).gaps) out.push_back(gap.name + " " + std::to_string(gap.n));
        return out;
    };
    EXPECT_EQ(gaps({{"10:00", "10:10"}, {"08:00", "09:00"}, {"09:30", "10:00"}}),
              std::vector<std::string>{});
    EXPECT_EQ(gaps({{"08:00", "09:00"}, {"09:30", "10:00"}, {"11:00", "11:10"}}),
              std::vector<std::string>{"11:00\u201312:00 60"});
    EXPECT_EQ(gaps({{"08:00", "11:00"}, {"09:00", "09:30"}, {"11:50", "12:00"}}),
              std::vector<std::string>{"12:00\u201312:50 50"});
    EXPECT_EQ(gaps({{"08:00", "08:15"}, {"09:00", "09:05"}}), std::vector<std::string>{"09:15\u201310:00 45"});
}

TEST_F(DayFacts, QuotedPromptsAreTheLongestOwnPromptsOverElevenCharacters) {
    auto prompt = [](std::string text, std::optional<std::string> parent = std::nullopt) {
        return event({.type = "prompt", .detail = {{"text", JSON::s(text)}}, .parent = parent});
    };
    const auto f = facts({}, {prompt("eleven char"), prompt("twelve chars"), prompt("a child's long prompt", "p"),
                              prompt("two\nlines here"), prompt("the longest of them all")});
    std::vector<std::string> quotes;
    for (const auto& q : f.prompts_list) quotes.push_back(q.text);
    EXPECT_EQ(quotes, (std::vector<std::string>{"the longest of them all", "two lines here", "twelve chars"}));
    EXPECT_EQ(f.prompts_list[0].agent, "Claude Code");
    EXPECT_EQ(f.prompts_list[0].at, "10:00");
}

TEST_F(DayFacts, EqualInputGivesByteEqualJson) {
    const auto events = std::vector<Event>{edit("b.ts", "a", "2025-10-26T09:00:00Z"), edit("a.ts", "b", "2025-10-26T09:00:00Z"),
                                           edit("b.ts", "b", "2025-10-26T09:00:00Z"), edit("a.ts", "a", "2025-10-26T09:00:00Z")};
    const auto blocks = std::vector<SessionSummary>{summary({.session = "a"}), summary({.session = "b"})};
    const auto f = facts(blocks, events);
    EXPECT_EQ(f.top_files.at(0).name, "a.ts");  // equal edits and lines: by name
    EXPECT_EQ(f.hot_files.at(0).name, "a.ts");
    EXPECT_EQ(f.toJSON().dump(), facts(blocks, events).toJSON().dump());
}

}  // namespace
