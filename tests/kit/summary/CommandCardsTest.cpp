#include "kit/summary/Summarizer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

Event event(std::string type, std::string status = "ok", std::string id = "e") {
    Event e("2025-03-01T08:00:00.000Z", "claude-code", "s1", std::move(type), std::move(status),
            std::nullopt, Src{"cc-jsonl", id});
    e.id = std::move(id);
    return e;
}

Event terminal(std::string command, std::string status = "ok", std::string id = "t") {
    Event e = event("terminal", std::move(status), std::move(id));
    e.detail["command"] = JSON::s(std::move(command));
    return e;
}

Event withOutput(Event e, std::string out, std::string err = {}) {
    e.detail["stdout_tail"] = JSON::s(std::move(out));
    if (!err.empty()) e.detail["stderr_tail"] = JSON::s(std::move(err));
    return e;
}

struct OutputCase {
    const char* name;
    Event event;
    std::string expected;
};

TEST(OutputLine, FirstRuleThatApplies) {
    std::string longLine(100, 'x');
    Event exit127 = terminal("x", "error");
    exit127.detail["exit_code"] = JSON::n(127);
    Event hugeExit = terminal("x", "error");
    hugeExit.detail["exit_code"] = JSON::n(1e300);
    Event textExit = terminal("x", "error");
    textExit.detail["exit_code"] = JSON::s("127");
    const OutputCase cases[] = {
        {"running wins over test counts", withOutput(terminal("t", "running"), "5 passed"), "running…"},
        {"counts once from both streams", withOutput(terminal("t"), "3 passed\n", "3 passed"), "3 passed"},
        {"counts in order", withOutput(terminal("t", "error"), "12 passed, 1 failed in 2s", "1 failed"),
         "12 passed, 1 failed"},
        {"counts need a word boundary", withOutput(terminal("t"), "x12 passedx\nlast"), "last"},
        {"failed: matching line nearest the end",
         withOutput(terminal("g", "error"), "fatal: not a repository\nsee the log"), "fatal: not a repository"},
        {"failed: stderr preferred", withOutput(terminal("g", "error"), "error in stdout", "boom\nquiet"),
         "quiet"},
        {"failed: no matching line takes the last", withOutput(terminal("g", "error"), "a\nb"), "b"},
        {"failed: keeps a leading mark", withOutput(terminal("g", "error"), "…Error: x"), "…Error: x"},
        {"failed without output, no code", terminal("x", "error"), "exit 1"},
        {"failed without output, code 127", exit127, "exit 127"},
        {"code beyond 64 bits counts as unknown", hugeExit, "exit 1"},
        {"code as text counts as unknown", textExit, "exit 1"},
        {"ok without output", terminal("x"), "no output"},
        {"only the cut mark left", withOutput(terminal("x"), "…\n  \n"), "no output"},
        {"mark then a line", withOutput(terminal("x"), "…\nnpm notice done"), "npm notice done"},
        {"mark glued to the last line", withOutput(terminal("x"), "…done"), "done"},
        {"blanks and tabs trimmed", withOutput(terminal("x"), "\t ok \t\n\n"), "ok"},
        {"unicode blanks trimmed", withOutput(terminal("x"), "\u00a0ok\u3000"), "ok"},
        {"100 characters cut to 90", withOutput(terminal("x"), longLine), std::string(90, 'x') + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(Summarizer::outputLine(c.event), c.expected) << c.name;
}

TEST(CommandCards, NoEventsNoCards) {
    EXPECT_TRUE(Summarizer::commandCards({}).empty());
    EXPECT_EQ(Summarizer::ruleLine({}, {}, {}), "");
}

TEST(CommandCards, RunsSkipOtherEventsAndKeepTheFirstEvent) {
    Event first = withOutput(terminal("cd /app && npm test", "ok", "t1"), "4 passed");
    first.detail["duration_ms"] = JSON::n(1000);
    Event second = withOutput(terminal("npm test", "ok", "t2"), "9 passed");
    second.detail["duration_ms"] = JSON::n(500);
    second.detail["category"] = JSON::s("build");
    auto cards = Summarizer::commandCards({first, event("prompt"), second});
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].id, "t1");
    EXPECT_EQ(cards[0].command, "npm test");
    EXPECT_EQ(cards[0].full, "cd /app && npm test");
    EXPECT_EQ(cards[0].category, "test");
    EXPECT_EQ(cards[0].output, "4 passed");
    EXPECT_EQ(cards[0].repeats, 2);
    EXPECT_EQ(cards[0].duration_ms, 1500);
}

TEST(CommandCards, StatusChangeOrOtherCommandStartsANewCard) {
    auto cards = Summarizer::commandCards({terminal("make", "ok", "a"), terminal("make", "ok", "b"),
                                           terminal("make", "error", "c"), terminal("ls", "ok", "d"),
                                           terminal("make", "ok", "e")});
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0].repeats, 2);
    EXPECT_EQ(cards[1].repeats, 1);
    EXPECT_EQ(cards[1].status, "error");
    EXPECT_EQ(cards[3].id, "e");
    EXPECT_EQ(Summarizer::ruleLine({}, cards, {}).rfind("ran 5 commands (1 failed)", 0), 0u);
}

TEST(CommandCards, DurationOnlyAfterAJoin) {
    auto joined = Summarizer::commandCards({terminal("make"), terminal("make")});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].duration_ms, 0);
    auto single = Summarizer::commandCards({terminal("make")});
    EXPECT_EQ(single[0].duration_ms, std::nullopt);
    EXPECT_FALSE(single[0].toJSON().contains("duration_ms"));
    EXPECT_FALSE(single[0].toJSON().contains("exit_code"));
}

TEST(CommandCards, CommandFromTargetAndExitCodeTruncated) {
    Event e = event("terminal", "error");
    e.target = "git push";
    e.detail["exit_code"] = JSON::n(-2.7);
    auto cards = Summarizer::commandCards({e});
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].full, "git push");
    EXPECT_EQ(cards[0].category, "git");
    EXPECT_EQ(cards[0].exit_code, -2);
    EXPECT_EQ(Summarizer::commandCards({event("terminal")})[0].full, "");
}

TEST(RuleLine, PhrasesInOrder) {
    Event edit1 = event("file_edit");
    edit1.detail["path"] = JSON::s("/a.txt");
    Event edit2 = edit1;
    Event noPath = event("file_edit");
    auto cards = Summarizer::commandCards({terminal("make")});
    std::map<std::string, int64_t> counts{{"click", 2}, {"type", 1}, {"screenshot", 1}, {"web", 3}, {"prompt", 1}};
    EXPECT_EQ(Summarizer::ruleLine(counts, cards, {edit1, edit2, noPath}),
              "ran 1 command, edited 1 file, 3 computer-use actions, 1 screenshot, 3 web lookups");
}

TEST(RuleLine, FallbacksWhenNothingWasDone) {
    struct Case {
        std::map<std::string, int64_t> counts;
        std::string expected;
    } cases[] = {
        {{{"prompt", 2}, {"message", 3}}, "2 prompts, no tool use"},
        {{{"prompt", 0}}, "0 prompts, no tool use"},
        {{{"message", 10}, {"session", 2}}, "10 message, 2 session"},
        {{{"click", 0}, {"message", 1}}, "0 click, 1 message"},
    };
    for (const auto& c : cases) EXPECT_EQ(Summarizer::ruleLine(c.counts, {}, {}), c.expected);
}

}  // namespace
