#include "kit/recap/GitLog.hpp"
#include "kit/time/LocalCalendar.hpp"

#include "FakeClock.hpp"
#include "RecapFixtures.hpp"

#include <gtest/gtest.h>

namespace {

using Recap::GitItem;

// kind|title|detail|ok, one text per moment, for compact tables.
std::vector<std::string> moments(const std::vector<GitItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.k + "|" + item.title + "|" + item.detail.value_or("-") + "|" + (item.ok ? "ok" : "failed"));
    return out;
}

class GitLog : public ::testing::Test {
protected:
    std::vector<GitItem> log(const std::vector<Event>& events, const std::vector<SessionSummary>& blocks = {}) {
        return Recap::gitLog(Fixture::pointers(events), Fixture::pointers(blocks), calendar);
    }
    FakeClock clock;
    LocalCalendar calendar{clock, "Europe/Berlin", "en_US"};
};

TEST_F(GitLog, ReadsEachKindOfMomentFromCommandAndOutput) {
    struct Case {
        std::string command, output, status;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"git commit -m \"Fix login\" && git push origin main", "   1a2b3c4..5d6e7f8  main -> main", "ok",
         {"commit|Fix login|-|ok", "push|pushed main|1a2b3c4..5d6e7f8|ok"}},
        {"git push", "1a2b3c4..5d6e7f8  feature -> main", "ok", {"push|pushed feature \u2192 main|1a2b3c4..5d6e7f8|ok"}},
        {"git push -u origin feature/x", " * [new branch]      feature/x -> feature/x", "ok",
         {"push|pushed to origin feature/x|new branch|ok"}},
        {"git push", "", "ok", {"push|pushed|-|ok"}},
        {"git push origin main", "", "error", {"push|pushed to origin main|-|failed"}},
        {"git commit -m fix", "", "ok", {}},
        {"git commit -am 'wip: tests'", "", "ok", {"commit|wip: tests|-|ok"}},
        {"git commit -m \"never closed\nsecond line\"", "", "ok", {}},
        {"git checkout -b feature/login", "", "ok", {"branch|feature/login|new branch|ok"}},
        {"git switch -c fix-1", "", "running", {"branch|fix-1|new branch|ok"}},
        {"git pull", "Already up to date.", "ok", {"pull|pulled from upstream|already up to date|ok"}},
        {"git pull origin main", " 3 files changed, 10 insertions(+), 2 deletions(-)", "ok",
         {"pull|pulled origin main|3 files changed, 10+, 2\u2212|ok"}},
        {"git pull --rebase", "", "ok", {"pull|pulled --rebase|-|ok"}},
        {"git pull --rebase origin main", " 1 file changed, 1 insertion(+), 1 deletion(-)", "ok",
         {"pull|pulled origin main|1 file changed, 1+, 1\u2212|ok"}},
        {"gh pr create --title \"Add login\" --fill", "https://github.com/o/r/pull/42", "ok",
         {"pr|Add login|#42|ok"}},
        {"gh pr create --fill", "", "ok", {"pr|opened a pull request|-|ok"}},
        {"gh pr merge 42 --squash", "", "ok", {"pr|merged a pull request|#42|ok"}},
        {"npm test", "", "ok", {}},
        {"git add -A && git commit -m 'a' && git commit -m \"b\"", "", "ok",
         {"commit|a|-|ok", "commit|b|-|ok"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moments(log({Fixture::terminal(c.command, c.output, c.status)})), c.expected) << c.command;

    Event notTerminal = Fixture::event({.type = "tool", .detail = {{"command", JSON::s("git commit -m 'x'")}}});
    EXPECT_TRUE(log({notTerminal}).empty());
}

TEST_F(GitLog, SharesProjectAndTimeOfTheEventAndKeepsTheLast24) {
    const auto blocks = std::vector<SessionSummary>{
        Fixture::summary({.session = "a", .cwd_label = "web"}), Fixture::summary({.session = "a", .cwd_label = "api"})};
    auto items = log({Fixture::terminal("git push", "", "ok", "2025-10-26T09:15:00.000Z", "a"),
                      Fixture::terminal("git push", "", "ok", "not a time", "b")},
                     blocks);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].project, "web");
    EXPECT_EQ(items[0].at, "10:15");
    EXPECT_EQ(items[1].project, std::nullopt);
    EXPECT_EQ(items[1].at, "00:53");  // the year 1 in Berlin's local mean time

    std::vector<Event> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back(Fixture::terminal("git commit -m 'm" + std::to_string(i) + "'"));
    const auto capped = log(thirty);
    ASSERT_EQ(capped.size(), 24u);
    EXPECT_EQ(capped.front().title, "m6");
    EXPECT_EQ(capped.back().title, "m29");
}

TEST_F(GitLog, CutsTitlesAt90Characters) {
    const std::string ninety(90, 'x');
    const std::string ninetyFive(95, 'y');
    auto items = log({Fixture::terminal("git commit -m '" + ninety + "'"),
                      Fixture::terminal("git commit -m '" + ninetyFive + "'")});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, ninety);
    EXPECT_EQ(items[1].title, std::string(90, 'y') + "\u2026");
}

}  // namespace
