#include "kit/store/Store.hpp"

#include "DamagedStore.hpp"
#include "FakeClock.hpp"
#include "FakeLog.hpp"
#include "TempDir.hpp"
#include "WaitUntil.hpp"
#include "platform/files/Paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <thread>

namespace {

Event event(const std::string& ref, const std::string& ts = "2025-01-01T00:00:00.000Z",
            const std::string& status = "running") {
    return Event(ts, "claude-code", "s1", "tool", status, std::nullopt, Src{"cc-jsonl", ref});
}

class StoreTest : public ::testing::Test {
protected:
    std::unique_ptr<Store> openAt(const std::string& path) {
        return std::make_unique<Store>(path, log, clock);
    }

    std::int64_t seqOf(const std::string& srcKey) {
        auto rows = store->exec("SELECT seq FROM events WHERE src_key=?", {srcKey});
        return rows.empty() ? -1 : *Store::integerAt(rows[0], 0);
    }

    TempDir dir;
    FakeLog log;
    FakeClock clock{1'735'689'600'000};
    std::unique_ptr<Store> store = openAt(":memory:");
};

// Runs raw SQL on a database file without the store, to make old or damaged files.
void withRawDatabase(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST_F(StoreTest, FileThatIsNotADatabaseIsMovedAsideAndReplaced) {
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"text file", "this is not a database, just some words\n"},
        {"long garbage", std::string(8192, 'x')},
        {"damaged database", std::string("SQLite format 3\0", 16) + std::string(8176, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        std::string path = folder.write("quobel.sqlite", c.content);
        folder.write("quobel.sqlite-wal", "junk");
        folder.write("quobel.sqlite-shm", "junk");
        log.clear();
        auto rescued = openAt(path);
        std::string aside = path + ".broken-1735689600";
        EXPECT_TRUE(log.contains("RevedOzovez: cannot open " + path + " \u2014 moved aside to " +
                                 aside));
        std::ifstream moved(aside);
        std::string kept((std::istreambuf_iterator<char>(moved)), {});
        EXPECT_EQ(kept, c.content);
        EXPECT_TRUE(rescued->upsert(event("r1")));
        EXPECT_EQ(rescued->eventCount(), 1);
        EXPECT_EQ(rescued->exec("SELECT count(*) FROM sqlite_master WHERE name='outbox_seq'")[0][0],
                  Store::Value(std::int64_t(1)));
    }
}

// Another process holding the file while the store opens, on a new file as on one that already
// holds data: the store waits for it, keeps what is there and makes every table.
TEST_F(StoreTest, StoreOpenedWhileAnotherConnectionHoldsTheFileWaitsForIt) {
    struct Case {
        const char* what;
        const char* before;  // run by the other connection before it takes the file
    };
    const Case cases[] = {
        {"a new file", ""},
        {"a database holding data", "CREATE TABLE mine(x); INSERT INTO mine VALUES(1);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string path = folder.file("busy.sqlite");
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.before, nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        log.clear();
        std::unique_ptr<Store> opened;
        std::thread opening([&] { opened = openAt(path); });
        // The store is opening meanwhile; it must wait rather than go on without its tables.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        opening.join();
        EXPECT_FALSE(log.contains("cannot open"));
        EXPECT_FALSE(log.contains("cannot create"));
        EXPECT_EQ(opened->exec("SELECT count(*) FROM sqlite_master WHERE name IN ('events','sessions','files',"
                               "'summaries','kv','outbox','seq_mark','events_seq_mark')")[0][0],
                  Store::Value(std::int64_t(8)));
        EXPECT_TRUE(opened->upsert(event("r1")));
        if (*c.before) {
            EXPECT_EQ(opened->exec("SELECT x FROM mine"), (std::vector<Store::Row>{{std::int64_t(1)}}));
        }
    }
}

TEST_F(StoreTest, ADatabaseDamagedPastItsFirstPageIsMovedAsideWhenAStatementFindsIt) {
    const std::string path = dir.file("damaged.sqlite");
    store = openAt(path);
    for (int n = 0; n < 300; ++n) ASSERT_TRUE(store->upsert(event("d" + std::to_string(n))));
    store.reset();
    damageAfterFirstPage(path);
    log.clear();

    store = openAt(path);  // the first page is read at opening, the rest by the next statements
    ASSERT_TRUE(store->upsert(event("fresh")));
    EXPECT_TRUE(log.contains("RevedOzovez: found " + path + " damaged \u2014 moved aside to " + path +
                             ".broken-1735689600"));
    EXPECT_TRUE(std::filesystem::exists(path + ".broken-1735689600"));
    EXPECT_EQ(store->generation(), 1u);
    EXPECT_EQ(store->eventCount(), 1);
    EXPECT_FALSE(store->writeError());
}

TEST_F(StoreTest, AFailedWriteIsLoggedOncePerCauseAndShownUntilATransactionCommits) {
    const std::string logged = "RevedOzovez: cannot write to the store: attempt to write a readonly database";
    auto count = [&] {
        const auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), logged);
    };
    store->exec("PRAGMA query_only=1");
    EXPECT_FALSE(store->upsert(event("a")));
    EXPECT_FALSE(store->set("k", std::string("v")));
    EXPECT_FALSE(store->transaction([&] { (void)store->upsert(event("b")); }));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(store->writeError(), "attempt to write a readonly database");

    store->exec("PRAGMA query_only=0");
    EXPECT_TRUE(store->set("k", std::string("v")));
    EXPECT_TRUE(store->writeError());  // one small write is no proof
    EXPECT_TRUE(store->transaction([&] { (void)store->upsert(event("c")); }));
    EXPECT_FALSE(store->writeError());

    store->exec("PRAGMA query_only=1");
    EXPECT_FALSE(store->upsert(event("d")));
    EXPECT_EQ(count(), 2);  // the cause came back after it had cleared
}

TEST_F(StoreTest, ReopeningLeavesADatabaseUnchanged) {
    std::string path = dir.file("quobel.sqlite");
    {
        auto first = openAt(path);
        ASSERT_TRUE(first->upsert(event("r1")));
        ASSERT_TRUE(first->upsert(event("r2")));
    }
    auto again = openAt(path);
    auto rows = again->exec("SELECT src_key, seq FROM events ORDER BY seq");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Store::Row{std::string("cc-jsonl|s1|r1"), std::int64_t(1)}));
    EXPECT_EQ(rows[1], (Store::Row{std::string("cc-jsonl|s1|r2"), std::int64_t(2)}));
    EXPECT_FALSE(log.contains("cannot open"));
}

TEST_F(StoreTest, DatabaseFromBeforeTheChangeSequenceGainsIt) {
    std::string path = dir.file("old.sqlite");
    withRawDatabase(path,
                    "CREATE TABLE events(id TEXT PRIMARY KEY, src_key TEXT UNIQUE NOT NULL, "
                    "ts TEXT NOT NULL, session TEXT NOT NULL, agent TEXT NOT NULL, "
                    "type TEXT NOT NULL, json TEXT NOT NULL);"
                    "INSERT INTO events VALUES('a','k1','t','s','x','y','{}');"
                    "INSERT INTO events VALUES('b','k2','t','s','x','y','{}');"
                    "INSERT INTO events VALUES('c','k3','t','s','x','y','{}');"
                    "DELETE FROM events WHERE id='b';");
    auto old = openAt(path);
    EXPECT_EQ(old->exec("SELECT id, seq FROM events ORDER BY id"),
              (std::vector<Store::Row>{{std::string("a"), std::int64_t(1)},
                                       {std::string("c"), std::int64_t(3)}}));
    EXPECT_EQ(old->exec("SELECT count(*) FROM sqlite_master WHERE name='events_seq'")[0][0],
              Store::Value(std::int64_t(1)));
    ASSERT_TRUE(old->upsert(event("r1")));
    EXPECT_EQ(old->changes(3, 10).events.size(), 1u);
}

TEST_F(StoreTest, ExecPreparesSelectsAndArgumentsAndRunsTheRestAsScripts) {
    struct Case {
        const char* sql;
        std::vector<Store::Row> rows;
    };
    const Case cases[] = {
        {"SELECT 1", {{std::int64_t(1)}}},
        {"select 1", {{std::int64_t(1)}}},
        {" SELECT 1", {}},
        {"SELECT 1.5", {{std::monostate{}}}},
        {"SELECT NULL, 'x', x'0102'", {{std::monostate{}, std::string("x"), Store::Bytes{1, 2}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(store->exec(c.sql), c.rows) << c.sql;

    store->exec("CREATE TABLE t(x); INSERT INTO t VALUES(1)");
    EXPECT_EQ(store->exec("SELECT count(*) FROM t")[0][0], Store::Value(std::int64_t(1)));
    store->exec("INSERT INTO t VALUES(?); INSERT INTO t VALUES(3)", {std::int64_t(2)});
    EXPECT_EQ(store->exec("SELECT x FROM t ORDER BY x"),
              (std::vector<Store::Row>{{std::int64_t(1)}, {std::int64_t(2)}}));
}

TEST_F(StoreTest, BindsEveryArgumentKind) {
    store->exec("CREATE TABLE t(v)");
    const std::vector<Store::Arg> args = {std::monostate{}, std::string("text"), std::int64_t(-7),
                                          std::uint64_t(1) << 63, Store::Bytes{},
                                          Store::Bytes{0, 255}};
    for (const auto& arg : args) store->exec("INSERT INTO t(v) VALUES(?)", {arg});
    EXPECT_EQ(store->exec("SELECT v, typeof(v) FROM t ORDER BY rowid"),
              (std::vector<Store::Row>{
                  {std::monostate{}, std::string("null")},
                  {std::string("text"), std::string("text")},
                  {std::int64_t(-7), std::string("integer")},
                  {std::int64_t(INT64_MIN), std::string("integer")},
                  {Store::Bytes{}, std::string("blob")},
                  {Store::Bytes{0, 255}, std::string("blob")},
              }));
}

// Statements are compiled once and reused: a run must not see the last run's arguments, a
// schema change must reach a statement compiled before it, and texts beyond the cache still run.
TEST_F(StoreTest, ReusedStatementsStartAfreshOnEveryRun) {
    EXPECT_EQ(store->exec("SELECT ?", {std::string("first")}), (std::vector<Store::Row>{{std::string("first")}}));
    EXPECT_EQ(store->exec("SELECT ?"), (std::vector<Store::Row>{{std::monostate{}}}));

    store->exec("CREATE TABLE t(x); INSERT INTO t VALUES(1)");
    EXPECT_EQ(store->exec("SELECT * FROM t"), (std::vector<Store::Row>{{std::int64_t(1)}}));
    store->exec("ALTER TABLE t ADD COLUMN y DEFAULT 2");
    EXPECT_EQ(store->exec("SELECT * FROM t"), (std::vector<Store::Row>{{std::int64_t(1), std::int64_t(2)}}));

    for (int n = 0; n < 300; ++n)
        ASSERT_EQ(store->exec("SELECT " + std::to_string(n)), (std::vector<Store::Row>{{std::int64_t(n)}}));
}

TEST_F(StoreTest, StatementThatDoesNotCompileIsLoggedAndYieldsNothing) {
    EXPECT_TRUE(store->exec("SELECT x FROM nowhere").empty());
    EXPECT_TRUE(log.contains("sqlite prepare: no such table: nowhere \u2014 SELECT x FROM nowhere"));
}

TEST_F(StoreTest, UpsertAssignsIdAndMergesLaterObservations) {
    ASSERT_TRUE(store->upsert(event("r1")));
    auto first = store->changes(0, 10).events;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].first, 1);
    EXPECT_EQ(first[0].second.id, eventID("2025-01-01T00:00:00.000Z", "cc-jsonl|s1|r1"));

    Event result = event("r1", "2025-01-01T00:00:05.000Z", "ok");
    result.type = "file_edit";
    result.end_ts = "2025-01-01T00:00:05.000Z";
    result.detail["exit_code"] = JSON::n(0);
    ASSERT_TRUE(store->upsert(result));
    auto merged = store->changes(1, 10).events;
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].first, 2);
    EXPECT_EQ(merged[0].second.id, first[0].second.id);
    EXPECT_EQ(merged[0].second.ts, "2025-01-01T00:00:00.000Z");
    EXPECT_EQ(merged[0].second.status, "ok");
    EXPECT_EQ(merged[0].second.type, "file_edit");
    EXPECT_EQ(merged[0].second.detail.at("exit_code"), JSON::n(0));
    EXPECT_EQ(store->eventCount(), 1);
}

TEST_F(StoreTest, EveryWriteMovesItsRowToTheEndOfTheFeed) {
    ASSERT_TRUE(store->upsert(event("a")));
    ASSERT_TRUE(store->upsert(event("b")));
    ASSERT_TRUE(store->upsert(event("a")));
    EXPECT_EQ(seqOf("cc-jsonl|s1|a"), 3);
    EXPECT_EQ(seqOf("cc-jsonl|s1|b"), 2);
    auto after2 = store->changes(2, 10);
    ASSERT_EQ(after2.events.size(), 1u);
    EXPECT_EQ(after2.events[0].second.src.ref, "a");
    EXPECT_EQ(after2.lastSeq, 3);
}

TEST_F(StoreTest, ChangeNumbersAreNeverGivenOutTwice) {
    std::string path = dir.file("quobel.sqlite");
    store = openAt(path);
    struct Case {
        const char* what;
        std::function<void(Store&)> removeTop;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"delete the top row", [](Store& s) { ASSERT_TRUE(s.remove(event("k3"))); }, 4},
        {"delete the new top row", [](Store& s) { ASSERT_TRUE(s.remove(event("new"))); }, 5},
        {"raw delete", [](Store& s) { s.exec("DELETE FROM events"); }, 6},
    };
    for (std::string ref : {"k1", "k2", "k3"}) ASSERT_TRUE(store->upsert(event(ref)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.removeTop(*store);
        ASSERT_TRUE(store->upsert(event("new")));
        EXPECT_EQ(seqOf("cc-jsonl|s1|new"), c.expected);
    }
    store = openAt(path);
    ASSERT_TRUE(store->remove(event("new")));
    store = openAt(path);
    ASSERT_TRUE(store->upsert(event("later")));
    EXPECT_EQ(seqOf("cc-jsonl|s1|later"), 7);
}

TEST_F(StoreTest, UndecodableStoredRowIsReplacedKeepingTheIdColumn) {
    ASSERT_TRUE(store->upsert(event("r1")));
    store->exec("UPDATE events SET json='{\"broken\":true}'");
    Event later = event("r1", "2025-01-01T00:00:09.000Z", "ok");
    ASSERT_TRUE(store->upsert(later));
    auto rows = store->exec("SELECT id, json FROM events");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*Store::textAt(rows[0], 0), eventID("2025-01-01T00:00:00.000Z", "cc-jsonl|s1|r1"));
    auto stored = Store::decode(*Store::textAt(rows[0], 1));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, eventID("2025-01-01T00:00:09.000Z", "cc-jsonl|s1|r1"));
    EXPECT_EQ(stored->status, "ok");
}

TEST_F(StoreTest, EventThatCannotBeEncodedIsNotWritten) {
    Event bad = event("r1");
    bad.detail["x"] = JSON::n(NAN);
    EXPECT_FALSE(store->upsert(bad));
    EXPECT_EQ(store->eventCount(), 0);
}

TEST_F(StoreTest, ChangesPassOverRowsThatDoNotDecode) {
    for (std::string ref : {"a", "b", "c", "d"}) ASSERT_TRUE(store->upsert(event(ref)));
    store->exec("UPDATE events SET json='{}' WHERE seq IN (1,2,3)");
    auto first = store->changes(0, 2);
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(first.lastSeq, 2);
    auto next = store->changes(first.lastSeq, 2);
    ASSERT_EQ(next.events.size(), 1u);
    EXPECT_EQ(next.events[0].first, 4);
    EXPECT_EQ(next.lastSeq, 4);
    EXPECT_EQ(store->changes(4, 2).lastSeq, 4);
}

TEST_F(StoreTest, EventsInATimeRangeAndInASession) {
    Event atFrom = event("a", "2025-01-01T10:00:00.000Z");
    Event sameTs = event("b", "2025-01-01T10:00:00.000Z");
    Event atTo = event("c", "2025-01-01T11:00:00.000Z");
    Event otherSession = event("d", "2025-01-01T10:30:00.000Z");
    otherSession.session = "s2";
    for (const Event& e : {atFrom, sameTs, atTo, otherSession}) ASSERT_TRUE(store->upsert(e));
    store->exec("INSERT INTO events(id,src_key,ts,session,agent,type,json,seq) "
                "VALUES('z','bad','2025-01-01T10:10:00.000Z','s1','a','t','not json',99)");

    auto ids = [](const std::vector<Event>& events) {
        std::vector<std::string> refs;
        for (const Event& e : events) refs.push_back(e.src.ref);
        return refs;
    };
    std::vector<std::string> sameTsInIdOrder =
        eventID(atFrom.ts, atFrom.sourceKey()) < eventID(sameTs.ts, sameTs.sourceKey())
            ? std::vector<std::string>{"a", "b"}
            : std::vector<std::string>{"b", "a"};
    auto range = sameTsInIdOrder;
    range.push_back("d");
    EXPECT_EQ(ids(store->events(*Time::parse(atFrom.ts), *Time::parse(atTo.ts))), range);
    auto session = sameTsInIdOrder;
    session.push_back("c");
    EXPECT_EQ(ids(store->events(std::string("s1"))), session);
}

// Rows of one ts written against id order, one of them not decodable: every reader gives them
// by id, the bad row left out, around rows of other times.
TEST_F(StoreTest, EventsOfOneTimeComeOutByIdWhateverOrderTheyWereWrittenIn) {
    const std::string ts = "2025-01-01T10:00:00.000Z";
    std::vector<Event> same;
    for (int i = 0; i < 6; ++i) same.push_back(event("r" + std::to_string(i), ts));
    std::sort(same.begin(), same.end(), [](const Event& a, const Event& b) {
        return eventID(a.ts, a.sourceKey()) > eventID(b.ts, b.sourceKey());
    });
    ASSERT_TRUE(store->upsert(event("before", "2025-01-01T09:59:59.999Z")));
    for (const Event& e : same) ASSERT_TRUE(store->upsert(e));
    ASSERT_TRUE(store->upsert(event("after", "2025-01-01T10:00:00.001Z")));
    store->exec("INSERT INTO events(id,src_key,ts,session,agent,type,json,seq) VALUES(?,'bad',?,'s1','a','tool','{',99)",
                {eventID(ts, same[3].sourceKey()) + "x", ts});

    std::vector<std::string> expected{"before"};
    for (auto e = same.rbegin(); e != same.rend(); ++e) expected.push_back(e->src.ref);
    expected.push_back("after");
    auto refs = [](const std::vector<Event>& events) {
        std::vector<std::string> out;
        for (const Event& e : events) out.push_back(e.src.ref);
        return out;
    };
    const Date from = *Time::parse("2025-01-01T09:00:00.000Z"), to = *Time::parse("2025-01-01T11:00:00.000Z");
    EXPECT_EQ(refs(store->events(from, to)), expected);
    EXPECT_EQ(refs(store->events(from, to, "tool")), expected);
    EXPECT_EQ(refs(store->events(std::string("s1"))), expected);
    EXPECT_EQ(store->firstEvent(*Time::parse(ts), to)->src.ref, expected[1]);
}

TEST_F(StoreTest, PutStoresALooseMapUnderItsId) {
    struct Case {
        const char* what;
        nlohmann::json map;
        bool stored;
    };
    const nlohmann::json complete = {{"v", 1},        {"id", "e1"},      {"ts", "t"},
                                     {"agent", "a"},  {"session", "s"},  {"type", "y"},
                                     {"status", "ok"}, {"detail", nlohmann::json::object()}};
    nlohmann::json emptyId = complete;
    emptyId["id"] = "";
    nlohmann::json noId = complete;
    noId.erase("id");
    nlohmann::json noDetail = complete;
    noDetail.erase("detail");
    const Case cases[] = {
        {"complete", complete, true},
        {"empty id", emptyId, false},
        {"no id", noId, false},
        {"not an event", noDetail, false},
    };
    for (const auto& c : cases) {
        auto put = store->put(c.map);
        EXPECT_EQ(put.has_value(), c.stored) << c.what;
        if (put) {
            EXPECT_EQ(put->src, (Src{"mac", "e1"}));
        }
    }
    EXPECT_EQ(store->exec("SELECT src_key, id FROM events"),
              (std::vector<Store::Row>{{std::string("mac|e1"), std::string("e1")}}));
}

TEST_F(StoreTest, EncoderSortsKeysAndEscapesSlashes) {
    Event e = event("r/1");
    e.detail["b"] = JSON::n(2);
    e.detail["a"] = JSON::s("x/y");
    EXPECT_EQ(*Store::enc(e),
              R"({"agent":"claude-code","detail":{"a":"x\/y","b":2},"id":"","session":"s1",)"
              R"("src":{"kind":"cc-jsonl","ref":"r\/1"},"status":"running",)"
              R"("ts":"2025-01-01T00:00:00.000Z","type":"tool","v":1})");
    EXPECT_EQ(Store::decode(*Store::enc(e)), e);
}

// Inside a transaction an event written before is merged in memory, not read back: what is
// stored must be what writing one by one (each merge reading the row back) stores, also where a
// text is repaired on the way in.
TEST_F(StoreTest, UpsertsInATransactionStoreWhatUpsertsOneByOneStore) {
    std::vector<std::function<void(Store&)>> steps;
    const auto upsert = [&](Event e) { steps.push_back([e](Store& s) { ASSERT_TRUE(s.upsert(e)); }); };
    Event bad = event("r1");
    bad.title = "t\xff";
    bad.detail["k\xff"] = JSON::n(1);
    upsert(bad);
    Event repaired = event("r1", "2025-01-01T00:00:01.000Z", "ok");
    repaired.detail["k\xef\xbf\xbd"] = JSON::n(2);  // the key the bad one is stored under
    upsert(repaired);
    Event numbers = event("r2");
    numbers.detail["z"] = JSON::n(-0.0);
    numbers.point = std::vector<double>{0.1, 1e300};
    upsert(numbers);
    Event later = event("r2", "2025-01-01T00:00:02.000Z", "error");
    later.detail["a"] = JSON::a({JSON::s("x/y"), JSON::null()});
    upsert(later);
    steps.push_back([](Store& s) { ASSERT_TRUE(s.remove(event("r2"))); });
    upsert(event("r2", "2025-01-01T00:00:03.000Z"));
    upsert(event("r1", "2025-01-01T00:00:04.000Z", "running"));

    auto oneByOne = openAt(":memory:");
    for (const auto& step : steps) step(*oneByOne);
    ASSERT_TRUE(store->transaction([&] {
        for (const auto& step : steps) step(*store);
    }));
    const char* rows = "SELECT id, src_key, ts, session, agent, type, json, seq FROM events ORDER BY seq";
    EXPECT_EQ(store->exec(rows), oneByOne->exec(rows));
    EXPECT_EQ(store->eventCount(), 2);
}

// The log's pages are copied into the database file by a thread of the store's own as commits
// add them, not left to pile up until the writer must copy them itself.
TEST_F(StoreTest, CommittedPagesReachTheDatabaseFileAsTheyAreWritten) {
    const std::string path = dir.path() + "/copied.sqlite";
    store = openAt(path);
    const std::string text(16 << 10, 'x');
    std::uintmax_t written = 0;
    for (int step = 0; written < (8u << 20); ++step)
        ASSERT_TRUE(store->transaction([&] {
            for (int n = 0; n < 16; ++n, written += text.size()) {
                Event e = event("r" + std::to_string(step) + "-" + std::to_string(n));
                e.detail["text"] = JSON::s(text);
                ASSERT_TRUE(store->upsert(e));
            }
        }));
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::file_size(path) > (6u << 20); }))
        << std::filesystem::file_size(path) << " bytes in the file, " << std::filesystem::file_size(path + "-wal")
        << " in its log";
    EXPECT_EQ(store->eventCount(), std::int64_t(written / text.size()));
}

TEST_F(StoreTest, TransactionIsAllOrNothing) {
    EXPECT_TRUE(store->transaction([&] {
        ASSERT_TRUE(store->upsert(event("a")));
        ASSERT_TRUE(store->setOffset("/log", 10, 1));
    }));
    EXPECT_EQ(store->eventCount(), 1);

    EXPECT_FALSE(store->transaction([&] {
        ASSERT_TRUE(store->upsert(event("b")));
        store->exec("INSERT INTO nowhere VALUES(1)");
        EXPECT_FALSE(store->setOffset("/log", 20, 1));  // nothing after a failed statement is written
    }));
    EXPECT_EQ(store->eventCount(), 1);
    EXPECT_EQ(store->offset("/log")->offset, 10u);

    EXPECT_TRUE(store->upsert(event("c")));  // the connection is out of the failed transaction
    EXPECT_EQ(store->eventCount(), 2);
}

TEST_F(StoreTest, TransactionCommitsWhenTheBodyThrowsAndJoinsAnOuterOne) {
    EXPECT_THROW((void)store->transaction([&] {
        ASSERT_TRUE(store->upsert(event("a")));
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(store->eventCount(), 1);
    EXPECT_EQ(store->exec("SELECT 1")[0][0], Store::Value(std::int64_t(1)));

    EXPECT_TRUE(store->transaction([&] {
        ASSERT_TRUE(store->outboxPut({{"n1", "Item", {1}}}));
        ASSERT_TRUE(store->upsert(event("b")));
    }));
    EXPECT_EQ(store->eventCount(), 2);
    EXPECT_TRUE(store->outboxGet("n1"));
}

TEST_F(StoreTest, OtherThreadsWaitForAnOpenTransaction) {
    std::atomic<bool> inside{false}, writerStarted{false};
    std::thread writer;
    EXPECT_FALSE(store->transaction([&] {
        ASSERT_TRUE(store->upsert(event("mine")));
        writer = std::thread([&] {
            writerStarted = true;
            EXPECT_TRUE(store->upsert(event("theirs")));
        });
        while (!writerStarted) std::this_thread::yield();
        // Give the writer every chance to slip in before the failure rolls this one back.
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(store->upsert(event("busy" + std::to_string(i))));
        store->exec("INSERT INTO nowhere VALUES(1)");
        inside = true;
    }));
    writer.join();
    ASSERT_TRUE(inside);
    auto events = store->events(std::string("s1"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].src.ref, "theirs");
}

TEST_F(StoreTest, TwoThreadsWritingOneKeyLoseNoMerge) {
    constexpr int writes = 5000;
    auto writeAs = [&](std::string who) {
        for (int i = 0; i < writes; ++i) {
            Event e = event("shared");
            e.detail[who] = JSON::n(i);
            ASSERT_TRUE(store->upsert(e));
            // Nobody else writes this key, so a lost merge shows as an older value.
            auto stored = store->events(std::string("s1"));
            ASSERT_EQ(stored.size(), 1u);
            ASSERT_EQ(stored[0].detail.at(who), JSON::n(i)) << who << " write " << i;
        }
    };
    std::thread first(writeAs, "first");
    std::thread second(writeAs, "second");
    first.join();
    second.join();
    auto stored = store->events(std::string("s1"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].detail,
              (JSONMap{{"first", JSON::n(writes - 1)}, {"second", JSON::n(writes - 1)}}));
    EXPECT_EQ(seqOf("cc-jsonl|s1|shared"), 2 * writes);
}

TEST_F(StoreTest, ProfileAndDefaultPath) {
    EXPECT_EQ(Store::profile(std::nullopt), "");
    EXPECT_EQ(Store::profile(std::string()), "-");
    EXPECT_EQ(Store::profile(std::string("dev")), "-dev");
    Paths paths = Paths::fromEnvironment({{"HOME", dir.path()}});
    std::string path = Store::defaultPath(paths, "-dev");
    EXPECT_EQ(path, paths.supportDir() + "/quobel-dev.sqlite");
    EXPECT_TRUE(std::filesystem::is_directory(paths.supportDir()));
}

}  // namespace
