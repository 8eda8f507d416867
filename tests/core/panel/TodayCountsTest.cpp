#include "core/panel/TodayCounts.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "kit/store/Store.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <gtest/gtest.h>

namespace {

// 2025-03-10 13:00 in Berlin (UTC+1): local midnight was 2025-03-09T23:00:00Z.
constexpr Date now{1'741'608'000'000};

struct TodayCountsTest : ::testing::Test {
    FakeClock clock{now.ms};
    FakeLog log;
    Store store{":memory:", log, clock};
    LocalCalendar calendar{clock, "Europe/Berlin"};
    int refs = 0;

    void add(std::int64_t offsetMs, const std::string& session, const std::string& agent = "claude-code") {
        Event event(Time::string(Date{now.ms + offsetMs}), agent, session, "tool", "ok", std::nullopt,
                    Src{"cc-jsonl", "r" + std::to_string(++refs)});
        ASSERT_TRUE(store.upsert(event));
    }
};

TEST_F(TodayCountsTest, WorkingMeansAnAgentWroteInTheLast90SecondsOrUpTo60SecondsAhead) {
    struct Case {
        std::int64_t offsetMs;
        const char* agent;
        bool working;
    };
    const Case cases[] = {
        {-91'000, "claude-code", false}, {-89'000, "claude-code", true}, {59'000, "codex-cli", true},
        {60'000, "codex-cli", false},    {-10'000, "system", false},
    };
    for (const Case& c : cases) {
        store.exec("DELETE FROM events");
        add(c.offsetMs, "s", c.agent);
        EXPECT_EQ(todayCounts(store, calendar, now).working, c.working) << c.offsetMs << " " << c.agent;
    }
}

TEST_F(TodayCountsTest, CountsEachSessionOfTheLocalDayOnceLeavingOutTheLidSession) {
    const std::int64_t sinceMidnight = 13 * 3600'000;
    add(-sinceMidnight, "early");          // local midnight exactly
    add(-sinceMidnight + 60'000, "a");     // one session across the day
    add(-3600'000, "a");
    add(0, "a");
    add(-sinceMidnight - 1, "yesterday");  // just before local midnight
    add(-600'000, "mac-power", "system");
    add(59'000, "ahead");
    add(60'000, "too-far-ahead");
    const PanelCore::Today today = todayCounts(store, calendar, now);
    EXPECT_EQ(today.sessions, 3);
    EXPECT_TRUE(today.working);
}

TEST_F(TodayCountsTest, AnEmptyDayCountsNothing) {
    add(-2 * 86'400'000, "old");
    EXPECT_EQ(todayCounts(store, calendar, now), (PanelCore::Today{0, false}));
}

}  // namespace
