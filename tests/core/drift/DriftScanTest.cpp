#include "core/drift/DriftScan.hpp"

#include "../codexdb/CodexFiles.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"

#include "FakeClock.hpp"
#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// What a test looks at in one source.
struct Counted {
    std::int64_t records = 0;
    std::int64_t errors = 0;
    std::int64_t files = 0;
    std::map<std::string, std::int64_t> kinds;  // kind to its record count
    bool operator==(const Counted&) const = default;
};

std::map<std::string, Counted> counted(const Drift::Sources& sources) {
    std::map<std::string, Counted> out;
    for (const auto& [name, source] : sources) {
        auto& entry = out[name];
        entry = {source.records, source.errors, source.files, {}};
        for (const auto& [kind, found] : source.kinds) entry.kinds[kind] = found.n;
    }
    return out;
}

void PrintTo(const Counted& c, std::ostream* os) {
    *os << "{records " << c.records << ", errors " << c.errors << ", files " << c.files << ", kinds";
    for (const auto& [kind, n] : c.kinds) *os << " " << kind << "=" << n;
    *os << "}";
}

class DriftScanTest : public ::testing::Test {
protected:
    // Lines, each ended by a line feed.
    std::string write(const std::string& relative, const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return home.write(relative, text);
    }
    Drift::Scan scanned() {
        Drift::Scan scan(since, redact);
        scan.all(paths);
        return scan;
    }

    TempDir home;
    Paths paths = Paths::fromEnvironment({{"HOME", home.path()}});
    SystemClock clock;
    Date since{clock.nowMs() - 86'400'000};
    std::string sinceTS = Time::string(since);
    std::string nowTS = Time::string(Date{clock.nowMs()});
    FakeDefaults defaults;
    FakeLog log;
    Redactor redact{home.path(), "", defaults, log};
};

Json claudeRecord(const std::string& type, const std::string& timestamp, Json more = Json::object()) {
    Json record = {{"type", type}, {"timestamp", timestamp}};
    record.update(more);
    return record;
}

TEST_F(DriftScanTest, CountsWhatEachLogFileHoldsInsideTheWindow) {
    const std::string old = "2000-01-01T00:00:00.000Z";
    const std::string code = ".claude/projects/p/";
    const std::string desktop = ".config/Claude/local-agent-mode-sessions/s/o/.claude/projects/p/";
    const std::string rollouts = ".codex/sessions/2026/12/16/";
    const std::string bash = R"({"type":"assistant","timestamp":")" + old +
                             R"(","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{}}]}})";
    const auto result = [&](const std::string& id) {
        return claudeRecord("user", nowTS,
                            {{"toolUseResult", {{"stdout", "ok"}}},
                             {"message", {{"content", Json::array({{{"type", "tool_result"}, {"tool_use_id", id}}})}}}})
            .dump();
    };
    const std::string huge = claudeRecord("user", nowTS, {{"message", {{"content", std::string(1'500'000, 'x')}}}}).dump();
    struct File {
        std::string path;
        std::string bytes;
    };
    struct Case {
        std::string name;
        std::vector<File> files;
        std::map<std::string, Counted> sources;
        std::string kind;  // when set, a field that kind must have
        std::string field;
    };
    const auto lines = [](std::initializer_list<std::string> all) {
        std::string text;
        for (const auto& line : all) text += line + "\n";
        return text;
    };
    const std::vector<Case> cases = {
        {"the window start is inside, no timestamp is inside, older is not",
         {{code + "a.jsonl", lines({claudeRecord("user", sinceTS).dump(), R"({"type":"user"})",
                                    claudeRecord("user", old).dump()})}},
         {{"claude-code", {2, 0, 1, {{"user", 2}}}}}},
        {"an all-old file adds only its bad lines",
         {{code + "a.jsonl", lines({claudeRecord("user", old).dump(), "not json", "[1]"})}},
         {{"claude-code", {0, 2, 0, {}}}}},
        {"an entry point moves the rest of the file",
         {{desktop + "a.jsonl", lines({claudeRecord("user", nowTS).dump(),
                                       claudeRecord("user", nowTS, {{"entrypoint", "cli"}}).dump(),
                                       claudeRecord("assistant", nowTS).dump()})}},
         {{"claude-desktop", {1, 0, 1, {{"user", 1}}}}, {"claude-code", {2, 0, 0, {{"user", 1}, {"assistant", 1}}}}}},
        {"a result named by a call made in an older record",
         {{code + "a.jsonl", lines({bash, result("t1")})}},
         {{"claude-code", {1, 0, 1, {{"user", 1}}}}},
         "user",
         "toolUseResult<Bash>.stdout"},
        {"a result whose call is not known",
         {{code + "a.jsonl", lines({bash, result("t9")})}},
         {{"claude-code", {1, 0, 1, {{"user", 1}}}}},
         "user",
         "toolUseResult<?>"},
        {"a system record's kind carries its subtype",
         {{code + "a.jsonl", lines({claudeRecord("system", nowTS, {{"subtype", "turn_duration"}, {"durationMs", 4}}).dump()})}},
         {{"claude-code", {1, 0, 1, {{"system/turn_duration", 1}}}}},
         "system/turn_duration",
         "durationMs"},
        {"a session header with a payload type",
         {{rollouts + "rollout-1.jsonl",
           lines({R"({"type":"session_meta","payload":{"type":"x","cli_version":"0.9"}})",
                  R"({"type":"response_item","payload":{"type":"message"}})"})}},
         {{"codex", {2, 0, 1, {{"session_meta/x", 1}, {"response_item/message", 1}}}}}},
        {"a workflow journal is skipped beside a read sibling",
         {{code + "subagents/workflows/w/journal.jsonl", lines({claudeRecord("user", nowTS).dump()})},
          {code + "subagents/workflows/w/agent.jsonl", lines({claudeRecord("user", nowTS).dump()})}},
         {{"claude-code", {1, 0, 1, {{"user", 1}}}}}},
        {"a rollout not named so and a file outside the sessions are not read",
         {{rollouts + "other.jsonl", lines({R"({"type":"turn_context"})"})},
          {".codex/history.jsonl", lines({R"({"type":"turn_context"})"})}},
         {}},
        {"index files, one not an object",
         {{".config/Claude/claude-code-sessions/a/b/local_1.json", R"({"title":"t","sessionId":"s"})"},
          {".config/Claude/local-agent-mode-sessions/a/b/local_2.json", "[1]"},
          {".config/Claude/claude-code-sessions/a/b/other.json", "{}"},
          {".config/Claude/claude-code-sessions/a/local_3.json", "{}"}},
         {{"claude-desktop", {1, 1, 2, {{"session-index", 1}}}}},
         "session-index",
         "title"},
        {"a line across a chunk boundary is read once",
         {{code + "a.jsonl", lines({claudeRecord("user", nowTS).dump(), huge, claudeRecord("user", nowTS).dump()})}},
         {{"claude-code", {3, 0, 1, {{"user", 3}}}}}},
        {"an unfinished last line is not read",
         {{code + "a.jsonl", lines({claudeRecord("user", nowTS).dump()}) + claudeRecord("user", nowTS).dump()}},
         {{"claude-code", {1, 0, 1, {{"user", 1}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home.path());
        fs::create_directories(home.path());
        for (const auto& file : c.files) home.write(file.path, file.bytes);

        const auto scan = scanned();

        EXPECT_EQ(counted(scan.out), c.sources);
        if (!c.kind.empty()) {
            const auto& fields = scan.out.begin()->second.kinds.at(c.kind).fields;
            EXPECT_TRUE(fields.contains(c.field)) << c.field;
        }
    }
}

TEST_F(DriftScanTest, PassesOverWhatIsNoRegularFileOrFolder) {
    write(".claude/projects/p/a.jsonl", {claudeRecord("user", nowTS).dump()});
    ASSERT_EQ(::mkfifo(home.file(".claude/projects/p/fifo.jsonl").c_str(), 0600), 0);
    // A link to a folder of logs is not followed.
    write("elsewhere/b.jsonl", {claudeRecord("user", nowTS).dump()});
    fs::create_directory_symlink(home.file("elsewhere"), home.file(".claude/projects/linked"));
    // An index folder that cannot be listed gives nothing; the others go on.
    write(".config/Claude/claude-code-sessions/a/b/local_1.json", {"{}"});
    write(".config/Claude/claude-code-sessions/z/b/local_2.json", {"{}"});
    fs::permissions(home.file(".config/Claude/claude-code-sessions/a"), fs::perms::none);

    const auto scan = scanned();

    fs::permissions(home.file(".config/Claude/claude-code-sessions/a"), fs::perms::owner_all);
    EXPECT_EQ(scan.out.at("claude-code").records, 1);
    // Root may list any folder; anyone else skips the closed one.
    EXPECT_EQ(scan.out.at("claude-desktop").files, ::geteuid() == 0 ? 2 : 1);
}

TEST_F(DriftScanTest, ReadsCodexDatabasesWithinTheWindow) {
    const std::string dir = home.file(".codex");
    fs::create_directories(dir);
    struct Case {
        std::string name;
        bool history;
        bool state;
        std::vector<std::tuple<CodexFiles::Value, std::int64_t, std::string>> items;  // thread, created, json
        std::optional<Counted> codex;
        std::map<std::string, std::int64_t> versions;
    };
    const std::string message = R"({"type":"userMessage","content":[]})";
    const std::vector<Case> cases = {
        {"versions per thread",
         true,
         true,
         {{std::string("t1"), since.ms, message}, {std::string("t1"), since.ms, message}, {std::string("t2"), since.ms, message}},
         Counted{3, 0, 2, {{"item:userMessage", 3}, {"table:thread_items", 1}, {"table:thread_turns", 1}, {"table:threads", 1}}},
         {{"0.9", 2}}},
        {"the window's boundary in milliseconds",
         true,
         true,
         {{std::string("t1"), since.ms - 1, message}, {std::string("t1"), since.ms, R"({"type":7})"}},
         Counted{1, 0, 1, {{"item:?", 1}, {"table:thread_items", 1}, {"table:thread_turns", 1}, {"table:threads", 1}}},
         {{"0.9", 1}}},
        {"a thread id that is no text, and items that are no objects",
         true,
         true,
         {{std::monostate{}, since.ms, message}, {std::string("t1"), since.ms, "[1]"}, {std::string("t1"), since.ms, "x"}},
         Counted{1, 2, 1, {{"item:userMessage", 1}, {"table:thread_items", 1}, {"table:thread_turns", 1}, {"table:threads", 1}}},
         {}},
        {"no item in the window",
         true,
         true,
         {},
         Counted{0, 0, 0, {{"table:thread_items", 1}, {"table:thread_turns", 1}, {"table:threads", 1}}},
         {}},
        {"no state database",
         true,
         false,
         {{std::string("t1"), since.ms, message}},
         Counted{1, 0, 1, {{"item:userMessage", 1}, {"table:thread_items", 1}, {"table:thread_turns", 1}}},
         {}},
        {"no history", false, true, {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            CodexSchema schema;
            if (!c.state) schema.threads.clear();
            CodexFiles files(dir, schema);
            if (c.state) files.thread({.id = "t1", .version = std::string("0.9")});
            if (c.state) files.thread({.id = "t2"});
            for (const auto& [thread, created, item] : c.items)
                CodexFiles::run(files.history(),
                                "INSERT INTO thread_items (thread_id, created_at_ms, item_json) VALUES (?, ?, ?)",
                                {thread, created, item});
            if (!c.history) fs::remove(dir + "/thread_history_1.sqlite");
        }
        if (!c.history) fs::remove(dir + "/thread_history_1.sqlite");

        Drift::Scan scan(since, redact);
        scan.codexDB(dir);

        if (!c.codex) {
            EXPECT_TRUE(scan.out.empty());
            continue;
        }
        ASSERT_TRUE(scan.out.contains("codex"));
        EXPECT_EQ(counted(scan.out).at("codex"), *c.codex);
        EXPECT_EQ(scan.out.at("codex").versions, c.versions);
        const auto& items = scan.out.at("codex").kinds.at("table:thread_items");
        EXPECT_EQ(items.fields.at("thread_id"), (Drift::Field{{"text"}, 1}));
        EXPECT_EQ(items.fields.at("created_at_ms"), (Drift::Field{{"integer"}, 1}));
    }
}

TEST_F(DriftScanTest, AWindowOutsideTheClockGivesNothing) {
    write(".claude/projects/p/a.jsonl", {claudeRecord("user", nowTS).dump()});
    EXPECT_EQ(Drift::scan(1, paths, redact, clock).at("claude-code").records, 1);
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (const double days : {std::nan(""), infinity, -infinity, 1e12}) {
        SCOPED_TRACE(days);
        EXPECT_TRUE(Drift::scan(days, paths, redact, clock).empty());
    }
    // A window ending in the future still makes the Codex source when its history is there.
    fs::create_directories(home.file(".codex"));
    { CodexFiles files(home.file(".codex")); }
    EXPECT_EQ(Drift::scan(-1, paths, redact, clock).at("codex").records, 0);
}

}  // namespace
