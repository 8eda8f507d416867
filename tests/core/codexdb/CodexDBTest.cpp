#include "core/codexdb/CodexDB.hpp"
#include "kit/store/Store.hpp"

#include "CodexFiles.hpp"
#include "CodexPasses.hpp"
#include "FakeClock.hpp"
#include "FakeDefaults.hpp"
#include "FakeLog.hpp"
#include "FileText.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

namespace {

using Value = CodexFiles::Value;
namespace fs = std::filesystem;

using namespace CodexPasses;

class CodexHistoryReader : public ::testing::Test {
protected:
    void SetUp() override {
        reader_.commit = [this](const CodexHistory::Counts& counts, const std::function<void()>& writes) {
            return store_.transaction([&] {
                writes();
                counts_.insert(counts_.end(), counts.begin(), counts.end());
            });
        };
    }

    bool sync(bool backfillAll = false) { return passOver(reader_, backfillAll); }
    std::optional<std::uint64_t> cursor(const std::string& key) {
        auto saved = store_.offset(key);
        return saved ? std::optional(saved->offset) : std::nullopt;
    }
    // Source refs of a session's events.
    std::vector<std::string> refs(const std::string& session) {
        std::vector<std::string> out;
        for (const auto& event : store_.events(session)) out.push_back(event.src.ref);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::int64_t lastChange() { return store_.changes(0, 100'000).lastSeq; }

    // A thread last updated four days ago: two items of turn "turn-1" and that turn completed.
    void oldThread(CodexFiles& files) {
        const std::int64_t then = kNowMs - 4 * kDayMs;
        files.thread({.id = "t-old", .cwd = "/work/proj", .title = "Fix the parser", .name = "parser",
                      .version = "0.50.0", .model = "gpt-5", .updatedMs = then});
        files.item({"t-old", 1, prompt("i1", "hello"), then, {}, {}, "turn-1"});
        files.item({"t-old", 2, message("i2", "done"), then, {}, {}, "turn-1"});
        files.turn("t-old", "turn-1", "completed", then / 1000, 5000, 3);
    }

    FakeClock clock_{kNowMs};
    FakeLog log_;
    FakeDefaults defaults_;
    Store store_{":memory:", log_, clock_};
    TempDir dir_;
    CodexDB reader_{store_, dir_.path(), "/home/u", Redactor("/home/u", "", defaults_, log_), clock_, log_};
    CodexHistory::Counts counts_;
};

TEST_F(CodexHistoryReader, WithoutTheHistoryFileNothingHappens) {
    EXPECT_FALSE(sync(true));
    EXPECT_EQ(lastChange(), 0);
    EXPECT_TRUE(store_.meta("t").empty());
}

TEST_F(CodexHistoryReader, AFourDayOldThreadIsMarkedAsReadAndOnlyWhatComesLaterIsStored) {
    CodexFiles files(dir_.path());
    oldThread(files);

    EXPECT_FALSE(sync());
    EXPECT_EQ(store_.eventCount(), 0);
    EXPECT_EQ(Store::enc(store_.meta("t-old")),
              R"({"agent":"codex-cli","ai_title":"Fix the parser","cwd_label":"proj","model":"gpt-5","title":"parser","version":"0.50.0"})");
    EXPECT_EQ(cursor("codexdb:t-old"), 2u);
    EXPECT_EQ(cursor("codexdb-turns:t-old"), 3u);  // the past turn ends are not news either

    EXPECT_FALSE(sync());
    EXPECT_EQ(lastChange(), 0);

    files.item({"t-old", 4, message("i4", "again"), kNowMs, {}, {}, "turn-2"});
    files.turn("t-old", "turn-2", "completed", kNowMs / 1000, 100, 5);
    EXPECT_TRUE(sync());
    EXPECT_EQ(refs("t-old"), (std::vector<std::string>{"msg:i4", "turn:turn-2"}));
}

TEST_F(CodexHistoryReader, BackfillAllReadsTheOldThreadWholeAndTheSecondPassStoresNothing) {
    CodexFiles files(dir_.path());
    oldThread(files);

    EXPECT_TRUE(sync(true));
    EXPECT_EQ(refs("t-old"), (std::vector<std::string>{"msg:i2", "prompt:i1", "turn:turn-1"}));
    EXPECT_EQ(cursor("codexdb:t-old"), 2u);
    EXPECT_EQ(cursor("codexdb-turns:t-old"), 3u);

    const auto before = lastChange();
    EXPECT_FALSE(sync());
    EXPECT_FALSE(sync(true));
    EXPECT_EQ(lastChange(), before);
}

TEST_F(CodexHistoryReader, ASubAgentsItemsGoToItsParentsSessionWithoutMetadataOrTurnEnds) {
    CodexFiles files(dir_.path());
    files.thread({.id = "t-main", .version = "0.50.0", .updatedMs = kNowMs});
    files.thread({.id = "t-sub",
                  .source = R"({"subagent":{"thread_spawn":{"parent_thread_id":"t-main","depth":1}}})",
                  .version = "0.50.0",
                  .updatedMs = kNowMs});
    files.item({"t-sub", 1, message("s1", "from the sub-agent"), kNowMs, {}, {}, "turn-s"});
    files.turn("t-sub", "turn-s", "completed", kNowMs / 1000, 10, 2);

    EXPECT_TRUE(sync());
    const auto events = store_.events("t-main");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].src.ref, "msg:s1");
    EXPECT_EQ(events[0].parent, "agent-t-sub");
    EXPECT_EQ(events[0].turn, "turn-s");
    EXPECT_EQ(store_.eventCount(), 1);  // no turn end
    EXPECT_TRUE(store_.meta("t-sub").empty());
    EXPECT_EQ(textAt(store_.meta("t-main"), "agent"), "codex-cli");
    EXPECT_EQ(cursor("codexdb-turns:t-sub"), std::nullopt);
}

TEST_F(CodexHistoryReader, EveryItemRowIsCountedAndUnreadableOnesArePassedOnce) {
    CodexFiles files(dir_.path());
    files.thread({.id = "t", .version = "0.50.0", .updatedMs = kNowMs});
    files.item({"t", 1, "[]"});
    files.item({"t", 2, "x"});
    files.item({"t", 3, std::monostate{}});
    files.item({"t", 4, R"({"id":"r","type":"reasoning"})"});
    files.item({"t", 5, R"({"id":"n","type":"brandNew"})"});
    files.item({"t", 6, R"({"id":"q"})"});
    files.item({"t", 7, prompt("p", "go")});

    EXPECT_TRUE(sync());
    EXPECT_EQ(refs("t"), (std::vector<std::string>{"prompt:p"}));
    EXPECT_EQ(reader_.itemsRead(), 4);
    EXPECT_EQ(cursor("codexdb:t"), 7u);
    using Count = Health::Count;
    const Count error{.errors = 1};
    const std::vector<Count> expected{error,
                                      error,
                                      error,
                                      Count{.records = 1},
                                      Count{.records = 1, .unknown = {{"item:brandNew", 1}}},
                                      Count{.records = 1, .unknown = {{"item:?", 1}}},
                                      Count{.records = 1, .events = 1}};
    ASSERT_EQ(counts_.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(counts_[i].first, "0.50.0") << i;
        EXPECT_EQ(counts_[i].second, expected[i]) << i;
    }

    counts_.clear();
    EXPECT_FALSE(sync());
    EXPECT_TRUE(counts_.empty());
}

TEST_F(CodexHistoryReader, ItemTimesComeFromStartedThenCreatedThenTheClock) {
    CodexFiles files(dir_.path());
    files.item({"t", 1, message("a", "a"), std::int64_t(1'000), std::int64_t(2'000), std::int64_t(3'000)});
    files.item({"t", 2, message("b", "b"), std::int64_t(1'000)});
    files.item({"t", 3, message("c", "c"), 4.5, "not a time"});

    EXPECT_TRUE(sync());
    std::map<std::string, Event> byRef;
    for (const auto& event : store_.events("t")) byRef.emplace(event.src.ref, event);
    EXPECT_EQ(byRef.at("msg:a").ts, "1970-01-01T00:00:02.000Z");
    EXPECT_EQ(byRef.at("msg:b").ts, "1970-01-01T00:00:01.000Z");
    EXPECT_EQ(byRef.at("msg:c").ts, "2025-01-01T00:00:00.000Z");
    EXPECT_EQ(counts_.front().first, std::nullopt);  // no thread row: no version
}

TEST_F(CodexHistoryReader, ACompletedTurnBecomesOneTurnEndEvent) {
    CodexFiles files(dir_.path());
    files.thread({.id = "t", .originator = "Codex Desktop", .updatedMs = kNowMs});
    files.turn("t", "turn-9", "completed", std::int64_t(1'700'000'000), std::int64_t(5'000), 4);
    files.turn("t", "turn-10", "in_progress", std::monostate{}, std::monostate{}, 6);

    EXPECT_TRUE(sync());  // only turns, no items: still news
    auto events = store_.events("t");
    ASSERT_EQ(events.size(), 1u);
    Event expected("2023-11-14T22:13:20.000Z", "codex-desktop", "t", "session", "ok", std::nullopt,
                   Src{"codex-jsonl", "turn:turn-9"});
    expected.id = events[0].id;
    expected.turn = "turn-9";
    expected.detail = {{"op", JSON::s("turn_end")}, {"duration_ms", JSON::n(5000)}};
    EXPECT_EQ(events[0], expected);

    EXPECT_FALSE(sync());
    CodexFiles::exec(files.history(),
                     "UPDATE thread_turns SET status='completed', completed_at=1700000100 WHERE turn_id='turn-10'");
    EXPECT_TRUE(sync());
    EXPECT_EQ(refs("t"), (std::vector<std::string>{"turn:turn-10", "turn:turn-9"}));
    EXPECT_EQ(cursor("codexdb-turns:t"), 6u);
}

TEST_F(CodexHistoryReader, TheAgentComesFromOriginatorOrSource) {
    CodexFiles files(dir_.path());
    files.thread({.id = "desktop", .originator = "Codex Desktop", .updatedMs = kNowMs});
    files.thread({.id = "vscode", .source = "vscode", .updatedMs = kNowMs});
    files.thread({.id = "cli", .source = "cli", .originator = "codex_cli_rs", .updatedMs = kNowMs});
    files.item({"norow", 1, message("m", "m")});

    (void)sync();
    EXPECT_EQ(textAt(store_.meta("desktop"), "agent"), "codex-desktop");
    EXPECT_EQ(textAt(store_.meta("vscode"), "agent"), "codex-desktop");
    EXPECT_EQ(textAt(store_.meta("cli"), "agent"), "codex-cli");
    EXPECT_EQ(Store::enc(store_.meta("norow")), R"({"agent":"codex-cli"})");
    EXPECT_EQ(store_.events("norow").at(0).agent, "codex-cli");
}

TEST_F(CodexHistoryReader, AWriterAddingItemsDuringTheSyncsLosesAndRepeatsNothing) {
    CodexFiles files(dir_.path());
    files.thread({.id = "t", .updatedMs = kNowMs});
    constexpr int kItems = 300;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        sqlite3* db = nullptr;
        sqlite3_open((dir_.path() + "/thread_history_1.sqlite").c_str(), &db);
        sqlite3_busy_timeout(db, 5'000);
        for (int i = 1; i <= kItems; i += 3) {
            CodexFiles::exec(db, "BEGIN");
            for (int j = i; j < i + 3 && j <= kItems; ++j)
                CodexFiles::run(db,
                                "INSERT INTO thread_items (thread_id, rollout_ordinal, item_json) VALUES ('t', ?, ?)",
                                {std::int64_t(j), message("m" + std::to_string(j), "line " + std::to_string(j))});
            CodexFiles::exec(db, "COMMIT");
        }
        sqlite3_close(db);
        done = true;
    });
    int passes = 0;
    while (!done) {
        (void)sync();
        ++passes;
    }
    writer.join();
    (void)sync();

    EXPECT_EQ(store_.eventCount(), kItems);
    EXPECT_EQ(cursor("codexdb:t"), std::uint64_t(kItems));
    EXPECT_EQ(reader_.itemsRead(), kItems);  // each row read once
    EXPECT_GT(passes, 0);
}

TEST_F(CodexHistoryReader, ALockedStateFileDefersThePassInsteadOfFilingASubAgentAsItsOwnSession) {
    CodexFiles files(dir_.path());
    files.thread({.id = "t-main", .updatedMs = kNowMs});
    files.thread({.id = "t-sub",
                  .source = R"({"subagent":{"thread_spawn":{"parent_thread_id":"t-main"}}})",
                  .updatedMs = kNowMs});
    files.item({"t-sub", 1, message("s1", "from the sub-agent")});
    CodexFiles::exec(files.state(), "PRAGMA journal_mode=DELETE");
    CodexFiles::exec(files.state(), "BEGIN EXCLUSIVE");  // Codex busy writing for longer than we wait

    EXPECT_FALSE(sync());
    EXPECT_EQ(lastChange(), 0);
    EXPECT_EQ(cursor("codexdb:t-sub"), std::nullopt);
    EXPECT_TRUE(store_.meta("t-sub").empty());

    CodexFiles::exec(files.state(), "COMMIT");
    EXPECT_TRUE(sync());
    EXPECT_EQ(refs("t-main"), std::vector<std::string>{"msg:s1"});
    EXPECT_TRUE(refs("t-sub").empty());
}

// A changed Codex schema, each case without something the reader uses. What can be read is
// read; the thread last active four days ago never comes back as new; the log says once what
// is missing.
TEST_F(CodexHistoryReader, AChangedSchemaIsReadAroundWithoutReadingThePastAsNew) {
    struct Case {
        const char* name;
        CodexSchema schema;
        const char* noted;
    };
    const std::string someItemColumns =
        "CREATE TABLE thread_items (thread_id TEXT, rollout_ordinal INTEGER, created_at_ms INTEGER, item_json TEXT)";
    const Case cases[] = {
        {"threads without updated_at_ms", {.threads = "CREATE TABLE threads (id TEXT, source TEXT)"},
         "has no column threads.updated_at_ms"},
        {"no threads table", {.threads = "CREATE TABLE other (x)"}, "has no table threads"},
        {"no state file", {.threads = ""}, "state_5.sqlite cannot be read"},
        {"no thread_turns table", {.turns = "CREATE TABLE other (x)"}, "has no table thread_turns"},
        {"thread_items without turn and times", {.items = someItemColumns}, "has no column thread_items.turn_id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeLog log;
        Store store(":memory:", log, clock_);
        CodexDB reader(store, dir.path(), "/home/u", Redactor("/home/u", "", defaults_, log), clock_, log);
        CodexFiles files(dir.path(), c.schema);
        const std::int64_t then = kNowMs - 4 * kDayMs;
        const bool dated = c.schema.threads == CodexSchema{}.threads;
        for (const auto& [id, updated] : {std::pair{"t-old", then}, std::pair{"t-fresh", kNowMs}}) {
            if (dated) files.thread({.id = id, .updatedMs = updated});
            if (!dated && c.schema.threads.starts_with("CREATE TABLE threads"))
                CodexFiles::run(files.state(), "INSERT INTO threads (id) VALUES (?)", {std::string(id)});
        }
        const std::string insert = "INSERT INTO thread_items (thread_id, rollout_ordinal, created_at_ms, item_json) "
                                   "VALUES (?, ?, ?, ?)";
        CodexFiles::run(files.history(), insert, {"t-old", std::int64_t(1), then, prompt("o1", "old")});
        CodexFiles::run(files.history(), insert, {"t-old", std::int64_t(2), then, message("o2", "old")});
        CodexFiles::run(files.history(), insert, {"t-fresh", std::int64_t(1), kNowMs, message("f1", "new")});
        if (c.schema.turns == CodexSchema{}.turns) files.turn("t-old", "turn-o", "completed", then / 1000, 1, 3);

        EXPECT_TRUE(passOver(reader, false));
        std::vector<std::string> fresh;
        for (const auto& event : store.events("t-fresh")) fresh.push_back(event.src.ref);
        EXPECT_EQ(fresh, std::vector<std::string>{"msg:f1"});
        EXPECT_TRUE(store.events("t-old").empty());
        EXPECT_EQ(store.offset("codexdb:t-old")->offset, 2u);
        EXPECT_TRUE(store.offset("codexdb-turns:t-old").has_value());

        const auto before = store.changes(0, 1000).lastSeq;
        EXPECT_FALSE(passOver(reader, false));
        EXPECT_EQ(store.changes(0, 1000).lastSeq, before);
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(c.noted) != std::string::npos; }),
                  1);
    }
}

// Codex making its files while a pass reads them, on a machine loaded enough that each statement
// takes a slice's time: the pass looks at the thread rows and finds none to date by (no state
// file yet, or no table in it), and only in a later slice meets Codex's first thread, whose item
// has no time of its own. An item written after the pass looked is new; those that were there,
// with no thread row, are dated by their items as before: one four days old and one undated are
// taken as old.
TEST(CodexHistoryMadeWhileRead, AnItemWrittenAfterThePassLookedForTheThreadRowsIsStored) {
    const std::string kThreads = CodexSchema{}.threads;
    for (const std::string& state : {std::string(), std::string("CREATE TABLE other (x)")}) {
        SCOPED_TRACE(state.empty() ? "no state file yet" : "a state file without its table yet");
        TempDir dir;
        FakeClock clock{kNowMs};
        FakeLog log;
        FakeDefaults defaults;
        Store store(":memory:", log, clock);
        const CodexDB::Statements slow = [&](sqlite3* db, std::string_view sql, const std::vector<CodexDB::Arg>& args,
                                             const std::function<void(const CodexDB::Row&)>& row) {
            clock.advanceMs(kLimits.sliceMs);
            return CodexDB::each(db, sql, args, row);
        };
        CodexDB reader(store, dir.path(), "/home/u", Redactor("/home/u", "", defaults, log), clock, log, slow);
        CodexFiles files(dir.path(), {.threads = state});
        files.item({"old", 1, message("o1", "old"), kNowMs - 4 * kDayMs});
        files.item({"undated", 1, message("u1", "undated")});

        reader.begin(false, kBackfill);
        ASSERT_TRUE(reader.next(kLimits).more);
        sqlite3* made = nullptr;
        if (state.empty()) {
            ASSERT_EQ(sqlite3_open(dir.file("state_5.sqlite").c_str(), &made), SQLITE_OK);
        }
        sqlite3* stateFile = made ? made : files.state();
        CodexFiles::exec(stateFile, kThreads);
        CodexFiles::run(stateFile, "INSERT INTO threads (id, updated_at_ms) VALUES ('t', ?)", {clock.nowMs()});
        sqlite3_close(made);
        files.item({"t", 1, message("t1", "first")});
        while (reader.next(kLimits).more) {
        }

        EXPECT_EQ(store.events("t").size(), 1u);
        EXPECT_TRUE(store.events("old").empty());
        EXPECT_TRUE(store.events("undated").empty());
        EXPECT_FALSE(passOver(reader, false));
        EXPECT_EQ(store.eventCount(), 1);
    }
}

TEST_F(CodexHistoryReader, ItemsWithoutTheirJsonColumnReadNothingAndSaySoOnce) {
    CodexFiles files(dir_.path(), {.items = "CREATE TABLE thread_items (thread_id TEXT, rollout_ordinal INTEGER, payload TEXT)"});
    files.thread({.id = "t", .updatedMs = kNowMs});
    CodexFiles::exec(files.history(), "INSERT INTO thread_items VALUES ('t', 1, '{}')");

    EXPECT_FALSE(sync());
    EXPECT_FALSE(sync());
    EXPECT_EQ(lastChange(), 0);
    EXPECT_TRUE(store_.meta("t").empty());
    EXPECT_EQ(cursor("codexdb:t"), std::nullopt);
    const auto lines = log_.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("thread_items.item_json") != std::string::npos; }),
              1);
    EXPECT_EQ(reader_.fault(),
              "cannot read thread_history_1.sqlite (no table thread_items with thread_id, rollout_ordinal and item_json)");
}

// Takes away, for the calling thread only, root's right to ignore file and folder permissions.
bool dropFolderOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    return syscall(SYS_capset, &header, data) == 0;
}

// What stands in the history's place: nothing is read, the reason is the fault while it lasts
// and logged once, and a good file in its place is read and clears it. A FIFO must not be
// waited on.
TEST(CodexHistoryFaults, AHistoryThatCannotBeReadIsAFaultUntilItCanBe) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string why;
    };
    const Case cases[] = {
        {"not a database", [](const std::string& path) { std::ofstream(path) << std::string(8192, 'x'); },
         "file is not a database"},
        {"damaged",
         [](const std::string& path) {
             {
                 CodexFiles files(fs::path(path).parent_path(), {.threads = ""});
                 files.item({"t", 1, message("m", "m"), kNowMs});
             }
             // Garbage over the tables' list, after the file header.
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(100);
             file << std::string(400, '\xee');
         },
         "database disk image is malformed"},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, "not a regular file"},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"unreadable",
         [](const std::string& path) {
             { CodexFiles files(fs::path(path).parent_path(), {.threads = ""}); }
             ::chmod(path.c_str(), 0);
         },
         "unable to open database file"},
        {"emptied", [](const std::string& path) { std::ofstream{path}; },
         "no table thread_items with thread_id, rollout_ordinal and item_json"},
        {"items without rowids",
         [](const std::string& path) {
             CodexFiles files(fs::path(path).parent_path(),
                              {.items = "CREATE TABLE thread_items (thread_id TEXT, rollout_ordinal INTEGER, item_json TEXT, "
                                        "PRIMARY KEY (thread_id, rollout_ordinal)) WITHOUT ROWID",
                               .threads = ""});
             CodexFiles::exec(files.history(), "INSERT INTO thread_items VALUES ('t', 1, '{}')");
         },
         "thread_items has no rowids"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeClock clock{kNowMs};
        FakeLog log;
        FakeDefaults defaults;
        Store store(":memory:", log, clock);
        CodexDB reader(store, dir.path(), "/home/u", Redactor("/home/u", "", defaults, log), clock, log);
        const std::string path = dir.file("thread_history_1.sqlite");
        c.make(path);
        // Root reads any file; the passes run in a thread that has given that up.
        std::thread worker([&] {
            ASSERT_TRUE(dropFolderOverride());
            EXPECT_FALSE(passOver(reader, false));
            EXPECT_FALSE(passOver(reader, false));
        });
        worker.join();
        EXPECT_EQ(store.eventCount(), 0);
        EXPECT_EQ(reader.fault(), "cannot read thread_history_1.sqlite (" + c.why + ")");
        EXPECT_EQ(log.count("RevedOzovez: cannot read Codex's thread_history_1.sqlite (" + c.why + ")"), 1u);

        fs::remove_all(path);
        {
            CodexFiles files(dir.path(), {.threads = ""});
            files.item({"t", 2, message("n", "n"), kNowMs});
        }
        EXPECT_TRUE(passOver(reader, false));
        EXPECT_EQ(reader.fault(), std::nullopt);
        EXPECT_EQ(log.count("RevedOzovez: Codex's thread_history_1.sqlite can be read again"), 1u);
    }
}

TEST_F(CodexHistoryReader, AnItemOverTheLimitIsPassedOverWithALogLineAndTheNextIsRead) {
    CodexFiles files(dir_.path());
    files.thread({.id = "t", .version = "0.50.0", .updatedMs = kNowMs});
    const std::string large = message("a", std::string(3000, 'a'));
    files.item({"t", 1, large});
    files.item({"t", 2, message("b", "short")});

    EXPECT_TRUE(passOver(reader_, false, {1 << 20, 100, 2000}));
    EXPECT_EQ(refs("t"), std::vector<std::string>{"msg:b"});
    EXPECT_EQ(cursor("codexdb:t"), 2u);
    EXPECT_EQ(reader_.itemsRead(), 1);
    ASSERT_EQ(counts_.size(), 2u);
    EXPECT_EQ(counts_[0].second, Health::Count{.errors = 1});
    EXPECT_EQ(counts_[1].second, (Health::Count{.records = 1, .events = 1}));
    EXPECT_EQ(log_.count("RevedOzovez: skipping a Codex item of " + std::to_string(large.size()) +
                         " bytes in thread t at 1: longer than"),
              1u);
}

// A damaged page inside one item's text loses that item alone, with a log line, as one too long.
TEST_F(CodexHistoryReader, AnItemWhoseTextIsDamagedIsPassedOverWithALogLineAndTheNextIsRead) {
    const std::string path = dir_.path() + "/thread_history_1.sqlite";
    {
        CodexFiles files(dir_.path());
        files.thread({.id = "t", .version = "0.50.0", .updatedMs = kNowMs});
        files.item({"t", 1, message("a", std::string(12'000, 'a') + "overflow-mark" + std::string(12'000, 'a'))});
        files.item({"t", 2, message("b", "short")});
    }
    // The page holding the mark is one of the item's overflow pages: its first four bytes name
    // the next, here a page far past the file's end.
    std::string bytes = fileText(path).value_or("");
    const std::size_t mark = bytes.find("overflow-mark");
    ASSERT_NE(mark, std::string::npos);
    bytes.replace(mark / 4096 * 4096, 4, "\x7f\xff\xff\xff");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    EXPECT_TRUE(sync());
    EXPECT_EQ(refs("t"), std::vector<std::string>{"msg:b"});
    EXPECT_EQ(cursor("codexdb:t"), 2u);
    ASSERT_EQ(counts_.size(), 2u);
    EXPECT_EQ(counts_[0].second, Health::Count{.errors = 1});
    EXPECT_EQ(log_.count("RevedOzovez: the Codex item of thread t at 1 could not be read: "), 1u);
}

// A slice commits once it has read its share of item text, so a thread of many large items is
// never held whole; each commit moves the thread's cursor over what it stored.
TEST_F(CodexHistoryReader, ManyLargeItemsOfOneThreadAreStoredInSlicesOfBoundedSize) {
    CodexFiles files(dir_.path());
    files.thread({.id = "t", .updatedMs = kNowMs});
    for (int n = 1; n <= 10; ++n) files.item({"t", n, message("m" + std::to_string(n), std::string(600, 'x'))});

    reader_.begin(false, kBackfill);
    std::vector<std::uint64_t> cursors;  // the thread's stored cursor after each slice
    std::vector<std::size_t> events;
    for (bool more = true; more;) {
        more = reader_.next({1000, 100, 1 << 20}).more;
        cursors.push_back(cursor("codexdb:t").value_or(0));
        events.push_back(store_.events("t").size());
    }
    EXPECT_EQ(cursors, (std::vector<std::uint64_t>{2, 4, 6, 8, 10, 10}));
    EXPECT_EQ(events, (std::vector<std::size_t>{2, 4, 6, 8, 10, 10}));
}

// The rows a pass has read are not read again, which must not hide the rows of a history that
// Codex replaced by another file, with fewer rows or more.
TEST_F(CodexHistoryReader, AReplacedHistoryIsReadFromItsFirstRow) {
    for (const int rows : {1, 5}) {
        SCOPED_TRACE(rows);
        TempDir dir;
        Store store(":memory:", log_, clock_);
        CodexDB reader(store, dir.path(), "/home/u", Redactor("/home/u", "", defaults_, log_), clock_, log_);
        {
            CodexFiles files(dir.path(), {.threads = ""});
            for (int n = 1; n <= 3; ++n) files.item({"first", n, message("f" + std::to_string(n), "f"), kNowMs});
        }
        EXPECT_TRUE(passOver(reader, false));
        fs::remove(dir.file("thread_history_1.sqlite"));
        {
            CodexFiles files(dir.path(), {.threads = ""});
            for (int n = 1; n <= rows; ++n) files.item({"second", n, message("s" + std::to_string(n), "s"), kNowMs});
        }
        EXPECT_TRUE(passOver(reader, false));
        EXPECT_EQ(store.events("second").size(), std::size_t(rows));
    }
}

// How Codex may write a thread's items (ordinals 2 to 7): each pair swapped, all reversed, or in
// order with three of them then rewritten by INSERT OR REPLACE, which moves a row to a new rowid;
// and what stops the first pass part-way: the process killed (a new reader on the same store), a
// lock held by Codex over a slice, or a new pass begun in place of the one under way. Every row
// is stored once, rewritten ones as last written; a lower ordinal written after a pass read the
// higher ones, and a row rewritten then, are stored by the next pass.
TEST_F(CodexHistoryReader, ItemsWrittenOutOfOrderAreStoredOnceWhateverStopsThePass) {
    enum class Order { swapped, reversed, replaced };
    enum class Stop { kill, lock, stop };
    const std::vector<std::int64_t> written[] = {{3, 2, 5, 4, 7, 6}, {7, 6, 5, 4, 3, 2}, {2, 3, 4, 5, 6, 7}};
    const std::vector<std::string> threads = {"a", "b", "c"};
    // One item per slice, so that the pass is stopped after some of them.
    constexpr CodexHistory::Limits kOneItem{1, 100, std::uint64_t(64) << 20};
    constexpr int kSlicesBeforeStop = 7;

    for (const Order order : {Order::swapped, Order::reversed, Order::replaced})
        for (const Stop stop : {Stop::kill, Stop::lock, Stop::stop}) {
            SCOPED_TRACE(testing::Message() << "order " << int(order) << ", stop " << int(stop));
            TempDir dir;
            Store store(":memory:", log_, clock_);
            std::int64_t records = 0;
            auto reader = [&] {
                auto made = std::make_unique<CodexDB>(store, dir.path(), "/home/u",
                                                      Redactor("/home/u", "", defaults_, log_), clock_, log_);
                made->commit = [&](const CodexHistory::Counts& counts, const std::function<void()>& writes) {
                    return store.transaction([&] {
                        writes();
                        for (const auto& [version, count] : counts) records += count.records;
                    });
                };
                return made;
            };
            CodexSchema unique;
            unique.items.insert(unique.items.size() - 1, ", UNIQUE (thread_id, item_id)");
            CodexFiles files(dir.path(), unique);
            CodexFiles::exec(files.history(), "PRAGMA journal_mode=DELETE");  // a writer's lock keeps readers out
            auto item = [&](const std::string& thread, std::int64_t ordinal, const std::string& text) {
                return CodexFiles::Item{thread, ordinal, message(thread + std::to_string(ordinal), text), kNowMs};
            };
            for (const auto& thread : threads) files.thread({.id = thread, .updatedMs = kNowMs});
            for (const std::int64_t ordinal : written[int(order)])
                for (const auto& thread : threads) files.item(item(thread, ordinal, "first"));
            if (order == Order::replaced)
                for (const std::int64_t ordinal : {2, 4, 6})
                    for (const auto& thread : threads) files.replace(item(thread, ordinal, "rewritten"));

            auto first = reader();
            first->begin(false, kBackfill);
            for (int n = 0; n < kSlicesBeforeStop; ++n) ASSERT_TRUE(first->next(kOneItem).more);
            auto rest = std::move(first);
            if (stop == Stop::kill) rest = reader();
            if (stop == Stop::lock) {
                CodexFiles::exec(files.history(), "BEGIN EXCLUSIVE");
                const auto slice = rest->next(kOneItem);
                EXPECT_TRUE(slice.retry);
                EXPECT_FALSE(slice.more);
                CodexFiles::exec(files.history(), "COMMIT");
            }
            (void)passOver(*rest, false, kOneItem);

            // Each thread's items as stored: ref to text.
            auto stored = [&](const std::string& thread) {
                std::map<std::string, std::string> texts;
                for (const auto& event : store.events(thread))
                    texts[event.src.ref] = textAt(event.detail, "text").value_or("?");
                return texts;
            };
            for (const auto& thread : threads) {
                std::map<std::string, std::string> expected;
                for (std::int64_t ordinal = 2; ordinal <= 7; ++ordinal)
                    expected["msg:" + thread + std::to_string(ordinal)] =
                        order == Order::replaced && ordinal % 2 == 0 ? "rewritten" : "first";
                EXPECT_EQ(stored(thread), expected) << thread;
            }
            EXPECT_EQ(records, 18);  // no row read twice

            for (const auto& thread : threads) {
                files.item(item(thread, 1, "late"));
                files.replace(item(thread, 7, "rewritten later"));
            }
            EXPECT_TRUE(passOver(*rest, false, kOneItem));
            for (const auto& thread : threads) {
                const auto texts = stored(thread);
                EXPECT_EQ(texts.size(), 7u) << thread;
                EXPECT_EQ(texts.at("msg:" + thread + "1"), "late");
                EXPECT_EQ(texts.at("msg:" + thread + "7"), "rewritten later");
            }
            EXPECT_EQ(records, 24);
        }
}

// A thread's turns (ordinals 2, 4, 6, 8), begun in order and completed in rounds in another
// order, a pass after each round; a turn completed by UPDATE keeps its row, by INSERT OR REPLACE
// it moves to a new rowid, so the rows are read in completion order. Each pass is stopped after
// some of its slices (the process killed, or a new pass begun in its place) and then read to its
// end. Every turn end is stored once, an earlier turn completed after a later one was read too.
TEST_F(CodexHistoryReader, TurnsCompletedInAnyOrderAreStoredOnceWhateverStopsThePass) {
    enum class Completion { update, replace };
    enum class Stop { kill, stop };
    const std::vector<std::vector<std::int64_t>> orders[] = {
        {{2, 4}, {6, 8}}, {{8}, {6}, {4, 2}}, {{6}, {2, 8}, {4}}, {{8, 6, 4, 2}}};
    constexpr CodexHistory::Limits kOneStep{1 << 20, 0, std::uint64_t(64) << 20};  // a slice per step
    constexpr int kLongestPass = 9;

    for (const auto& rounds : orders)
        for (const Completion completion : {Completion::update, Completion::replace})
            for (const Stop stop : {Stop::kill, Stop::stop})
                for (int slices = 1; slices <= kLongestPass; ++slices) {
                    SCOPED_TRACE(testing::Message() << "order " << &rounds - orders << ", completion "
                                                    << int(completion) << ", stop " << int(stop) << " after "
                                                    << slices << " slices");
                    TempDir dir;
                    Store store(":memory:", log_, clock_);
                    auto reader = [&] {
                        return std::make_unique<CodexDB>(store, dir.path(), "/home/u",
                                                          Redactor("/home/u", "", defaults_, log_), clock_, log_);
                    };
                    CodexSchema unique;
                    unique.turns.insert(unique.turns.size() - 1, ", UNIQUE (thread_id, turn_id)");
                    CodexFiles files(dir.path(), unique);
                    files.thread({.id = "t", .updatedMs = kNowMs});
                    files.item({"t", 1, prompt("p", "go"), kNowMs});
                    for (const std::int64_t ordinal : {2, 4, 6, 8})
                        files.turn("t", "turn-" + std::to_string(ordinal), "in_progress", {}, {}, ordinal);
                    auto current = reader();
                    EXPECT_TRUE(passOver(*current, false, kOneStep));

                    std::vector<std::string> expected = {"prompt:p"};
                    for (const auto& round : rounds) {
                        for (const std::int64_t ordinal : round) {
                            const std::string turn = "turn-" + std::to_string(ordinal);
                            if (completion == Completion::update)
                                CodexFiles::run(files.history(),
                                                "UPDATE thread_turns SET status='completed', completed_at=?, "
                                                "duration_ms=10 WHERE turn_id=?",
                                                {kNowMs / 1000, turn});
                            else
                                CodexFiles::run(files.history(),
                                                "INSERT OR REPLACE INTO thread_turns (thread_id, turn_id, status, "
                                                "completed_at, duration_ms, rollout_ordinal) "
                                                "VALUES ('t', ?, 'completed', ?, 10, ?)",
                                                {turn, kNowMs / 1000, ordinal});
                            expected.push_back("turn:" + turn);
                        }
                        current->begin(false, kBackfill);
                        for (int n = 0; n < slices; ++n)
                            if (!current->next(kOneStep).more) break;
                        if (stop == Stop::kill) current = reader();
                        (void)passOver(*current, false, kOneStep);
                    }

                    std::vector<std::string> stored;
                    for (const auto& event : store.events("t")) stored.push_back(event.src.ref);
                    std::sort(stored.begin(), stored.end());
                    std::sort(expected.begin(), expected.end());
                    EXPECT_EQ(stored, expected);
                    // One write each: a turn end stored again would have taken another change number.
                    EXPECT_EQ(store.changes(0, 100).lastSeq, std::int64_t(expected.size()));
                    EXPECT_FALSE(passOver(*current, false, kOneStep));
                }
}

// The turn cursors an earlier version wrote (the highest ordinal handled, nothing more) keep
// their meaning: the turns they cover are not stored again, and a later one is.
TEST_F(CodexHistoryReader, TurnCursorsOfAnEarlierVersionStoreNothingTwice) {
    CodexFiles files(dir_.path());
    files.thread({.id = "t", .updatedMs = kNowMs});
    files.item({"t", 1, prompt("p", "go"), kNowMs});
    for (const std::int64_t ordinal : {2, 4})
        files.turn("t", "turn-" + std::to_string(ordinal), "completed", kNowMs / 1000, 10, ordinal);
    ASSERT_TRUE(store_.transaction([&] {
        ASSERT_TRUE(store_.setOffset("codexdb:t", 1, 0));
        ASSERT_TRUE(store_.setOffset("codexdb-turns:t", 4, 0));
    }));

    EXPECT_FALSE(sync());
    EXPECT_EQ(lastChange(), 0);
    files.turn("t", "turn-6", "completed", kNowMs / 1000, 10, 6);
    EXPECT_TRUE(sync());
    EXPECT_EQ(refs("t"), (std::vector<std::string>{"turn:turn-6"}));
}

// A statement that fails otherwise than by a lock or a damaged file (out of memory, a full disk
// for the grouping of items by thread when there is no state file to date them) is a fault said
// while it lasts and logged once; the pass asks to be tried again, a pass stopped by a lock
// leaves the fault as it is, and the first pass that reads past it stores everything and clears
// it.
TEST_F(CodexHistoryReader, AFailedStatementIsAFaultUntilAPassReadsPastIt) {
    struct Case {
        std::string_view statement;  // a piece of the failing statement's text
        int code;
        std::string said;
        CodexSchema schema;
    };
    const Case cases[] = {
        {"FROM thread_items WHERE rowid>", SQLITE_NOMEM, "out of memory", {}},
        {"GROUP BY thread_id", SQLITE_FULL, "database or disk is full", {.threads = ""}},
    };
    for (const auto& [statement, code, said, schema] : cases) {
        SCOPED_TRACE(said);
        TempDir dir;
        FakeLog log;
        Store store(":memory:", log, clock_);
        bool failing = true;
        int failed = 0;
        CodexDB reader(store, dir.path(), "/home/u", Redactor("/home/u", "", defaults_, log), clock_, log,
                       [&](sqlite3* db, std::string_view sql, const std::vector<CodexDB::Arg>& args,
                           const std::function<void(const CodexDB::Row&)>& row) {
                           if (failing && sql.find(statement) != std::string_view::npos) return ++failed, code;
                           return CodexDB::each(db, sql, args, row);
                       });
        CodexFiles files(dir.path(), schema);
        CodexFiles::exec(files.history(), "PRAGMA journal_mode=DELETE");
        if (!schema.threads.empty()) files.thread({.id = "t", .updatedMs = kNowMs});
        for (int n = 1; n <= 3; ++n) files.item({"t", n, message("m" + std::to_string(n), "text"), kNowMs});
        const std::string fault = "cannot read thread_history_1.sqlite (" + said + ")";
        const std::string logged = "RevedOzovez: cannot read Codex's thread_history_1.sqlite (" + said + "); trying again";

        for (int pass = 1; pass <= 2; ++pass) {
            reader.begin(false, kBackfill);
            const auto slice = reader.next(kLimits);
            EXPECT_TRUE(slice.retry);
            EXPECT_FALSE(slice.more);
            EXPECT_EQ(failed, pass);
            EXPECT_EQ(reader.fault(), fault);
        }
        EXPECT_EQ(log.count(logged), 1u);
        EXPECT_TRUE(store.events("t").empty());

        CodexFiles::exec(files.history(), "BEGIN EXCLUSIVE");
        reader.begin(false, kBackfill);
        EXPECT_TRUE(reader.next(kLimits).retry);
        EXPECT_EQ(reader.fault(), fault);
        CodexFiles::exec(files.history(), "COMMIT");

        failing = false;
        EXPECT_TRUE(passOver(reader, false));
        EXPECT_EQ(store.events("t").size(), 3u);
        EXPECT_EQ(reader.fault(), std::nullopt);
        EXPECT_EQ(log.count("RevedOzovez: Codex's thread_history_1.sqlite can be read again"), 1u);
    }
}

TEST_F(CodexHistoryReader, AWalFileInAReadOnlyFolderIsReadAsImmutable) {
    const std::string folder = dir_.path() + "/read only #1 ?%é";
    fs::create_directory(folder);
    {
        CodexFiles files(folder);
        files.thread({.id = "t", .updatedMs = kNowMs});
        files.item({"t", 1, message("m", "read through the immutable connection")});
    }  // closed: the WAL side files are gone
    ASSERT_FALSE(fs::exists(folder + "/thread_history_1.sqlite-wal"));
    ::chmod(folder.c_str(), 0555);

    // Root ignores folder permissions; the check runs in a thread that has given that up.
    std::thread worker([&] {
        ASSERT_TRUE(dropFolderOverride());
        if (std::ofstream(folder + "/probe")) {
            GTEST_SKIP() << "the folder stays writable here";
        }
        sqlite3* plain = nullptr;
        sqlite3_open_v2((folder + "/thread_history_1.sqlite").c_str(), &plain, SQLITE_OPEN_READONLY, nullptr);
        // This SQLite says READONLY (the folder), others CANTOPEN: either way it cannot read.
        EXPECT_NE(sqlite3_exec(plain, "PRAGMA schema_version", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(plain);

        CodexDB reader(store_, folder, "/home/u", Redactor("/home/u", "", defaults_, log_), clock_, log_);
        EXPECT_TRUE(passOver(reader, false));
    });
    worker.join();
    ::chmod(folder.c_str(), 0755);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_EQ(refs("t"), (std::vector<std::string>{"msg:m"}));
    EXPECT_FALSE(fs::exists(folder + "/thread_history_1.sqlite-shm"));
}

TEST(CodexDBFiles, ImmutableURIPercentEncodesTheAbsolutePath) {
    EXPECT_EQ(CodexDB::immutableURI("/tmp/a b/#?%é/h.sqlite"),
              "file:/tmp/a%20b/%23%3F%25%C3%A9/h.sqlite?immutable=1");
    const auto relative = CodexDB::immutableURI("h.sqlite");
    EXPECT_EQ(relative.rfind("file:/", 0), 0u);
    EXPECT_NE(relative.find("/h.sqlite?immutable=1"), std::string::npos);
}

TEST(CodexDBFiles, QueryGivesIntegersDoublesAndTextsAndNoneForTheRest) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    auto result = CodexDB::query(db, "SELECT ?, 2.5, ?, x'00', NULL, ?", {std::int64_t(7), std::string("t"), {}});
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(result.rows[0], (CodexDB::Row{std::int64_t(7), 2.5, std::string("t"), {}, {}, {}}));

    auto broken = CodexDB::query(db, "SELECT * FROM missing");
    EXPECT_TRUE(broken.rows.empty());
    EXPECT_FALSE(broken.complete());
    sqlite3_close(db);
    EXPECT_EQ(CodexDB::open("/nonexistent/thread_history_1.sqlite").connection, nullptr);
}

}  // namespace
