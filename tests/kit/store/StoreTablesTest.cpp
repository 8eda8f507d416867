#include "kit/store/Store.hpp"

#include "FakeClock.hpp"
#include "FakeLog.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class StoreTablesTest : public ::testing::Test {
public:
    std::int64_t rows(const char* table) {
        auto result = store.exec(std::string("SELECT count(*) FROM ") + table);
        return *Store::integerAt(result.at(0), 0);
    }

    FakeLog log;
    FakeClock clock;
    Store store{":memory:", log, clock};
};

TEST_F(StoreTablesTest, MergeMetaKeepsKeysItDoesNotName) {
    EXPECT_TRUE(store.mergeMeta("", {{"a", JSON::n(1)}}));
    EXPECT_TRUE(store.mergeMeta("s1", {}));
    EXPECT_EQ(rows("sessions"), 0);
    EXPECT_TRUE(store.meta("s1").empty());

    ASSERT_TRUE(store.mergeMeta("s1", {{"b", JSON::s("old")}, {"a", JSON::n(1)}}));
    ASSERT_TRUE(store.mergeMeta("s1", {{"c", JSON::b(true)}, {"b", JSON::s("new/b")}}));
    EXPECT_EQ(store.meta("s1"),
              (JSONMap{{"a", JSON::n(1)}, {"b", JSON::s("new/b")}, {"c", JSON::b(true)}}));
    EXPECT_EQ(store.exec("SELECT json FROM sessions WHERE id='s1'")[0][0],
              Store::Value(std::string(R"({"a":1,"b":"new\/b","c":true})")));
}

TEST_F(StoreTablesTest, DamagedMetadataReadsEmptyAndIsReplacedByTheNextMerge) {
    store.exec("INSERT INTO sessions(id,json) VALUES('s1','{\"a\":{\"x\":1},\"b\":2}')");
    EXPECT_TRUE(store.meta("s1").empty());
    ASSERT_TRUE(store.mergeMeta("s1", {{"c", JSON::n(3)}}));
    EXPECT_EQ(store.meta("s1"), (JSONMap{{"c", JSON::n(3)}}));
}

TEST_F(StoreTablesTest, MetadataThatCannotBeEncodedIsNotWritten) {
    ASSERT_TRUE(store.mergeMeta("s1", {{"a", JSON::n(1)}}));
    EXPECT_FALSE(store.mergeMeta("s1", {{"b", JSON::n(INFINITY)}}));
    EXPECT_EQ(store.meta("s1"), (JSONMap{{"a", JSON::n(1)}}));
}

// Inside a transaction a session's merges are kept together and written once as it commits;
// `meta` and any statement run meanwhile already see them, and a transaction that fails writes
// none of them.
TEST_F(StoreTablesTest, MergesInsideATransactionReadAsMergedAndCommitWithIt) {
    ASSERT_TRUE(store.mergeMeta("s1", {{"a", JSON::n(1)}}));
    ASSERT_TRUE(store.transaction([&] {
        EXPECT_TRUE(store.mergeMeta("s1", {{"b", JSON::n(2)}}));
        EXPECT_TRUE(store.mergeMeta("s2", {{"c", JSON::n(3)}}));
        EXPECT_FALSE(store.mergeMeta("s1", {{"d", JSON::n(INFINITY)}}));
        EXPECT_TRUE(store.mergeMeta("s1", {{"a", JSON::s("one")}}));
        EXPECT_EQ(store.meta("s1"), (JSONMap{{"a", JSON::s("one")}, {"b", JSON::n(2)}}));
        EXPECT_EQ(store.exec("SELECT json FROM sessions WHERE id='s2'"),
                  (std::vector<Store::Row>{{std::string(R"({"c":3})")}}));
        EXPECT_TRUE(store.mergeMeta("s2", {{"e", JSON::n(5)}}));
    }));
    EXPECT_EQ(store.exec("SELECT id, json FROM sessions ORDER BY id"),
              (std::vector<Store::Row>{{std::string("s1"), std::string(R"({"a":"one","b":2})")},
                                       {std::string("s2"), std::string(R"({"c":3,"e":5})")}}));

    EXPECT_FALSE(store.transaction([&] {
        EXPECT_TRUE(store.mergeMeta("s1", {{"f", JSON::n(6)}}));
        EXPECT_TRUE(store.mergeMeta("s3", {{"g", JSON::n(7)}}));
        EXPECT_TRUE(store.setOffset("/x.jsonl", 1, 1));
        store.exec("INSERT INTO nowhere VALUES(1)");
    }));
    EXPECT_EQ(store.meta("s1"), (JSONMap{{"a", JSON::s("one")}, {"b", JSON::n(2)}}));
    EXPECT_TRUE(store.meta("s3").empty());
}

TEST_F(StoreTablesTest, TranscriptPathMatchesTheFileNameExactly) {
    struct Case {
        const char* session;
        std::vector<const char*> paths;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"abc", {"/p/abc.jsonl"}, "/p/abc.jsonl"},
        {"abc", {"/p/xabc.jsonl", "/p/ABC.jsonl", "/p/abc.jsonl.bak"}, std::nullopt},
        {"a%c", {"/p/abc.jsonl"}, std::nullopt},
        {"a_c", {"/p/abc.jsonl"}, std::nullopt},
        {"%", {"/p/abc.jsonl"}, std::nullopt},
        {"a%c", {"/p/abc.jsonl", "/p/a%c.jsonl"}, "/p/a%c.jsonl"},
        {"", {"/p/.jsonl"}, std::nullopt},
        {"sé", {"/p/sé.jsonl"}, "/p/sé.jsonl"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store.transaction([&] {
            store.exec("DELETE FROM files");
            for (const char* path : c.paths) ASSERT_TRUE(store.setOffset(path, 0, 0));
        }));
        EXPECT_EQ(store.transcriptPath(c.session), c.found) << c.session;
    }
}

TEST_F(StoreTablesTest, OffsetsKeepEveryBitOfTheInode) {
    EXPECT_EQ(store.offset("/log"), std::nullopt);
    const std::uint64_t inodes[] = {0, 42, std::uint64_t(1) << 63, UINT64_MAX};
    for (std::uint64_t inode : inodes) {
        ASSERT_TRUE(store.setOffset("/log", 1234, inode));
        EXPECT_EQ(store.offset("/log"), (Store::FilePosition{1234, inode})) << inode;
    }
    EXPECT_EQ(rows("files"), 1);
}

TEST_F(StoreTablesTest, KeyValueEntries) {
    EXPECT_EQ(store.get("cloud.cursor"), std::nullopt);
    ASSERT_TRUE(store.set("cloud.cursor", std::string("12")));
    ASSERT_TRUE(store.set("cloud.cursor", std::string("13")));
    EXPECT_EQ(store.get("cloud.cursor"), "13");
    ASSERT_TRUE(store.set("cloud.cursor", std::nullopt));
    EXPECT_EQ(store.get("cloud.cursor"), std::nullopt);
}

TEST_F(StoreTablesTest, ForgettingPositionsKeepsEventsAndMetadata) {
    ASSERT_TRUE(store.upsert(Event("t", "a", "s", "y", "ok", std::nullopt, Src{"k", "r"})));
    ASSERT_TRUE(store.mergeMeta("s", {{"a", JSON::n(1)}}));
    ASSERT_TRUE(store.setOffset("/log", 1, 2));
    ASSERT_TRUE(store.setSummary("s", "sig", "{}"));
    ASSERT_TRUE(store.set("k", std::string("v")));
    ASSERT_TRUE(store.outboxPut({{"n", "Item", {1}}}));
    ASSERT_TRUE(store.forgetPositions());
    for (const char* table : {"files", "summaries"}) EXPECT_EQ(rows(table), 0) << table;
    for (const char* table : {"events", "sessions", "kv", "outbox"}) EXPECT_EQ(rows(table), 1) << table;
}

TEST_F(StoreTablesTest, SummariesAreReplacedByKey) {
    EXPECT_EQ(store.summary("s"), std::nullopt);
    ASSERT_TRUE(store.setSummary("s", "one", "{\"line\":\"a\"}"));
    ASSERT_TRUE(store.setSummary("s", "two", "{\"line\":\"b\"}"));
    EXPECT_EQ(store.summary("s"), (Store::CachedSummary{"two", "{\"line\":\"b\"}"}));
    ASSERT_TRUE(store.removeSummary("s"));
    EXPECT_EQ(store.summary("s"), std::nullopt);
}

class OutboxTest : public StoreTablesTest {
public:
    void putItems(std::initializer_list<const char*> names, const char* type = "Item") {
        std::vector<Store::OutboxItem> items;
        for (const char* name : names) items.push_back({name, type, {std::uint8_t(name[0])}});
        ASSERT_TRUE(store.outboxPut(items));
    }

    std::vector<std::string> names(const Store::OutboxChanges& changes) {
        std::vector<std::string> out;
        for (const auto& item : changes.items) out.push_back(item.first);
        return out;
    }

    std::int64_t seqOf(const char* name) {
        return *Store::integerAt(store.exec("SELECT seq FROM outbox WHERE name=?", {name}).at(0), 0);
    }
};

TEST_F(OutboxTest, PutNumbersItemsInListOrder) {
    putItems({"a", "b", "c"});
    EXPECT_EQ(seqOf("a"), 1);
    EXPECT_EQ(seqOf("c"), 3);
    putItems({"a"});
    EXPECT_EQ(seqOf("a"), 4);
    EXPECT_EQ(store.outboxGet("a"), (Store::Bytes{'a'}));
    EXPECT_EQ(store.outboxGet("missing"), std::nullopt);
    EXPECT_TRUE(store.outboxPut({}));
}

TEST_F(OutboxTest, TokensFollowTheSequence) {
    struct Case {
        const char* what;
        std::function<void(OutboxTest&)> setup;
        std::optional<std::int64_t> token;
        std::vector<std::string> items;
        std::int64_t nextToken;
        bool reset;
    };
    auto threeItemsAndAFrame = [](OutboxTest& t) {
        t.putItems({"i1", "i2", "i3"});
        t.putItems({"f4"}, "Frame");
    };
    auto clearThenPut = [](int count) {
        return [count](OutboxTest& t) {
            t.putItems({"i1", "i2", "i3", "i4"});
            ASSERT_TRUE(t.store.outboxClear());
            for (int i = 1; i <= count; ++i) t.putItems({("n" + std::to_string(i)).c_str()});
        };
    };
    const Case cases[] = {
        {"no token", threeItemsAndAFrame, std::nullopt, {"i1", "i2", "i3"}, 3, false},
        {"token at the end of items", threeItemsAndAFrame, 3, {}, 3, false},
        {"token beyond the outbox", threeItemsAndAFrame, 9, {"i1", "i2", "i3"}, 3, true},
        {"token after a clear", clearThenPut(1), 3, {"n1"}, 1, true},
        {"token still inside", clearThenPut(5), 3, {"n4", "n5"}, 5, false},
        {"empty outbox", [](OutboxTest&) {}, std::nullopt, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(store.outboxClear());
        c.setup(*this);
        auto changes = store.outboxChanges(c.token, 500);
        EXPECT_EQ(names(changes), c.items);
        EXPECT_EQ(changes.token, c.nextToken);
        EXPECT_EQ(changes.reset, c.reset);
    }
}

TEST_F(OutboxTest, ListingStopsAtTheLimit) {
    putItems({"a", "b", "c"});
    auto first = store.outboxChanges(std::nullopt, 2);
    EXPECT_EQ(names(first), (std::vector<std::string>{"a", "b"}));
    auto rest = store.outboxChanges(first.token, 2);
    EXPECT_EQ(names(rest), (std::vector<std::string>{"c"}));
}

TEST_F(OutboxTest, DeleteRemovesOnlyNamedItems) {
    putItems({"a", "b"});
    EXPECT_TRUE(store.outboxDelete({"x", "y"}));
    EXPECT_TRUE(store.outboxDelete({}));
    EXPECT_EQ(rows("outbox"), 2);
    EXPECT_TRUE(store.outboxDelete({"a"}));
    EXPECT_EQ(store.outboxGet("a"), std::nullopt);
    EXPECT_TRUE(store.outboxGet("b"));
}

TEST_F(OutboxTest, FailedPutWritesNothingAndSaysSo) {
    store.exec("CREATE TRIGGER refuse BEFORE INSERT ON outbox WHEN NEW.name='bad' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(store.outboxPut({{"good", "Item", {1}}, {"bad", "Item", {2}}}));
    EXPECT_EQ(rows("outbox"), 0);
    EXPECT_TRUE(store.outboxPut({{"good", "Item", {1}}}));
    EXPECT_EQ(rows("outbox"), 1);
}

}  // namespace
