#include "kit/summary/Summarizer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

constexpr int64_t kT0 = 1'740'816'000'000;  // 2025-03-01T08:00:00.000Z
constexpr int64_t kMinute = 60'000;

std::string at(int64_t ms) { return Time::string(Date{ms}); }

Event event(std::string type, int64_t ms, std::string status = "ok") {
    static int next = 0;
    std::string ref = "r" + std::to_string(++next);
    Event e(at(ms), "claude-code", "s1", std::move(type), std::move(status), std::nullopt, Src{"cc-jsonl", ref});
    e.id = ref;
    return e;
}

Event usage(std::optional<std::string> model, double in, double out = 0, double cache = 0) {
    Event e = event("usage", kT0);
    if (model) e.detail["model"] = JSON::s(*model);
    e.detail["in"] = JSON::n(in);
    e.detail["out"] = JSON::n(out);
    e.detail["cache"] = JSON::n(cache);
    return e;
}

std::vector<std::size_t> sizes(const std::vector<std::vector<Event>>& segments) {
    std::vector<std::size_t> out;
    for (const auto& s : segments) out.push_back(s.size());
    return out;
}

TEST(Split, GapOfExactly1800SecondsStaysInTheSegment) {
    EXPECT_EQ(sizes(Summarizer::split({event("prompt", kT0), event("message", kT0 + 1'800'000)})),
              (std::vector<std::size_t>{2}));
    EXPECT_EQ(sizes(Summarizer::split({event("prompt", kT0), event("message", kT0 + 1'800'500)})),
              (std::vector<std::size_t>{1, 1}));
    EXPECT_TRUE(Summarizer::split({}).empty());
}

TEST(Split, GapCountsFromThePreviousEventsEndOnly) {
    Event longCommand = event("terminal", kT0);
    longCommand.end_ts = at(kT0 + 60 * kMinute);
    // 40 minutes after the long command's start, but before its end: same segment.
    EXPECT_EQ(sizes(Summarizer::split({longCommand, event("message", kT0 + 40 * kMinute)})),
              (std::vector<std::size_t>{2}));
    // Only the previous event is remembered, not the latest end so far.
    Event longer = longCommand;
    longer.end_ts = at(kT0 + 180 * kMinute);
    EXPECT_EQ(sizes(Summarizer::split(
                  {longer, event("message", kT0 + 10 * kMinute), event("message", kT0 + 50 * kMinute)})),
              (std::vector<std::size_t>{2, 1}));
}

TEST(Split, UnreadableTimesNeverOpenASegment) {
    Event unreadable = event("message", kT0);
    unreadable.ts = "yesterday";
    EXPECT_EQ(sizes(Summarizer::split({event("prompt", kT0), unreadable, event("message", kT0 + kMinute)})),
              (std::vector<std::size_t>{2, 1}));
    Event unreadableWithEnd = unreadable;
    unreadableWithEnd.end_ts = at(kT0 + kMinute);
    EXPECT_EQ(sizes(Summarizer::split({event("prompt", kT0), unreadableWithEnd, event("message", kT0 + 2 * kMinute)})),
              (std::vector<std::size_t>{3}));
}

TEST(Summarize, FieldsOfASegment) {
    Event prompt = event("prompt", kT0);
    prompt.detail["text"] = JSON::s("fix the build");
    Event tool = event("tool", kT0 + kMinute, "error");
    tool.end_ts = at(kT0 + 5 * kMinute);
    Event failedMessage = event("message", kT0 + 2 * kMinute, "error");
    Event computerUse = event("click", kT0 + 3 * kMinute);
    computerUse.detail["actions"] = JSON::n(3);
    JSONMap meta{{"cwd_label", JSON::s("app")}, {"cost_usd", JSON::n(0.5)}};
    auto s = Summarizer::summarize("s1", {prompt, tool, failedMessage, computerUse}, meta, Date{kT0});
    EXPECT_EQ(s.id, "s1@" + at(kT0));
    EXPECT_EQ(s.start, at(kT0));
    EXPECT_EQ(s.end, at(kT0 + 5 * kMinute));
    EXPECT_EQ(s.title, "fix the build");
    EXPECT_EQ(s.agent, "claude-code");
    EXPECT_EQ(s.cwd_label, "app");
    EXPECT_EQ(s.counts, (std::map<std::string, int64_t>{{"message", 1}, {"prompt", 1}, {"tool", 1}}));
    EXPECT_EQ(s.failures, 1);
    EXPECT_EQ(s.cost_usd, 0.5);
    EXPECT_EQ(s.cost_estimated, std::nullopt);
    EXPECT_FALSE(s.llm);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.line, "1 prompt, no tool use");
}

TEST(Summarize, TitleRules) {
    std::string fifty(50, 'a');
    Event twoLines = event("prompt", kT0);
    twoLines.detail["text"] = JSON::s(fifty + "\n" + fifty);
    Event subAgentPrompt = event("prompt", kT0);
    subAgentPrompt.parent = "agent-1";
    subAgentPrompt.detail["text"] = JSON::s("from a sub-agent");
    Event noText = event("prompt", kT0);
    Event laterPrompt = event("prompt", kT0 + kMinute);
    laterPrompt.detail["text"] = JSON::s("second");
    std::string longTitle(200, 't');

    auto title = [](std::vector<Event> events, JSONMap meta = {}) {
        return Summarizer::summarize("s1", events, meta, Date{kT0}).title;
    };
    EXPECT_EQ(title({twoLines}), fifty + " " + std::string(19, 'a') + "…");
    EXPECT_EQ(title({twoLines}, {{"title", JSON::s(longTitle)}}), longTitle);
    EXPECT_EQ(title({twoLines}, {{"title", JSON::n(1)}, {"agent_name", JSON::s("helper")}}), "helper");
    EXPECT_EQ(title({subAgentPrompt, twoLines}), fifty + " " + std::string(19, 'a') + "…");
    EXPECT_EQ(title({noText, laterPrompt}), "Untitled session");
    EXPECT_EQ(title({event("message", kT0)}), "Untitled session");
}

TEST(Summarize, AgentFallsBackToMetadata) {
    Event e = event("message", kT0);
    e.agent = "unknown";
    EXPECT_EQ(Summarizer::summarize("s1", {e}, {{"agent", JSON::s("codex-cli")}}, Date{kT0}).agent, "codex-cli");
    EXPECT_EQ(Summarizer::summarize("s1", {e}, {}, Date{kT0}).agent, "unknown");
}

TEST(Summarize, RunningOnlyWhileTheLastEventIsRecent) {
    std::vector<Event> withRunning{event("terminal", kT0, "running"), event("message", kT0 + kMinute)};
    Date last{kT0 + kMinute};
    EXPECT_TRUE(Summarizer::summarize("s1", withRunning, {}, Date{last.ms + 9 * kMinute}).running);
    EXPECT_FALSE(Summarizer::summarize("s1", withRunning, {}, Date{last.ms + 11 * kMinute}).running);
    std::vector<Event> finished{event("terminal", kT0), event("message", kT0 + kMinute)};
    EXPECT_FALSE(Summarizer::summarize("s1", finished, {}, Date{last.ms + kMinute}).running);
    withRunning.back().ts = "not a time";
    EXPECT_FALSE(Summarizer::summarize("s1", withRunning, {}, Date{kT0}).running);
}

TEST(AddUsage, SumsModelsAndEstimate) {
    auto s = Summarizer::summarize("s1", {event("message", kT0)}, {}, Date{kT0});
    Summarizer::addUsage(s, {});
    EXPECT_EQ(s.tokens_in, std::nullopt);
    EXPECT_EQ(s.cost_usd, std::nullopt);

    Event withEffort = usage("gpt-5-mini", 0.9, 10, 5);
    withEffort.detail["effort"] = JSON::s("high");
    Summarizer::addUsage(s, {usage("gpt-5", 1000.6, 20), usage("gpt-5", 0, 1), withEffort});
    EXPECT_EQ(s.tokens_in, 1001);
    EXPECT_EQ(s.tokens_out, 31);
    EXPECT_EQ(s.tokens_cache, 5);
    EXPECT_EQ(s.model, "gpt-5");
    EXPECT_EQ(s.models, (std::map<std::string, int64_t>{{"gpt-5", 2}, {"gpt-5-mini", 1}}));
    EXPECT_EQ(s.effort, "high");
    EXPECT_EQ(s.cost_estimated, true);
    EXPECT_NEAR(*s.cost_usd, (1.25 * 1000.6 + 10 * 21 + 0.25 * 0.9 + 0.025 * 5 + 2 * 10) / 1e6, 1e-12);
}

TEST(AddUsage, CostFromMetadataIsNeverReplaced) {
    auto s = Summarizer::summarize("s1", {event("message", kT0)}, {{"cost_usd", JSON::n(2)}}, Date{kT0});
    Summarizer::addUsage(s, {usage("gpt-5", 1'000'000)});
    EXPECT_EQ(s.cost_usd, 2);
    EXPECT_EQ(s.cost_estimated, std::nullopt);
}

TEST(AddUsage, TokenSumsBeyond64BitsAreClamped) {
    auto s = Summarizer::summarize("s1", {event("message", kT0)}, {}, Date{kT0});
    Summarizer::addUsage(s, {usage(std::nullopt, 1e300, -1e300), usage(std::nullopt, 1e300)});
    EXPECT_EQ(s.tokens_in, INT64_MAX);
    EXPECT_EQ(s.tokens_out, INT64_MIN);
    EXPECT_EQ(s.tokens_cache, 0);
    EXPECT_EQ(s.model, std::nullopt);
    EXPECT_EQ(s.models, std::nullopt);
    EXPECT_EQ(s.cost_usd, std::nullopt);
}

TEST(EstimateCost, ExactModelsOnly) {
    EXPECT_EQ(Summarizer::estimateCost({usage("gpt-5", 1'000'000)}), 1.25);
    EXPECT_EQ(Summarizer::estimateCost({}), 0);
    EXPECT_EQ(Summarizer::estimateCost({usage("gpt-5", 1), usage("claude-sonnet-4", 1)}), std::nullopt);
    EXPECT_EQ(Summarizer::estimateCost({usage("gpt-5-2025", 1)}), std::nullopt);
    EXPECT_EQ(Summarizer::estimateCost({usage(std::nullopt, 1)}), std::nullopt);
    EXPECT_EQ(Summarizer::estimateCost({usage("gpt-5", 1e308, 1e308)}), std::nullopt);  // not finite
}

TEST(SummaryJSON, RoundTripAndStrictReading) {
    auto s = Summarizer::summarize("s1", {event("message", kT0)}, {}, Date{kT0});
    Summarizer::addUsage(s, {usage("gpt-5", 10)});
    s.cards = Summarizer::commandCards({event("terminal", kT0)});
    s.parent = "p";
    nlohmann::json encoded = s.toJSON();
    EXPECT_EQ(SessionSummary::fromJSON(encoded), s);
    EXPECT_FALSE(encoded.contains("replies"));
    EXPECT_FALSE(encoded.contains("cwd_label"));

    nlohmann::json extra = encoded;
    extra["unknown"] = 1;
    extra["replies"] = nullptr;
    EXPECT_EQ(SessionSummary::fromJSON(extra), s);
    for (const char* key : {"id", "counts", "cards", "running", "llm"}) {
        nlohmann::json missing = encoded;
        missing.erase(key);
        EXPECT_EQ(SessionSummary::fromJSON(missing), std::nullopt) << key;
    }
    nlohmann::json wrongKind = encoded;
    wrongKind["tokens_in"] = "10";
    EXPECT_EQ(SessionSummary::fromJSON(wrongKind), std::nullopt);
    nlohmann::json badCard = encoded;
    badCard["cards"][0].erase("output");
    EXPECT_EQ(SessionSummary::fromJSON(badCard), std::nullopt);
}

TEST(LLMOut, LineRequiredMapsOptional) {
    using LLMOut = Summarizer::LLMOut;
    EXPECT_EQ(LLMOut::fromText(R"({"line":"did it","other":1})"), (LLMOut{"did it", std::nullopt, std::nullopt}));
    EXPECT_EQ(LLMOut::fromText(R"({"line":"x","cards":{"c1":"ok"}})")->cards,
              (std::map<std::string, std::string>{{"c1", "ok"}}));
    EXPECT_EQ(LLMOut::fromText(R"({"cards":{}})"), std::nullopt);
    EXPECT_EQ(LLMOut::fromText(R"({"line":"x","cards":{"c1":1}})"), std::nullopt);
    EXPECT_EQ(LLMOut::fromText("not json"), std::nullopt);
    LLMOut words{"line", std::map<std::string, std::string>{{"c", "t"}}, std::nullopt};
    EXPECT_EQ(words.toJSON(), nlohmann::json::parse(R"({"line":"line","cards":{"c":"t"}})"));
    EXPECT_EQ(LLMOut::fromJSON(words.toJSON()), words);
}

}  // namespace
