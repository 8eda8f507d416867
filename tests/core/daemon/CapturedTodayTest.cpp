#include "core/daemon/CapturedToday.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "ManualExecutor.hpp"
#include "SocketPeer.hpp"
#include "WaitUntil.hpp"
#include "kit/store/Store.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/process/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Count = CapturedToday::Count;

// 2025-03-10 13:00 in Berlin (UTC+1): local midnight was 2025-03-09T23:00:00Z.
constexpr Date now{1'741'608'000'000};
constexpr std::int64_t sinceMidnight = 13 * 3600'000;

struct CapturedTodayTest : ::testing::Test {
    FakeClock clock{now.ms};
    FakeLog log;
    Store store{":memory:", log, clock};
    LocalCalendar calendar{clock, "Europe/Berlin"};
    ManualExecutor queue{&clock};
    int refs = 0;

    void add(std::int64_t offsetMs, const std::string& session, const std::string& agent = "claude-code") {
        Event event(Time::string(Date{now.ms + offsetMs}), agent, session, "tool", "ok", std::nullopt,
                    Src{"cc-jsonl", "r" + std::to_string(++refs)});
        ASSERT_TRUE(store.upsert(event));
    }
};

TEST_F(CapturedTodayTest, CountsTheLocalDaysEventsAndTheirSessionsUpTo60SecondsAhead) {
    add(-sinceMidnight, "early");          // local midnight exactly
    add(-sinceMidnight + 60'000, "a");     // one session across the day
    add(-3600'000, "a");
    add(0, "a");
    add(-600'000, "mac-power", "system");  // the lid session's events count too
    add(59'000, "ahead");
    add(-sinceMidnight - 1, "yesterday");  // just before local midnight
    add(60'000, "too-far-ahead");
    CapturedToday today(store, calendar, clock, queue);
    EXPECT_EQ(today.known(), std::nullopt) << "said before it was counted";
    queue.runAll();
    EXPECT_EQ(today.known(), (Count{6, 4}));
}

TEST_F(CapturedTodayTest, EventsWrittenOrRemovedAreCountedAgainAndADayThatEndedIsNotSaid) {
    CapturedToday today(store, calendar, clock, queue);
    queue.runAll();
    ASSERT_EQ(today.known(), (Count{0, 0}));
    add(0, "a");
    queue.advance(CapturedToday::checkSeconds);
    EXPECT_EQ(today.known(), (Count{1, 1}));
    ASSERT_TRUE(store.remove(store.events("a").at(0)));
    queue.advance(CapturedToday::checkSeconds);
    EXPECT_EQ(today.known(), (Count{0, 0}));

    // Past midnight yesterday's count is no count of today: nothing is said until today's is made.
    add(0, "a");
    add(11 * 3600'000 + 1000, "b");
    queue.advance(CapturedToday::checkSeconds);
    ASSERT_EQ(today.known(), (Count{1, 1}));
    clock.setNowMs(now.ms + 11 * 3600'000);
    EXPECT_EQ(today.known(), std::nullopt);
    queue.advance(CapturedToday::checkSeconds);
    EXPECT_EQ(today.known(), (Count{1, 1}));
}

// A back-fill's transaction holds the store: what is known is said at once, and what the
// transaction wrote is counted once it commits.
TEST_F(CapturedTodayTest, WhileTheStoreIsHeldTheLastCountIsSaidAtOnce) {
    SerialQueue counting("test.count");
    CapturedToday today(store, calendar, clock, counting);
    ASSERT_TRUE(waitUntil([&] { return today.known() == Count{0, 0}; }));
    Signal held, release;
    std::thread holder([&] {
        (void)store.transaction([&] {
            for (int ref = 0; ref < 3; ++ref) add(-ref * 1000, "backfill");
            held.notify();
            (void)release.waitFor(1, loadedWait);
        });
    });
    ASSERT_TRUE(held.waitFor(1));
    ASSERT_TRUE(waitUntil([&] { return store.othersWaiting(); })) << "the count never asked for the store";
    EXPECT_EQ(today.known(), (Count{0, 0}));
    release.notify();
    holder.join();
    EXPECT_TRUE(waitUntil([&] { return today.known() == Count{3, 1}; }));
    counting.stop();
}

}  // namespace
