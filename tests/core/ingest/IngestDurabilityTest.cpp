// What a read keeps when it is cut short: by a stop, a store that cannot be written, a damaged
// store; and how much of a long read others see while it runs.
#include "DamagedStore.hpp"
#include "IngestRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace {

std::string prompts(int count, const std::string& prefix = "u") {
    std::string lines;
    for (int n = 1; n <= count; ++n) lines += prompt(prefix + std::to_string(n));
    return lines;
}

std::size_t linesOf(const FakeLog& log, std::string_view part) {
    const auto lines = log.lines();
    return std::size_t(std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// What the store holds of the parse counts under a key.
Health::Count storedCount(IngestRig& rig, const std::string& key) {
    auto counts = Health::decode(rig.store->get("health.counts").value_or("{}")).value_or(Health::Counts{});
    return counts[key];
}

TEST(IngestSteps, ALongReadCommitsAsItGoesSoOthersSeeItsProgress) {
    IngestRig rig;
    Store other(rig.storePath, rig.fakeLog, rig.clock);  // another connection sees only what is committed
    std::vector<std::int64_t> seen;
    rig.hook([&](const nlohmann::json&) {
        seen.push_back(other.eventCount());
        rig.clock.advanceMs(100);  // each record takes 100 ms: a step is five records
    });
    const auto path = rig.claudeLog();
    IngestRig::write(path, prompts(12));
    rig.now(path);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 10, 10}));
    EXPECT_EQ(rig.store->eventCount(), 12);
    EXPECT_FALSE(rig.store->get("ingest.inflight"));
}

TEST(IngestSteps, AStopEndsTheReadAtItsNextLineWithWhatItReadCommitted) {
    for (const std::size_t workers : {0, 2}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        IngestRig rig;
        rig.workers = workers;
        int records = 0;
        rig.hook([&](const nlohmann::json&) {
            if (++records == 4) rig.ingest->stop();
        });
        const auto path = rig.claudeLog();
        const std::string lines = prompts(10);
        IngestRig::write(path, lines);
        rig.now(path);
        EXPECT_EQ(rig.store->eventCount(), 4);
        EXPECT_EQ(rig.offset(path)->offset, 4 * prompt("u1").size());
        EXPECT_FALSE(rig.store->get("ingest.inflight"));  // a stop is no crash
        rig.now(path);
        EXPECT_EQ(rig.store->eventCount(), 4);  // and nothing more is read
        // The next process reads on, and what the two counted is each line once.
        rig.restart();
        rig.now(path);
        EXPECT_EQ(rig.store->eventCount(), 10);
        EXPECT_EQ(storedCount(rig, "claude-code unknown"), (Health::Count{10, 10, 0, {}}));
    }
}

// A scan, whose commits take in the pieces ready of several files, leaves what reading one file
// at a time leaves: the same rows, change numbers included, with a call in one log merged with
// its result in the next, a session's metadata from two logs, an event dropped in the middle of
// a commit, an old log marked read.
TEST(IngestSteps, FilesReadTogetherStoreWhatOneFileAtATimeStores) {
    const std::string claude = R"({"sessionId":"s","uuid":"u1","timestamp":"2025-01-01T00:00:0)";
    const std::pair<std::string, std::string> logs[] = {
        {".claude/projects/p/a.jsonl",
         prompt("u1") + claude + R"(1.000Z","type":"assistant","message":{"content":[)"
                               R"({"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make"}}]}})" "\n"
                               R"({"type":"custom-title","sessionId":"s","customTitle":"first"})" "\n"},
        {".claude/projects/p/b.jsonl",
         claude + R"(2.000Z","type":"user","message":{"content":[)"
                  R"({"type":"tool_result","tool_use_id":"t1","content":"built"}]}})" "\n" +
             prompt("u1", "again") + R"({"type":"ai-title","sessionId":"s","aiTitle":"second"})" "\n"},
        {".codex/sessions/2025/01/01/rollout-c.jsonl",
         R"({"type":"session_meta","payload":{"id":"t1"}})" "\n"
         R"J({"timestamp":"2025-01-01T00:00:01.000Z","type":"response_item","payload":{"type":"custom_tool_call","call_id":"e1","name":"exec","input":"exec_command({cmd: \"make\"})"}})J" "\n"
         R"({"timestamp":"2025-01-01T00:00:02.000Z","type":"event_msg","payload":{"type":"item_completed","item":{"type":"CommandExecution","id":"i1","command":["make"],"exit_code":0}}})" "\n"},
        {".claude/projects/q/old.jsonl", prompt("u3")},
    };
    const auto lay = [&](IngestRig& rig) {
        for (const auto& [name, lines] : logs) IngestRig::write(rig.home + "/" + name, lines);
        rig.age(rig.home + "/" + logs[3].first, 4 * 86'400);
    };
    const auto table = [](IngestRig& rig, const char* sql) { return rig.store->exec(sql); };
    const char* events = "SELECT id, src_key, ts, session, agent, type, json, seq FROM events ORDER BY seq";
    const char* sessions = "SELECT id, json FROM sessions ORDER BY id";
    const char* files = "SELECT path, offset, fingerprint FROM files ORDER BY path";
    for (const std::size_t workers : {0, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        IngestRig together;
        together.workers = workers;
        together.remake();
        lay(together);
        together.started();
        ASSERT_EQ(table(together, "SELECT count(*) FROM files")[0][0], Store::Value(std::int64_t(4)));

        IngestRig apart;
        lay(apart);
        // Each file by itself, in the order the scan walked them.
        for (const char* root : {"/.claude/projects", "/.codex/sessions"})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(together.home + root))
                if (entry.is_regular_file())
                    apart.now(apart.home + entry.path().string().substr(together.home.size()));

        const auto stored = table(together, events);
        ASSERT_EQ(stored.size(), 3u);
        EXPECT_EQ(stored, table(apart, events));
        EXPECT_EQ(table(together, sessions), table(apart, sessions));
        // The same positions, under the other rig's home.
        auto positions = table(apart, files);
        for (auto& row : positions) std::get<std::string>(row[0]).replace(0, apart.home.size(), together.home);
        EXPECT_EQ(table(together, files), positions);
    }
}

TEST(IngestFailedWrites, AreLoggedOnceShownAndRetriedUntilTheStoreTakesThem) {
    struct Case {
        const char* name;
        std::string block, lift;
        const char* logged;
    };
    const Case cases[] = {
        {"full", "PRAGMA max_page_count=", "PRAGMA max_page_count=1000000", "database or disk is full"},
        {"read-only", "PRAGMA query_only=1", "PRAGMA query_only=0", "attempt to write a readonly database"},
    };
    for (const auto& c : cases) {
        IngestRig rig;
        rig.started();
        const auto path = rig.claudeLog();
        IngestRig::write(path, prompt("before"));
        rig.now(path);
        const auto pages = *Store::integerAt(rig.store->exec("SELECT page_count FROM pragma_page_count")[0], 0);
        rig.store->exec(c.block.back() == '=' ? c.block + std::to_string(pages) : c.block);

        IngestRig::write(path, prompts(300, std::string("x") + c.name));
        rig.stream->emit({path});
        IngestRig::write(path, prompt("more"));
        rig.stream->emit({path});
        rig.queue.advance(3);  // two retries, a second apart and then two seconds
        EXPECT_EQ(rig.store->eventCount(), 1) << c.name;
        EXPECT_EQ(linesOf(rig.fakeLog, std::string("RevedOzovez: cannot write to the store: ") + c.logged), 1u)
            << c.name;
        EXPECT_TRUE(rig.store->writeError()) << c.name;

        rig.store->exec(c.lift);
        rig.queue.advance(4);  // the next retry, four seconds after the last
        EXPECT_EQ(rig.store->eventCount(), 302) << c.name;
        EXPECT_EQ(rig.offset(path)->offset, std::filesystem::file_size(path)) << c.name;
        EXPECT_FALSE(rig.store->writeError()) << c.name;
        EXPECT_EQ(rig.queue.delayedCount(), 0u) << c.name;  // nothing left to retry
    }
}

// The refused step is read again from the last committed position by a parser as it was there:
// one that had seen the step would take the count's first copy for new usage and its next
// count for a repeat.
TEST(IngestFailedWrites, ARefusedStepIsReadAgainAsFromItsCommittedPosition) {
    IngestRig rig;
    rig.started();
    const auto path = rig.rollout();
    IngestRig::write(path, R"({"type":"session_meta","payload":{"id":"t1"}})" "\n" + tokenCount(1, 10, 10));
    rig.now(path);
    rig.store->exec("PRAGMA query_only=1");
    IngestRig::write(path, tokenCount(2, 10, 10) + tokenCount(3, 15, 5));
    rig.stream->emit({path});
    rig.store->exec("PRAGMA query_only=0");
    rig.queue.advance(1);  // the first retry
    EXPECT_EQ(usageIn(*rig.store, "t1"), (std::vector<double>{10, 5}));
    EXPECT_EQ(rig.offset(path)->offset, std::filesystem::file_size(path));
}

// With workers, the files after the refused one and the steps made ahead of it are dropped and
// read again, each file's events once and in file order.
TEST(IngestFailedWrites, ARefusedStepDropsWhatWasMadeAheadAndTheRetryReadsItOnce) {
    IngestRig rig;
    rig.workers = 2;
    rig.remake();
    rig.started();
    std::vector<std::string> paths;
    const std::string words(1000, 'w');
    for (const char* name : {"a.jsonl", "b.jsonl", "c.jsonl"}) {
        std::string lines;
        // Over five steps each, more than the workers may make ahead.
        for (int n = 0; n < 6000; ++n) lines += prompt(std::string(name) + std::to_string(n), words);
        IngestRig::write(rig.claudeLog(name), lines);
        paths.push_back(rig.claudeLog(name));
    }
    rig.store->exec("PRAGMA query_only=1");
    rig.stream->emit(paths);
    EXPECT_EQ(rig.store->eventCount(), 0);
    rig.store->exec("PRAGMA query_only=0");
    rig.queue.advance(1);  // the first retry
    EXPECT_EQ(rig.store->eventCount(), 18000);
    for (const auto& path : paths) EXPECT_EQ(rig.offset(path)->offset, std::filesystem::file_size(path)) << path;
    // Change numbers follow the files in turn and each file's lines.
    std::vector<std::pair<char, int>> lines;  // the file's letter and the line of each event, by change
    for (const auto& row : rig.store->exec("SELECT src_key FROM events ORDER BY seq")) {
        const std::string key = *Store::textAt(row, 0);
        const std::size_t dot = key.find(".jsonl");
        ASSERT_NE(dot, std::string::npos) << key;
        lines.emplace_back(key[dot - 1], std::stoi(key.substr(dot + 6)));
    }
    ASSERT_EQ(lines.size(), 18000u);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_EQ(lines.front(), std::pair('a', 0));
    EXPECT_EQ(lines.back(), std::pair('c', 5999));
}

// The counts go into the store with the lines they count: a step refused by the store and read
// again counts every line once.
TEST(IngestCountsOfACutRead, AStepTheStoreRefusedIsCountedOnceWhenReadAgain) {
    IngestRig rig;
    rig.started();
    const auto path = rig.claudeLog();
    IngestRig::write(path, prompt("u1"));
    rig.now(path);
    rig.store->exec("PRAGMA query_only=1");
    IngestRig::write(path, prompts(3, "v") + "[]\n");
    rig.stream->emit({path});
    ASSERT_EQ(rig.store->eventCount(), 1);
    rig.store->exec("PRAGMA query_only=0");
    rig.queue.advance(1);  // the first retry
    ASSERT_EQ(rig.store->eventCount(), 4);
    const Health::Count whole{4, 4, 1, {}};
    EXPECT_EQ(storedCount(rig, "claude-code unknown"), whole);
    EXPECT_EQ(rig.health().at("claude-code unknown"), whole);
}

TEST(IngestDamagedStore, IsReplacedAndEveryLogReadIntoTheNewOne) {
    TempDir kept;
    const std::string storePath = kept.file("store.sqlite");
    {
        IngestRig rig(storePath);
        const auto path = rig.claudeLog();
        IngestRig::write(path, prompts(200));
        rig.now(path);
        ASSERT_EQ(rig.store->eventCount(), 200);
    }
    damageAfterFirstPage(storePath);

    IngestRig rig(storePath);
    const auto path = rig.claudeLog();
    IngestRig::write(path, prompts(200));
    rig.started();
    EXPECT_EQ(rig.store->eventCount(), 200);
    EXPECT_EQ(rig.store->generation(), 1u);
    EXPECT_TRUE(rig.fakeLog.contains("RevedOzovez: found " + storePath + " damaged \u2014 moved aside to " +
                                     storePath + ".broken-"));
    bool movedAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(kept.path()))
        movedAside = movedAside || entry.path().filename().string().starts_with("store.sqlite.broken-");
    EXPECT_TRUE(movedAside);
}

}  // namespace
