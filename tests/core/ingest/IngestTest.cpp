#include "IngestRig.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>

namespace {

std::uint64_t sizeOf(const std::string& path) { return std::filesystem::file_size(path); }

TEST(IngestWanted, ByPathAlone) {
    const std::pair<const char*, bool> cases[] = {
        {"/h/.claude/projects/p/s.jsonl", true},
        {"/h/.claude/projects/p/s.json", false},
        {"/h/.claude/projects/p/subagents/workflows/w/journal.jsonl", false},
        {"/h/.claude/projects/p/subagents/other/journal.jsonl", true},
        {"/h/.claude/projects/p/subagents/workflows/w/agent.jsonl", true},
        {"/h/.config/Claude/local-agent-mode-sessions/a/b.jsonl", false},
        {"/h/.config/Claude/local-agent-mode-sessions/a/.claude/projects/p/s.jsonl", true},
        {"/h/.codex/history.jsonl", false},
        {"/h/.codex/sessions/2025/01/01/rollout-x.jsonl", true},
        {"/h/.codex/sessions/rollout-x.jsonl", true},
        {"/h/.codex/sessions/2025/other.jsonl", false},
        {"/h/.codex/archived/rollout-x.jsonl", false},
        {"/anywhere/rollout-x.jsonl", true},
        {"/h/.codex/state_5.sqlite", false},
    };
    for (const auto& [path, wanted] : cases) EXPECT_EQ(Ingest::wanted(path), wanted) << path;
}

TEST(IngestRoots, DesktopAgentModeLivesInTheConfigFolder) {
    const auto paths = Paths::fromEnvironment({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/h/conf"}});
    EXPECT_EQ(Ingest::roots(paths), (std::vector<std::string>{"/h/.claude/projects",
                                                              "/h/conf/Claude/local-agent-mode-sessions", "/h/.codex"}));
}

TEST(Ingest, StartScansThenWatchesEveryRootAlsoThoseNotMadeYet) {
    IngestRig rig;
    const auto path = rig.claudeLog();
    IngestRig::write(path, prompt("u1"));
    rig.ingest->start();
    EXPECT_EQ(rig.stream->watched, Ingest::roots(rig.paths));
    EXPECT_EQ(rig.store->eventCount(), 0);  // the scan runs on the queue
    rig.run();
    EXPECT_EQ(rig.store->eventCount(), 1);
    EXPECT_EQ(rig.offset(path)->offset, sizeOf(path));
    EXPECT_EQ(rig.codex->syncs, 1);
    EXPECT_FALSE(rig.codex->lastBackfillAll);
    EXPECT_EQ(rig.changes, 1);
}

TEST(Ingest, APartialLineWaitsForItsLineFeed) {
    IngestRig rig;
    const auto path = rig.claudeLog();
    std::string line = prompt("u1");
    line.pop_back();
    IngestRig::write(path, line);
    rig.now(path);
    EXPECT_EQ(rig.store->eventCount(), 0);
    EXPECT_FALSE(rig.offset(path));
    IngestRig::write(path, "\n");
    rig.now(path);
    EXPECT_EQ(rig.store->eventCount(), 1);
    EXPECT_EQ(rig.offset(path)->offset, sizeOf(path));
    EXPECT_EQ(rig.changes, 1);
}

TEST(Ingest, OnlyTheBytesAfterTheLastLineFeedWait) {
    IngestRig rig;
    const auto path = rig.claudeLog();
    const std::string first = prompt("u1");
    IngestRig::write(path, first + R"({"type":"user")");
    rig.now(path);
    EXPECT_EQ(rig.offset(path)->offset, first.size());
    EXPECT_EQ(rig.store->eventCount(), 1);
}

TEST(Ingest, ATruncatedReplacedOrRewrittenFileIsReadAgainFromItsStart) {
    enum class Change { truncated, replaced, rewrittenLonger };
    struct Case {
        Change change;
        int events;  // merged by source key, never doubled
    };
    for (const auto& c : {Case{Change::truncated, 2}, Case{Change::replaced, 3}, Case{Change::rewrittenLonger, 6}}) {
        IngestRig rig;
        const auto path = rig.claudeLog();
        IngestRig::write(path, prompt("u1") + prompt("u2"));
        rig.now(path);
        const auto before = *rig.offset(path);
        switch (c.change) {
        case Change::truncated:
            IngestRig::write(path, prompt("u1"), false);
            break;
        case Change::replaced:
            IngestRig::write(path + ".new", prompt("u1") + prompt("u2") + prompt("u3"));
            std::filesystem::rename(path + ".new", path);
            break;
        case Change::rewrittenLonger:  // in place: same inode, longer, other lines before the old end
            IngestRig::write(path, prompt("v1") + prompt("v2") + prompt("v3") + prompt("v4"), false);
            break;
        }
        rig.now(path);
        const int which = int(c.change);
        EXPECT_EQ(rig.store->eventCount(), c.events) << which;
        EXPECT_EQ(rig.offset(path)->offset, sizeOf(path)) << which;
        EXPECT_EQ(rig.offset(path)->inode != before.inode, c.change == Change::replaced) << which;
        EXPECT_EQ(rig.fakeLog.contains(path + " was rewritten"), c.change == Change::rewrittenLonger) << which;
    }
}

TEST(Ingest, FirstSeenFilesOlderThanThreeDaysAreMarkedRead) {
    IngestRig rig;
    rig.agedLog("edge.jsonl", prompt("e1"), 259'200);
    const auto old = rig.agedLog("old.jsonl", prompt("o1"), 259'201);
    rig.ingest->start();
    rig.run();
    EXPECT_EQ(rig.store->events("s").size(), 1u);
    EXPECT_EQ(rig.store->events("s")[0].src.ref, "prompt:e1");
    EXPECT_EQ(rig.offset(old)->offset, sizeOf(old));

    IngestRig::write(old, prompt("o2"));
    rig.stream->emit({old});
    EXPECT_EQ(rig.store->eventCount(), 2);

    bool done = false;
    rig.ingest->rescan(std::nullopt, [&] { done = true; });
    rig.run();
    EXPECT_TRUE(done);
    EXPECT_EQ(rig.store->eventCount(), 3);
    EXPECT_TRUE(rig.codex->lastBackfillAll);
}

// Everything in a root made while the process runs came since: an agent's first run, or its
// folder put back. Its old files are not marked read, nor Codex's old threads.
TEST(Ingest, ARootThatAppearsLaterIsReadWhole) {
    IngestRig rig;
    rig.ingest->start();
    rig.run();
    rig.agedLog("old.jsonl", prompt("o1"), 10 * 86'400);
    rig.agedLog("new.jsonl", prompt("n1"), 60);
    rig.stream->appear(rig.home + "/.claude/projects");
    rig.run();
    EXPECT_EQ(rig.store->eventCount(), 2);
    EXPECT_EQ(rig.codex->syncs, 1);  // the scan's: this is not Codex's root
    EXPECT_EQ(rig.changes, 1);

    const auto rollout = rig.rollout();
    IngestRig::write(rollout, R"({"type":"session_meta","payload":{"id":"t1"}})" "\n" + tokenCount(1, 10, 10));
    rig.age(rollout, 10 * 86'400);
    rig.stream->appear(rig.codexRoot());
    rig.run();
    EXPECT_EQ(usageIn(*rig.store, "t1"), (std::vector<double>{10}));
    EXPECT_EQ(rig.codex->syncs, 2);
    EXPECT_TRUE(rig.codex->lastBackfillAll);

    // Lines written later are read as usual.
    IngestRig::write(rig.claudeLog("old.jsonl"), prompt("o2"));
    rig.stream->emit({rig.claudeLog("old.jsonl")});
    EXPECT_EQ(rig.store->eventCount(), 4);
}

TEST(Ingest, RescanOfDaysReadsRecentFilesAndRestoresTheWindow) {
    IngestRig rig;
    rig.agedLog("recent.jsonl", prompt("r1"), 3600);
    const auto older = rig.agedLog("older.jsonl", prompt("o1"), 2 * 86'400);
    rig.ingest->start();
    rig.run();
    EXPECT_EQ(rig.store->eventCount(), 2);

    int done = 0;
    rig.ingest->rescan(1, [&] { ++done; });
    rig.run();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(rig.store->eventCount(), 2);  // the older file's event stays, though not read again
    EXPECT_EQ(rig.offset(older)->offset, sizeOf(older));
    EXPECT_EQ(rig.codex->lastBackfillSeconds, 86'400.0);
    EXPECT_FALSE(rig.codex->lastBackfillAll);

    rig.stream->emit({rig.codexRoot() + "/state_5.sqlite"});
    EXPECT_EQ(rig.codex->lastBackfillSeconds, Ingest::defaultBackfill);
}

// Something named like a log that is no file is never opened, read or waited on (a FIFO would
// wait for a writer, /dev/zero never end), and said once however often it is named.
TEST(Ingest, AFifoDeviceOrFolderNamedLikeALogIsPassedOverWithOneLogLine) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
    };
    for (const auto& c : std::vector<Case>{
             {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
             {"/dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
             {"/dev/null", [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); }},
             {"folder", [](const std::string& path) { std::filesystem::create_directories(path); }},
         }) {
        IngestRig rig;
        IngestRig::write(rig.claudeLog("s.jsonl"), prompt("u1"));
        const auto odd = rig.claudeLog("odd.jsonl");
        c.make(odd);
        rig.started();
        EXPECT_EQ(rig.store->eventCount(), 1) << c.name;
        rig.stream->emit({odd});
        rig.now(odd);
        rig.ingest->rescan(std::nullopt, {});
        rig.run();
        EXPECT_FALSE(rig.offset(odd)) << c.name;
        EXPECT_EQ(rig.fakeLog.count(odd + " is not a regular file; it is not read"), 1u) << c.name;
        // Nothing holds a FIFO open: a writer finds no reader.
        if (std::string(c.name) == "fifo") {
            EXPECT_LT(::open(odd.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
            EXPECT_EQ(errno, ENXIO);
        }
    }
}

TEST(Ingest, OnePathThreeTimesInABatchIsReadOnce) {
    IngestRig rig;
    rig.started();
    const auto path = rig.claudeLog();
    IngestRig::write(path, prompt("u1"));
    rig.stream->emit({path, path, path});
    EXPECT_EQ(rig.store->eventCount(), 1);
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(rig.codex->syncs, 1);  // the scan's only
    EXPECT_EQ(rig.health().at("claude-code unknown").records, 1);
}

TEST(Ingest, ABatchOfOnlyACodexJournalSyncsTheDatabaseOnce) {
    IngestRig rig;
    rig.started();
    rig.codex->stores = true;
    rig.changes = 0;
    rig.stream->emit({rig.codexRoot() + "/thread_history_1.sqlite-wal", rig.codexRoot() + "/state_5.sqlite-wal"});
    rig.run();
    EXPECT_EQ(rig.codex->syncs, 2);  // the scan's and the batch's
    EXPECT_FALSE(rig.codex->lastBackfillAll);
    EXPECT_TRUE(rig.store->exec("SELECT path FROM files").empty());
    EXPECT_EQ(rig.changes, 1);
}

// The history is read a slice per turn of the queue; a change meanwhile does not begin the pass
// again but asks for one more after it, and a while after Codex's last change comes another.
TEST(Ingest, CodexHistoryIsReadASliceAtATimeAndAgainAfterChangesMeanwhile) {
    IngestRig rig;
    rig.codex->slicesPerPass = 3;
    std::filesystem::create_directories(rig.codexRoot());
    rig.ingest->start();
    ASSERT_TRUE(rig.queue.runOne());  // the scan
    EXPECT_EQ(rig.codex->syncs, 1);
    ASSERT_TRUE(rig.queue.runOne());
    EXPECT_EQ(rig.codex->slices, 1);
    EXPECT_EQ(rig.codex->lastLimits.sliceMs, Ingest::codexSliceMs);
    EXPECT_EQ(rig.codex->lastLimits.maxItemBytes, Ingest::maxLineBytes);

    rig.stream->emit({rig.codexRoot() + "/thread_history_1.sqlite-wal"});
    rig.stream->emit({rig.codexRoot() + "/thread_history_1.sqlite-wal"});
    EXPECT_EQ(rig.codex->syncs, 1);
    rig.run();
    EXPECT_EQ(rig.codex->syncs, 2);
    EXPECT_EQ(rig.codex->slices, 6);

    rig.queue.advance(Ingest::codexSettleSeconds);
    EXPECT_EQ(rig.codex->syncs, 3);
    rig.queue.advance(60);
    EXPECT_EQ(rig.codex->syncs, 3);
}

TEST(Ingest, ARescanIsDoneOnceCodexHistoryIsReadAgain) {
    IngestRig rig;
    rig.started();
    rig.codex->slicesPerPass = 3;
    const int before = rig.codex->slices;
    int slicesWhenDone = 0;
    rig.ingest->rescan(std::nullopt, [&] { slicesWhenDone = rig.codex->slices - before; });
    rig.run();
    EXPECT_EQ(slicesWhenDone, 3);
}

// A pass cut short (the history locked, the store refusing) is begun again as it was, so a
// rescan of all history still reads old threads whole.
TEST(Ingest, ACodexPassCutShortIsBegunAgainAsItWasASecondLater) {
    IngestRig rig;
    rig.codex->retries = true;
    rig.ingest->rescan(std::nullopt, [] {});
    rig.run();
    EXPECT_EQ(rig.codex->syncs, 1);

    rig.codex->retries = false;
    rig.queue.advance(Ingest::codexRetrySeconds);
    EXPECT_EQ(rig.codex->syncs, 2);
    EXPECT_TRUE(rig.codex->lastBackfillAll);
    rig.queue.advance(60);
    EXPECT_EQ(rig.codex->syncs, 2);
}

TEST(Ingest, CodexDatabaseCountsGoUnderTheCodexVersion) {
    IngestRig rig;
    ASSERT_TRUE(rig.codex->commit({{"0.5", {1, 1, 0, {}}}, {std::nullopt, {0, 0, 1, {}}}}, [] {}));
    const auto health = rig.health();
    EXPECT_EQ(health.at("codex 0.5"), (Health::Count{1, 1, 0, {}}));
    EXPECT_EQ(health.at("codex unknown"), (Health::Count{0, 0, 1, {}}));
}

TEST(Ingest, TheCrashGuardSkipsTheRecordAtAPositionAfterThreeCrashes) {
    struct Case {
        const char* name;
        const char* tries;  // crashes counted before the last run
        std::optional<std::string> mark;  // what the last run's mark named; absent: it left none
        bool skipped;
    };
    const Case cases[] = {
        {"a third crash", "2", "|0", true},
        {"a second crash", "1", "|0", false},
        {"three crashes, then a kill", "3", std::nullopt, true},
        {"two crashes, then a kill", "2", std::nullopt, false},
        {"a fault that named no record", "2", "", false},
        {"a crash at another record", "2", "|77", false},
    };
    for (const auto& [name, tries, mark, skipped] : cases) {
        SCOPED_TRACE(name);
        IngestRig rig;
        const auto path = rig.claudeLog();
        IngestRig::write(path, prompt("u1") + prompt("u2"));
        ASSERT_TRUE(rig.store->set("ingest.inflight", path + "|0"));
        ASSERT_TRUE(rig.store->set("ingest.tries", tries));
        if (mark) rig.faulted(mark->empty() ? "" : path + *mark);
        rig.remake();
        EXPECT_FALSE(std::filesystem::exists(rig.crashMark()));  // taken away once read
        rig.now(path);
        EXPECT_EQ(rig.fakeLog.contains("RevedOzovez: skipping the record of " + path + " at 0 after repeated crashes"),
                  skipped);
        EXPECT_EQ(rig.store->eventCount(), skipped ? 1 : 2);  // only the record at the position
        EXPECT_EQ(rig.offset(path)->offset, sizeOf(path));
        EXPECT_FALSE(rig.store->get("ingest.inflight"));
        EXPECT_EQ(rig.ingest->driftNote().has_value(), skipped);
    }
}

// The record crashed while a restart brought the file's parser back, before the read position.
TEST(Ingest, ARecordRefusedBeforeTheReadPositionIsLeftOutOfTheBringBackAndKeptAsSkipped) {
    IngestRig rig;
    const auto path = rig.claudeLog();
    IngestRig::write(path, prompt("u1") + prompt("u2"));
    rig.now(path);
    ASSERT_TRUE(rig.store->set("ingest.inflight", path + "|0"));
    ASSERT_TRUE(rig.store->set("ingest.tries", "2"));
    rig.faulted(path + "|0");
    std::vector<std::string> fed;
    rig.hook([&fed](const nlohmann::json& record) { fed.push_back(record.value("uuid", "")); });
    IngestRig::write(path, prompt("u3"));
    rig.now(path);
    EXPECT_EQ(fed, (std::vector<std::string>{"u2", "u3"}));
    EXPECT_TRUE(rig.fakeLog.contains("RevedOzovez: skipping the record of " + path + " at 0 after repeated crashes"));
    EXPECT_EQ(rig.store->get("ingest.skipped"), path + "|0\n");
    EXPECT_FALSE(rig.store->get("ingest.inflight"));
    EXPECT_EQ(rig.store->eventCount(), 3);
}

TEST(Ingest, ACrashNoteSurvivesReadsOfOtherFiles) {
    IngestRig rig;
    const auto crashed = rig.claudeLog("crashed.jsonl");
    const auto other = rig.claudeLog("other.jsonl");
    IngestRig::write(crashed, prompt("c1"));
    IngestRig::write(other, prompt("o1"));
    ASSERT_TRUE(rig.store->set("ingest.inflight", crashed + "|0"));
    ASSERT_TRUE(rig.store->set("ingest.tries", "1"));
    rig.faulted(crashed + "|0");
    rig.remake();
    EXPECT_EQ(rig.store->get("ingest.tries"), "2");  // counted as the process starts
    rig.now(other);
    EXPECT_EQ(rig.store->get("ingest.inflight"), crashed + "|0");
    EXPECT_EQ(rig.store->get("ingest.tries"), "2");
    rig.now(crashed);
    EXPECT_FALSE(rig.store->get("ingest.inflight"));
    EXPECT_EQ(rig.store->get("ingest.tries"), "2");
}

TEST(Ingest, AParserVersionChangeForgetsEveryPositionOnce) {
    IngestRig rig;
    ASSERT_TRUE(rig.store->setOffset("/gone.jsonl", 10, 1));
    rig.ingest->start();
    rig.run();
    EXPECT_FALSE(rig.offset("/gone.jsonl"));
    EXPECT_EQ(rig.store->get("parser.version"), "6");
    ASSERT_TRUE(rig.store->setOffset("/gone.jsonl", 10, 1));
    rig.ingest->rescan(7, [] {});
    rig.run();
    ASSERT_TRUE(rig.store->setOffset("/kept.jsonl", 10, 1));
    rig.remake();
    rig.ingest->start();
    rig.run();
    EXPECT_TRUE(rig.offset("/kept.jsonl"));
}

std::string nothing(int n) {
    std::string lines;
    for (int i = 0; i < n; ++i) lines += R"({"type":"file-history-snapshot","sessionId":"s"})" "\n";
    return lines;
}

TEST(Ingest, FilesThatParseToNothingAreNoted) {
    struct Case {
        int records;
        bool fromLaterPosition;
        bool noted;
    };
    for (const auto& c : {Case{60, false, true}, Case{49, false, false}, Case{60, true, false}}) {
        IngestRig rig;
        const auto path = rig.claudeLog();
        if (c.fromLaterPosition) {
            IngestRig::write(path, prompt("u1"));
            rig.now(path);
        }
        IngestRig::write(path, nothing(c.records));
        rig.now(path);
        EXPECT_EQ(rig.ingest->driftNote(),
                  c.noted ? std::optional<std::string>("Agent log format may have changed \u2014 1 log file parsed to nothing")
                          : std::nullopt)
            << c.records << c.fromLaterPosition;
    }
}

TEST(Ingest, EmptyLinesAreSkippedAndNonObjectsAreBadLines) {
    IngestRig rig;
    const auto path = rig.claudeLog();
    IngestRig::write(path, prompt("u1") + "\n" + "[1,2]\n \n\r\n" + prompt("u2"));
    rig.now(path);
    EXPECT_EQ(rig.store->eventCount(), 2);
    EXPECT_EQ(rig.health().at("claude-code unknown"), (Health::Count{2, 2, 3, {}}));
    EXPECT_EQ(rig.offset(path)->offset, sizeOf(path));
}

TEST(Ingest, UnknownKindsAreCountedByTheFamilyOfThePath) {
    IngestRig rig;
    // Outside ".codex" and not named "rollout-": a Codex parser (its first record has a
    // payload), but the kinds are Claude's.
    const auto path = rig.claudeLog("odd.jsonl");
    IngestRig::write(path, R"({"type":"session_meta","payload":{"id":"t1","cwd":"/w/proj"}})" "\n"
                           R"({"type":"zzz","payload":{"type":"q"}})" "\n");
    rig.now(path);
    EXPECT_EQ(textAt(rig.store->meta("t1"), "agent"), "codex-cli");
    const auto count = rig.health().at("claude-code unknown");
    EXPECT_EQ(count.unknown, (std::map<std::string, std::int64_t, std::less<>>{{"zzz", 1}}));
}

TEST(Ingest, AReadCutByARestartStoresWhatOneReadStores) {
    // The model and the call are known only from records before the cut.
    const std::string before =
        R"({"type":"session_meta","payload":{"id":"t1","cli_version":"0.9"}})" "\n"
        R"({"type":"turn_context","payload":{"turn_id":"turn1","model":"gpt","reasoning_effort":"low"}})" "\n"
        R"({"timestamp":"2025-01-01T00:00:00.000Z","type":"response_item","payload":)"
        R"({"type":"function_call","call_id":"c1","name":"shell","arguments":"{\"command\":[\"ls\"]}"}})" "\n";
    const std::string after =
        R"({"timestamp":"2025-01-01T00:00:01.000Z","type":"response_item","payload":)"
        R"({"type":"function_call_output","call_id":"c1","output":"{\"output\":\"a\",\"metadata\":{\"exit_code\":0}}"}})" "\n"
        R"({"timestamp":"2025-01-01T00:00:02.000Z","type":"event_msg","payload":{"type":"token_count",)"
        R"("info":{"last_token_usage":{"input_tokens":10,"output_tokens":7}}}})" "\n";
    auto stored = [](IngestRig& rig) {
        std::vector<std::string> events;
        for (const auto& event : rig.store->events("t1")) events.push_back(Store::enc(event).value_or(""));
        return events;
    };
    IngestRig whole;
    IngestRig::write(whole.rollout(), before + after);
    whole.now(whole.rollout());

    IngestRig cut;
    const auto path = cut.rollout();
    IngestRig::write(path, before);
    cut.now(path);
    cut.remake();
    IngestRig::write(path, after);
    cut.now(path);
    ASSERT_EQ(stored(cut).size(), 2u);
    EXPECT_EQ(stored(cut), stored(whole));
    // The records fed again to the parser are not counted again: the cut read counts as one.
    EXPECT_EQ(cut.health(), whole.health());
    EXPECT_EQ(cut.health().at("codex 0.9").records, 5);
}

// Codex writes each token count twice with the same running total. A restart between the two
// copies must not make the second one new usage.
TEST(Ingest, ARestartBetweenTheTwoCopiesOfATokenCountStoresItOnce) {
    IngestRig rig;
    const auto path = rig.rollout();
    IngestRig::write(path, R"({"type":"session_meta","payload":{"id":"t1"}})" "\n" + tokenCount(1, 10, 10));
    rig.now(path);
    rig.restart();
    IngestRig::write(path, tokenCount(2, 10, 10) + tokenCount(3, 15, 5));
    rig.now(path);
    EXPECT_EQ(usageIn(*rig.store, "t1"), (std::vector<double>{10, 5}));
}

// A file read again from its start is a new log: nothing the parser kept of the old one (here its
// last running total) may decide what the new one's records are.
TEST(Ingest, AFileReadAgainFromItsStartGetsAFreshParser) {
    IngestRig rig;
    const auto path = rig.rollout();
    IngestRig::write(path, R"({"type":"session_meta","payload":{"id":"t1"}})" "\n" + tokenCount(1, 10, 10));
    rig.now(path);
    IngestRig::write(path + ".new", R"({"type":"session_meta","payload":{"id":"t2"}})" "\n" + tokenCount(2, 10, 10));
    std::filesystem::rename(path + ".new", path);
    rig.now(path);
    EXPECT_EQ(usageIn(*rig.store, "t1"), (std::vector<double>{10}));
    EXPECT_EQ(usageIn(*rig.store, "t2"), (std::vector<double>{10}));
}

TEST(Ingest, EventsAndMetadataAreRedacted) {
    IngestRig rig;
    const auto path = rig.claudeLog();
    const std::string words = "look at " + rig.home + "/secret.txt";
    IngestRig::write(path, prompt("u1", words) +
                               R"({"type":"custom-title","sessionId":"s","customTitle":")" + rig.home + "/x\"}\n");
    rig.now(path);
    const auto events = rig.store->events("s");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title.value_or("").find(rig.home), std::string::npos);
    EXPECT_EQ(textAt(rig.store->meta("s"), "title"), "~/x");
}

TEST(Ingest, ARecordThatBreaksItsParserIsAnErrorAndTheRestIsRead) {
    IngestRig rig;
    rig.hook([](const nlohmann::json& record) {
        if (record.value("type", "") == "throw") throw std::runtime_error("broken record");
    });
    const auto path = rig.claudeLog();
    IngestRig::write(path, prompt("u1") + R"({"type":"throw"})" "\n" + prompt("u2"));
    rig.now(path);
    EXPECT_EQ(rig.store->eventCount(), 2);
    EXPECT_TRUE(rig.fakeLog.contains("RevedOzovez: cannot read the record of " + path + " at " +
                                     std::to_string(prompt("u1").size()) + ": broken record"));
    EXPECT_EQ(rig.health().at("claude-code unknown"), (Health::Count{2, 2, 1, {}}));
    EXPECT_EQ(rig.offset(path)->offset, sizeOf(path));
    EXPECT_FALSE(rig.store->get("ingest.inflight"));
}

TEST(Ingest, ALargeNewPartIsReadInPiecesInOneRead) {
    IngestRig rig;
    const auto path = rig.claudeLog();
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += prompt("u" + std::to_string(i), std::string(1000, 'a'));
    lines += prompt("long", std::string(2'500'000, 'b'));  // longer than one piece
    IngestRig::write(path, lines);
    rig.now(path);
    EXPECT_EQ(rig.store->eventCount(), 3001);
    EXPECT_EQ(rig.offset(path)->offset, sizeOf(path));
    EXPECT_EQ(rig.health().at("claude-code unknown").errors, 0);
}

TEST(Ingest, ALineLongerThanTheLimitIsOneBadRecordAndWhatFollowsIsRead) {
    IngestRig rig;
    const auto path = rig.claudeLog();
    const std::string before = prompt("before");
    IngestRig::write(path, before);
    // Written a piece at a time, read after each piece, as an agent writing a huge line would be.
    const std::string piece(8 << 20, 'x');
    const std::size_t pieces = Ingest::maxLineBytes / piece.size() + 1;
    for (std::size_t n = 0; n < pieces; ++n) {
        IngestRig::write(path, piece);
        rig.now(path);
        EXPECT_EQ(rig.offset(path)->offset, before.size()) << n;
    }
    IngestRig::write(path, "\n" + prompt("after"));
    rig.now(path);
    EXPECT_EQ(rig.store->eventCount(), 2);
    EXPECT_EQ(rig.offset(path)->offset, sizeOf(path));
    EXPECT_TRUE(rig.fakeLog.contains("RevedOzovez: skipping a line of " + std::to_string(pieces * piece.size()) +
                                     " bytes in " + path + " at " + std::to_string(before.size()) +
                                     ": longer than 64 MiB"));
    EXPECT_EQ(rig.health().at("claude-code unknown"), (Health::Count{2, 2, 1, {}}));
}

TEST(Ingest, CountersAreSavedWithTheLinesTheyCountByABatchOrARequestedRead) {
    IngestRig rig;
    rig.started();
    const auto path = rig.claudeLog();
    IngestRig::write(path, prompt("u1"));
    rig.now(path);
    EXPECT_EQ(Health::decode(*rig.store->get("health.counts"))->at("claude-code unknown").records, 1);
    IngestRig::write(path, prompt("u2"));
    rig.stream->emit({path});
    EXPECT_EQ(Health::decode(*rig.store->get("health.counts"))->at("claude-code unknown").records, 2);
}

TEST(Ingest, TakeHealthHandsOverAndLeavesNone) {
    IngestRig rig;
    ASSERT_TRUE(rig.codex->commit({{"1", {3, 2, 1, {}}}}, [] {}));
    Health::Counts first, second;
    rig.ingest->takeHealth([&](Health::Counts counts) { first = std::move(counts); });
    rig.ingest->takeHealth([&](Health::Counts counts) { second = std::move(counts); });
    rig.run();
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(rig.store->get("health.counts"), "{}");

    bool added = false;
    rig.ingest->addHealth(first, [&] { added = true; });
    rig.ingest->addHealth(first);
    rig.run();
    EXPECT_TRUE(added);
    EXPECT_EQ(Health::decode(*rig.store->get("health.counts"))->at("codex 1"), (Health::Count{6, 4, 2, {}}));
    rig.remake();  // loaded again at construction
    EXPECT_EQ(rig.health().at("codex 1").records, 6);
}

}  // namespace
