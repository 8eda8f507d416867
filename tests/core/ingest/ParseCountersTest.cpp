#include "core/ingest/ParseCounters.hpp"

#include <gtest/gtest.h>

namespace {

const std::string code = "/h/.claude/projects/p/s.jsonl";
const std::string desktop = "/h/.config/Claude/local-agent-mode-sessions/x/.claude/projects/p/s.jsonl";
const std::string rollout = "/h/.codex/sessions/2025/rollout-1.jsonl";

std::string whose(ParseCounters& counters, const std::string& path, const char* record) {
    if (!record) return counters.whose(path, nullptr);
    const auto told = ParseCounters::Told::by(path, nlohmann::json::parse(record));
    return counters.whose(path, &told);
}

TEST(ParseCountersWhose, AFileKeyChangesAsItsRecordsTellMore) {
    struct Step {
        const std::string& path;
        const char* record;  // null: a bad line
        const char* key;
    };
    const std::vector<std::vector<Step>> files = {
        {{code, R"({"type":"user"})", "claude-code unknown"},
         {code, R"({"type":"user","version":"2.0.14"})", "claude-code 2.0.14"},
         {code, R"({"type":"user","version":7})", "claude-code 2.0.14"},
         {code, nullptr, "claude-code 2.0.14"}},
        {{desktop, nullptr, "claude-desktop unknown"},
         {desktop, R"({"entrypoint":"cli"})", "claude-code unknown"}},
        {{code, R"({"entrypoint":"local-agent"})", "claude-desktop unknown"}},
        {{rollout, R"({"version":"9","payload":{"type":"x"}})", "codex unknown"},
         {rollout, R"({"payload":{"cli_version":"0.46.0"}})", "codex 0.46.0"},
         {rollout, R"({"entrypoint":"local-agent","payload":{}})", "codex 0.46.0"}},
    };
    for (const auto& steps : files) {
        ParseCounters counters;
        for (const auto& step : steps)
            EXPECT_EQ(whose(counters, step.path, step.record), step.key) << step.path << " " << (step.record ? step.record : "-");
        // What the records told, gathered in turn (as a parser brought back gathers it), tells the same.
        ParseCounters gathered;
        ParseCounters::Told all;
        for (const auto& step : steps)
            if (step.record) all.then(ParseCounters::Told::by(step.path, nlohmann::json::parse(step.record)));
        EXPECT_EQ(gathered.whose(steps.back().path, &all), steps.back().key) << steps.back().path;
    }
}

TEST(ParseCountersWhose, ABadLineLearnsNothing) {
    ParseCounters counters;
    EXPECT_EQ(whose(counters, desktop, nullptr), "claude-desktop unknown");
    EXPECT_EQ(whose(counters, desktop, R"({"version":"1"})"), "claude-desktop 1");
}

TEST(ParseCountersDriftNote, Texts) {
    using Kinds = std::map<std::string, std::int64_t>;
    struct Case {
        Kinds kinds;
        std::int64_t silent;
        std::size_t skipped;
        std::optional<std::string> note;
    };
    const std::string lead = "Agent log format may have changed \u2014 ";
    const Case cases[] = {
        {{}, 0, 0, std::nullopt},
        {{{"foo", 19}}, 0, 0, std::nullopt},
        {{{"foo", 20}}, 0, 0, lead + "unknown record kinds: foo \u00D720"},
        {{{"a", 50}, {"b", 40}, {"c", 30}, {"d", 25}, {"e", 20}}, 0, 0,
         lead + "unknown record kinds: a \u00D750, b \u00D740, c \u00D730"},
        {{}, 1, 0, lead + "1 log file parsed to nothing"},
        {{}, 3, 0, lead + "3 log files parsed to nothing"},
        {{}, 0, 1, lead + "skipped 1 file that crashed the app"},
        {{{"foo", 25}}, 1, 2,
         lead + "unknown record kinds: foo \u00D725; 1 log file parsed to nothing; skipped 2 files that crashed the app"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseCounters::driftNote(c.kinds, c.silent, c.skipped), c.note);
}

TEST(ParseCountersDriftNote, ReadsTheCountersItWasGiven) {
    ParseCounters counters;
    for (int i = 0; i < 20; ++i) counters.unknownKind("foo");
    counters.skippedFile("/a.jsonl");
    counters.skippedFile("/a.jsonl");
    EXPECT_EQ(counters.driftNote(), "Agent log format may have changed \u2014 unknown record kinds: foo \u00D720; "
                                    "skipped 2 files that crashed the app");
}

}  // namespace
