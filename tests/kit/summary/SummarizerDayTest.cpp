#include "kit/store/Store.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/time/LocalCalendar.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

namespace {

class SummarizerDay : public ::testing::Test {
protected:
    // Stores an event of session `session` at `ts` and gives it back with its id.
    Event add(const std::string& session, const std::string& ts, const std::string& type,
              const std::string& status = "ok") {
        Event e(ts, "codex-cli", session, type, status, std::nullopt, Src{"codex-jsonl", "r" + std::to_string(++refs_)});
        return add(e);
    }
    Event add(Event e) {
        EXPECT_TRUE(store.upsert(e));
        e.id = eventID(e.ts, e.sourceKey());
        return e;
    }
    Event addCommand(const std::string& session, const std::string& ts, const std::string& command) {
        Event e(ts, "codex-cli", session, "terminal", "ok", std::nullopt, Src{"codex-jsonl", "r" + std::to_string(++refs_)});
        e.detail["command"] = JSON::s(command);
        e.detail["stdout_tail"] = JSON::s(command + " done");
        return add(e);
    }
    Event addUsage(const std::string& session, const std::string& ts, double in) {
        Event e(ts, "codex-cli", session, "usage", "ok", std::nullopt, Src{"codex-jsonl", "r" + std::to_string(++refs_)});
        e.detail["model"] = JSON::s("gpt-5");
        e.detail["in"] = JSON::n(in);
        return add(e);
    }
    Summarizer::Day day(const std::string& utcTime, ParentLookup parents = {}) {
        return Summarizer(store, calendar, std::move(parents)).day(*Time::parse(utcTime));
    }

    FakeLog log;
    FakeClock clock{1'740'873'600'000};  // 2025-03-02T00:00:00Z
    Store store{":memory:", log, clock};
    LocalCalendar calendar{clock, "Europe/Berlin", "en_US"};
    int refs_ = 0;
};

TEST_F(SummarizerDay, SegmentsNewestFirstWithUsageApartFromTheirEvents) {
    add("a", "2025-03-01T08:00:00.000Z", "prompt");
    addUsage("a", "2025-03-01T08:01:00.000Z", 1'000'000);
    add("a", "2025-03-01T08:02:00.000Z", "message");
    add("b", "2025-03-01T09:00:00.000Z", "prompt");
    add("a", "2025-03-01T10:00:00.000Z", "prompt");  // more than 30 minutes later: a new segment

    auto result = day("2025-03-01T12:00:00Z");
    ASSERT_EQ(result.blocks.size(), 3u);
    EXPECT_EQ(result.blocks[0].id, "a@2025-03-01T10:00:00.000Z");
    EXPECT_EQ(result.blocks[1].session, "b");
    EXPECT_EQ(result.blocks[2].id, "a@2025-03-01T08:00:00.000Z");
    EXPECT_EQ(result.blocks[2].tokens_in, 1'000'000);
    EXPECT_EQ(result.blocks[2].cost_usd, 1.25);
    EXPECT_EQ(result.blocks[2].cost_estimated, true);
    EXPECT_EQ(result.blocks[0].tokens_in, std::nullopt);
    const auto& events = result.events.at("a@2025-03-01T08:00:00.000Z");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].type, "message");
}

TEST_F(SummarizerDay, UsageOnlySegmentGivesNothing) {
    add("a", "2025-03-01T08:00:00.000Z", "prompt");
    addUsage("a", "2025-03-01T09:00:00.000Z", 500);
    auto result = day("2025-03-01T12:00:00Z");
    ASSERT_EQ(result.blocks.size(), 1u);
    EXPECT_EQ(result.blocks[0].tokens_in, std::nullopt);
    EXPECT_EQ(result.events.size(), 1u);
}

TEST_F(SummarizerDay, CachedAnswerReplacesTheLineAndTheCardItNames) {
    addCommand("a", "2025-03-01T08:00:00.000Z", "make");
    Event second = addCommand("a", "2025-03-01T08:01:00.000Z", "ls");
    addCommand("a", "2025-03-01T08:02:00.000Z", "git status");
    const std::string id = "a@2025-03-01T08:00:00.000Z";

    auto plain = day("2025-03-01T12:00:00Z").blocks.at(0);
    ASSERT_EQ(plain.cards.size(), 3u);
    EXPECT_FALSE(plain.llm);

    ASSERT_TRUE(store.setSummary(id, "sig",
                                 R"({"line":"Built and looked around","cards":{")" + second.id +
                                     R"(":"listed the folder"},"replies":{"m1":"done"}})"));
    auto dressed = day("2025-03-01T12:00:00Z").blocks.at(0);
    EXPECT_EQ(dressed.line, "Built and looked around");
    EXPECT_TRUE(dressed.llm);
    EXPECT_EQ(dressed.replies, (std::map<std::string, std::string>{{"m1", "done"}}));
    EXPECT_EQ(dressed.cards[0].output, plain.cards[0].output);
    EXPECT_EQ(dressed.cards[1].output, "listed the folder");
    EXPECT_EQ(dressed.cards[2].output, plain.cards[2].output);

    ASSERT_TRUE(store.setSummary(id, "sig", R"({"cards":{}})"));  // no line: not an answer
    EXPECT_EQ(day("2025-03-01T12:00:00Z").blocks.at(0), plain);
}

TEST_F(SummarizerDay, ParentFromMetadataElseFromTheLookup) {
    add("child", "2025-03-01T08:00:00.000Z", "prompt");
    add("orphan", "2025-03-01T09:00:00.000Z", "prompt");
    ASSERT_TRUE(store.mergeMeta("child", {{"parent", JSON::s("from-meta")}, {"title", JSON::s("Child")}}));
    ASSERT_TRUE(store.setOffset("/logs/x/orphan.jsonl", 10, 1));

    std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> asked;
    ParentLookup lookup([&](const std::string& session, const std::string& title,
                            const std::optional<std::string>& path) -> std::optional<std::string> {
        asked.emplace_back(session, title, path);
        return "from-lookup";
    });
    auto result = day("2025-03-01T12:00:00Z", lookup);
    ASSERT_EQ(result.blocks.size(), 2u);
    EXPECT_EQ(result.blocks[0].parent, "from-lookup");
    EXPECT_EQ(result.blocks[1].parent, "from-meta");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_tuple(std::string("orphan"), std::string("Untitled session"),
                                        std::optional<std::string>("/logs/x/orphan.jsonl")));

    EXPECT_EQ(day("2025-03-01T12:00:00Z").blocks[0].parent, std::nullopt);  // no lookup: no parent
}

TEST_F(SummarizerDay, BerlinDayOfTheClockChangeIsItsStartPlus86400Seconds) {
    // 2025-10-26 in Berlin runs from 2025-10-25T22:00Z to 2025-10-26T23:00Z (25 hours); the
    // day's window is its start plus 86,400 s, as every reader of a day uses it.
    for (const char* ts : {"2025-10-25T21:59:59.999Z", "2025-10-25T22:00:00.000Z", "2025-10-26T12:00:00.000Z",
                           "2025-10-26T21:59:59.999Z", "2025-10-26T22:00:00.000Z", "2025-10-26T22:30:00.000Z"})
        add(ts, ts, "prompt");  // one session per event
    auto result = day("2025-10-26T11:00:00Z");
    std::vector<std::string> starts;
    for (const auto& block : result.blocks) starts.push_back(block.start);
    EXPECT_EQ(starts, (std::vector<std::string>{"2025-10-26T21:59:59.999Z", "2025-10-26T12:00:00.000Z",
                                                "2025-10-25T22:00:00.000Z"}));
    // Any moment of the same local day gives the same window, the last local hour included.
    EXPECT_EQ(day("2025-10-26T22:30:00Z").blocks.size(), 3u);
}

TEST_F(SummarizerDay, RunningComparesWithTheCalendarsClock) {
    add("a", "2025-03-01T08:00:00.000Z", "terminal", "running");
    clock.setNowMs(Time::parse("2025-03-01T08:09:00Z")->ms);
    EXPECT_TRUE(day("2025-03-01T12:00:00Z").blocks.at(0).running);
    clock.setNowMs(Time::parse("2025-03-01T08:11:00Z")->ms);
    EXPECT_FALSE(day("2025-03-01T12:00:00Z").blocks.at(0).running);
}

TEST_F(SummarizerDay, EmptyDay) {
    auto result = day("2025-03-01T12:00:00Z");
    EXPECT_TRUE(result.blocks.empty());
    EXPECT_TRUE(result.events.empty());
}

}  // namespace
