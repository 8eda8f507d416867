#include "core/codexdb/CodexDB.hpp"
#include "core/ingest/IngestRig.hpp"

#include "CodexFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Json = nlohmann::json;

std::string message(const std::string& id, std::size_t length = 0) {
    return Json{{"id", id}, {"type", "agentMessage"}, {"text", "text of " + id + std::string(length, '.')}}.dump();
}

std::int64_t codexEvents(Store& store) {
    return *Store::integerAt(store.exec("SELECT count(*) FROM events WHERE src_key LIKE 'codex-jsonl|%'")[0], 0);
}

// The ingester with the real reader of Codex's history in place of the fake.
struct IngestWithCodexDB {
    explicit IngestWithCodexDB(CodexDB::Statements statements = &CodexDB::each) {
        std::filesystem::create_directories(rig.codexRoot());
        auto fakeStream = std::make_unique<FakeFileEventStream>();
        stream = fakeStream.get();
        auto reader = std::make_unique<CodexDB>(*rig.store, CodexDB::defaultDir(rig.home), rig.home, redactor(),
                                                rig.clock, rig.fakeLog, std::move(statements));
        ingest = std::make_unique<Ingest>(Ingest::Layers{
            *rig.store, redactor(), rig.queue, rig.clock, rig.fakeLog, std::move(fakeStream), std::move(reader),
            agentParsers(rig.parserContext(), rig.home), Ingest::roots(rig.paths)});
        ingest->onChange = [this] { ++changes; };
    }
    Redactor redactor() { return Redactor(rig.home, "", rig.defaults, rig.fakeLog); }
    std::vector<std::string> refs(const std::string& session) {
        std::vector<std::string> out;
        for (const auto& event : rig.store->events(session)) out.push_back(event.src.ref);
        std::sort(out.begin(), out.end());
        return out;
    }

    IngestRig rig;
    FakeFileEventStream* stream = nullptr;
    std::unique_ptr<Ingest> ingest;
    int changes = 0;
};

TEST(CodexDBInIngest, ScanBatchAndRescanOfAllHistoryDriveTheReader) {
    IngestWithCodexDB in;
    CodexFiles files(in.rig.codexRoot());
    const std::int64_t now = in.rig.clock.nowMs();
    const std::int64_t fourDaysAgo = now - 4 * 86'400'000;
    files.thread({.id = "old", .version = "0.50.0", .updatedMs = fourDaysAgo});
    files.thread({.id = "fresh", .version = "0.50.0", .updatedMs = now});
    files.item({"old", 1, message("o1"), fourDaysAgo});
    files.item({"fresh", 1, message("f1"), now});

    in.ingest->start();
    in.rig.run();
    EXPECT_EQ(in.refs("fresh"), std::vector<std::string>{"msg:f1"});
    EXPECT_TRUE(in.refs("old").empty());
    EXPECT_EQ(in.changes, 1);

    files.item({"old", 2, message("o2"), now});
    in.stream->emit({in.rig.codexRoot() + "/thread_history_1.sqlite-wal"});
    in.rig.run();
    EXPECT_EQ(in.refs("old"), std::vector<std::string>{"msg:o2"});
    EXPECT_EQ(in.changes, 2);

    in.ingest->rescan(std::nullopt, [] {});
    in.rig.run();
    EXPECT_EQ(in.refs("old"), (std::vector<std::string>{"msg:o1", "msg:o2"}));

    Health::Counts counts;
    in.ingest->takeHealth([&](Health::Counts taken) { counts = std::move(taken); });
    in.rig.run();
    EXPECT_EQ(counts["codex 0.50.0"].records, 5);  // two items read before the rescan, three after
}

// However large the history, a log's new lines wait for one slice of it at most.
TEST(CodexDBInIngest, ALogLineIsReadBetweenTheSlicesOfALargeHistory) {
    IngestWithCodexDB in;
    CodexFiles files(in.rig.codexRoot());
    for (int n = 0; n < 8; ++n) {
        const std::string thread = "t" + std::to_string(n);
        files.thread({.id = thread, .updatedMs = in.rig.clock.nowMs()});
        files.item({thread, 1, message("m" + std::to_string(n), 400'000)});
    }
    const auto log = in.rig.claudeLog();
    IngestRig::write(log, prompt("u1"));

    in.ingest->start();
    ASSERT_TRUE(in.rig.queue.runOne());  // the scan: the log read, the history's pass begun
    EXPECT_EQ(in.rig.store->events("s").size(), 1u);
    IngestRig::write(log, prompt("u2"));
    in.ingest->ingestNow(log);
    ASSERT_TRUE(in.rig.queue.runOne());  // a slice of the history
    ASSERT_TRUE(in.rig.queue.runOne());  // the log's new line
    EXPECT_EQ(in.rig.store->events("s").size(), 2u);
    EXPECT_LT(codexEvents(*in.rig.store), 8);

    in.rig.run();
    EXPECT_EQ(codexEvents(*in.rig.store), 8);
}

TEST(CodexDBInIngest, AHistoryLockedWhenReadIsReadAtTheNextTryWithoutAWordFromCodex) {
    IngestWithCodexDB in;
    CodexFiles files(in.rig.codexRoot());
    files.thread({.id = "t", .updatedMs = in.rig.clock.nowMs()});
    files.item({"t", 1, message("m1")});
    CodexFiles::exec(files.history(), "PRAGMA journal_mode=DELETE");
    CodexFiles::exec(files.history(), "BEGIN EXCLUSIVE");  // Codex busy writing for longer than we wait

    in.ingest->start();
    in.rig.run();
    EXPECT_TRUE(in.refs("t").empty());
    EXPECT_EQ(in.ingest->codexFault(), std::nullopt);  // a lock is no fault

    CodexFiles::exec(files.history(), "COMMIT");
    in.rig.queue.advance(Ingest::codexRetrySeconds);
    EXPECT_EQ(in.refs("t"), std::vector<std::string>{"msg:m1"});
}

// SQLite syncs a commit's log before other readers see the commit, so its file events, and the
// pass they begin, may come before it can be read; no event follows.
TEST(CodexDBInIngest, ACommitSeenOnlyAfterItsFileEventsIsReadByThePassAfterCodexsLastChange) {
    IngestWithCodexDB in;
    CodexFiles files(in.rig.codexRoot());
    files.thread({.id = "t", .updatedMs = in.rig.clock.nowMs()});
    in.ingest->start();
    in.rig.run();

    CodexFiles::exec(files.history(), "BEGIN");
    files.item({"t", 1, message("late")});
    in.stream->emit({in.rig.codexRoot() + "/thread_history_1.sqlite-wal"});
    in.rig.run();
    EXPECT_TRUE(in.refs("t").empty());

    CodexFiles::exec(files.history(), "COMMIT");
    in.rig.queue.advance(Ingest::codexSettleSeconds);
    EXPECT_EQ(in.refs("t"), std::vector<std::string>{"msg:late"});
}

// The item query failing for a while (out of memory): said in status all along, the pass tried
// again after 1 s, then 2, 4 and 8 s without a word from Codex, and every item stored once it
// succeeds; a pass that ends starts the delay over.
TEST(CodexDBInIngest, AFailingItemQueryIsSaidAndTriedAgainLessAndLessOftenUntilItSucceeds) {
    bool failing = true;
    int tries = 0;
    IngestWithCodexDB in([&](sqlite3* db, std::string_view sql, const std::vector<CodexDB::Arg>& args,
                             const std::function<void(const CodexDB::Row&)>& row) {
        if (sql.find("FROM thread_items WHERE rowid>") != std::string_view::npos && ++tries && failing)
            return SQLITE_NOMEM;
        return CodexDB::each(db, sql, args, row);
    });
    CodexFiles files(in.rig.codexRoot());
    files.thread({.id = "t", .updatedMs = in.rig.clock.nowMs()});
    for (int n = 1; n <= 3; ++n) files.item({"t", n, message("m" + std::to_string(n))});
    const std::string fault = "cannot read thread_history_1.sqlite (out of memory)";

    in.ingest->start();
    in.rig.run();
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(in.ingest->codexFault(), fault);
    // When each try comes: the delay doubles.
    for (const double delay : {1.0, 2.0, 4.0}) {
        const int before = tries;
        in.rig.queue.advance(delay - 0.1);
        EXPECT_EQ(tries, before) << delay;
        in.rig.queue.advance(0.1);
        EXPECT_EQ(tries, before + 1) << delay;
        EXPECT_EQ(in.ingest->codexFault(), fault);
    }
    EXPECT_TRUE(in.refs("t").empty());

    failing = false;
    in.rig.queue.advance(8);
    EXPECT_EQ(in.refs("t"), (std::vector<std::string>{"msg:m1", "msg:m2", "msg:m3"}));
    EXPECT_EQ(in.ingest->codexFault(), std::nullopt);

    failing = true;
    files.item({"t", 4, message("m4")});
    in.stream->emit({in.rig.codexRoot() + "/thread_history_1.sqlite-wal"});
    in.rig.run();
    EXPECT_EQ(in.ingest->codexFault(), fault);
    failing = false;
    in.rig.queue.advance(1);
    EXPECT_EQ(in.refs("t").size(), 4u);
    EXPECT_EQ(in.ingest->codexFault(), std::nullopt);
}

}  // namespace
