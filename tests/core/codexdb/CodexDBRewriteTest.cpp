// What Codex may do to its history file after the companion read it: delete rows and give their
// rowids to new ones, renumber the rows (VACUUM), change a row in place, or put another file in
// its place.
#include "core/codexdb/CodexDB.hpp"
#include "kit/store/Store.hpp"

#include "CodexFiles.hpp"
#include "CodexPasses.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace CodexPasses;
namespace fs = std::filesystem;

const std::string kDeleteLast = "DELETE FROM thread_items WHERE rowid=(SELECT MAX(rowid) FROM thread_items)";

// Codex's side: its files, and another file to put in their place.
struct Codex {
    Codex(const std::string& folder, const CodexSchema& made) : dir(folder), schema(made) {
        files = std::make_unique<CodexFiles>(dir, schema);
        for (const char* thread : {"a", "b"}) files->thread({.id = thread, .updatedMs = kNowMs});
    }
    void item(const std::string& thread, std::int64_t ordinal, const std::string& text) {
        files->item({thread, ordinal, message(thread + std::to_string(ordinal), text), kNowMs});
    }
    // Thread a at ordinals 2, 4, 6 and b at 2, 4, in rowids 1 to 5.
    void firstItems() {
        for (const char* thread : {"a", "b"})
            for (const std::int64_t ordinal : {2, 4, 6})
                if (thread[0] == 'a' || ordinal < 6) item(thread, ordinal, "first");
    }
    void exec(const std::string& sql) { CodexFiles::exec(files->history(), sql); }
    // The last row deleted and an item written in one transaction: the item takes its rowid.
    void inPlaceOfTheLast(const std::string& thread, std::int64_t ordinal, const std::string& text) {
        exec("BEGIN");
        exec(kDeleteLast);
        item(thread, ordinal, text);
        exec("COMMIT");
    }
    // Another history, made beside this one and renamed over it.
    void replace(const std::function<void(Codex&)>& write) {
        files->close();
        const std::string next = dir + "/next";
        fs::create_directory(next);
        {
            Codex other(next, schema);
            write(other);
        }
        fs::rename(next + "/thread_history_1.sqlite", dir + "/thread_history_1.sqlite");
    }

    std::string dir;
    CodexSchema schema;
    std::unique_ptr<CodexFiles> files;
};

// Thread a at ordinals 2, 4, 6 and b at 2, 4, in rowids 1 to 5, all read; then Codex's
// transactions, on its own schema and on one without keys, with the companion running (a pass
// after each) or stopped meanwhile (started again after the last). A late item, a at 3 below
// a's cursor, is stored once wherever its rowid lies; nothing stored before is written or
// counted again. A row changed in place, one at ordinal 0 or below (in a reused rowid, a new
// one or another file), and the rows of another file at or below their thread's cursor stay
// unread.
TEST(CodexHistoryRewritten, EveryItemIsStoredOnceWhateverBecameOfTheRowids) {
    struct Case {
        const char* name;
        std::vector<std::function<void(Codex&)>> transactions;
        Texts added;  // "thread ref" to text
    };
    const Texts late = {{"a msg:a3", "late"}};
    const Case cases[] = {
        {"the last row deleted and a late item given its rowid, at once",
         {[](Codex& codex) { codex.inPlaceOfTheLast("a", 3, "late"); }},
         late},
        {"the last row deleted, then a late item given its rowid",
         {[](Codex& codex) { codex.exec(kDeleteLast); }, [](Codex& codex) { codex.item("a", 3, "late"); }},
         late},
        {"a late item and VACUUM after a deletion",
         {[](Codex& codex) { codex.exec("DELETE FROM thread_items WHERE rowid=1"); },
          [](Codex& codex) { codex.item("a", 3, "late"); }, [](Codex& codex) { codex.exec("VACUUM"); }},
         late},
        {"the last row changed in place",
         {[](Codex& codex) {
             CodexFiles::run(codex.files->history(), "UPDATE thread_items SET item_json=? WHERE rowid=5",
                             {message("b4", "changed")});
         }},
         {}},
        {"the last row deleted and an item at ordinal 0 given its rowid",
         {[](Codex& codex) { codex.inPlaceOfTheLast("a", 0, "zero"); }},
         {}},
        {"items at ordinals 0 and -1 in new rowids",
         {[](Codex& codex) {
             codex.item("a", 0, "zero");
             codex.item("c", -1, "below zero");
         }},
         {}},
        {"another file with lower ordinals in its place",
         {[](Codex& codex) {
             codex.replace([](Codex& other) {
                 for (const std::int64_t ordinal : {1, 3, 5, 7}) other.item("a", ordinal, "other");
                 other.item("c", 0, "zero");
                 other.item("c", 1, "other");
             });
         }},
         {{"a msg:a7", "other"}, {"c msg:c1", "other"}}},
    };
    for (const auto& [schemaName, schema] : {std::pair{"Codex's schema", CodexSchema::codex()},
                                              std::pair{"no keys", CodexSchema{}}})
        for (const bool running : {true, false})
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << schemaName << ", companion "
                                                << (running ? "running" : "stopped"));
                TempDir dir;
                Codex codex(dir.path(), schema);
                Companion companion(dir.path());
                codex.firstItems();
                EXPECT_TRUE(companion.pass());
                const std::int64_t before = companion.lastChange();
                ASSERT_EQ(before, 5);

                for (const auto& transaction : c.transactions) {
                    transaction(codex);
                    if (running) (void)companion.pass();
                }
                if (!running) {
                    companion.start();
                    (void)companion.pass();
                }

                Texts expected = c.added;
                std::multiset<std::string> written;
                for (const auto& [key, text] : c.added) written.insert(key);
                for (const char* first : {"a msg:a2", "a msg:a4", "a msg:a6", "b msg:b2", "b msg:b4"})
                    expected[first] = "first";
                Texts stored;
                for (const char* session : {"a", "b", "c"})
                    for (const auto& [ref, text] : companion.texts(session)) stored[session + (" " + ref)] = text;
                EXPECT_EQ(stored, expected);
                EXPECT_EQ(companion.writtenAfter(before), written);
                EXPECT_EQ(companion.records, 5 + std::int64_t(c.added.size()));

                const std::int64_t after = companion.lastChange();
                EXPECT_FALSE(companion.pass());
                companion.start();
                EXPECT_FALSE(companion.pass());
                EXPECT_EQ(companion.lastChange(), after);
            }
}

// Codex's change comes while a pass runs, between the slice that read the last row and the next,
// and a new item of another thread after it: the late item is stored too, once, and nothing
// stored before is written again, as the pass begun for the change reads on after the new item.
TEST(CodexHistoryRewritten, RowidsTakenAgainWhileAPassRunsLoseNoItem) {
    struct Case {
        const char* name;
        std::function<void(Codex&)> change;
    };
    const Case cases[] = {
        {"the last row deleted and a late item given its rowid, at once",
         [](Codex& codex) { codex.inPlaceOfTheLast("a", 3, "late"); }},
        {"the last row deleted, then a late item given its rowid",
         [](Codex& codex) {
             codex.exec(kDeleteLast);
             codex.item("a", 3, "late");
         }},
        {"a late item and VACUUM after a deletion",
         [](Codex& codex) {
             codex.exec("DELETE FROM thread_items WHERE rowid=1");
             codex.item("a", 3, "late");
             codex.exec("VACUUM");
         }},
    };
    // A slice ends after each item, as the ingester's does after its time on a loaded machine.
    constexpr CodexHistory::Limits oneItemASlice{1, kLimits.sliceMs, kLimits.maxItemBytes};
    for (const auto& [schemaName, schema] : {std::pair{"Codex's schema", CodexSchema::codex()},
                                              std::pair{"no keys", CodexSchema{}}})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << schemaName);
            TempDir dir;
            Codex codex(dir.path(), schema);
            Companion companion(dir.path());
            codex.firstItems();
            companion.reader->begin(false, kBackfill);
            for (int row = 1; row <= 5; ++row) ASSERT_TRUE(companion.reader->next(oneItemASlice).more) << row;
            const std::int64_t before = companion.lastChange();
            ASSERT_EQ(before, 5);

            c.change(codex);
            codex.item("c", 1, "new");
            while (companion.reader->next(oneItemASlice).more) {
            }
            (void)companion.pass();

            EXPECT_EQ(companion.texts("a")["msg:a3"], "late");
            EXPECT_EQ(companion.writtenAfter(before), (std::multiset<std::string>{"a msg:a3", "c msg:c1"}));
            EXPECT_EQ(companion.records, 7);
            EXPECT_FALSE(companion.pass());
        }
}

// Codex rewriting its turns while the reader runs, pass after pass, in slices of one item: each
// time the newest item row is deleted, a late item of another thread takes its rowid and the
// deleted item is written again, in one transaction or in two. Every item is stored once, under
// its own thread, whatever rows the reader's slices met.
TEST(CodexHistoryRewritten, ItemsWrittenIntoReusedRowidsWhileTheReaderRunsAreEachStoredOnceUnderTheirThread) {
    constexpr int kThreads = 12, kRewrites = 300;
    constexpr CodexHistory::Limits oneItemASlice{1, kLimits.sliceMs, kLimits.maxItemBytes};
    for (const auto& [schemaName, schema] : {std::pair{"Codex's schema", CodexSchema::codex()},
                                              std::pair{"no keys", CodexSchema{}}}) {
        SCOPED_TRACE(schemaName);
        TempDir dir;
        Codex codex(dir.path(), schema);
        Companion companion(dir.path());
        std::vector<std::string> threads;
        for (int i = 0; i < kThreads; ++i) threads.push_back("th" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        for (const auto& thread : threads) codex.files->thread({.id = thread, .updatedMs = kNowMs});

        // Codex's side: a thread's items at even ordinals as they come, late ones at odd ordinals.
        std::map<std::string, std::int64_t> lastEven, lates;
        std::set<std::string> written;  // "thread msg:id"
        std::pair<std::string, std::int64_t> newest;
        const auto write = [&](const std::string& thread, std::int64_t ordinal) {
            codex.item(thread, ordinal, "item " + thread + " " + std::to_string(ordinal));
            written.insert(thread + " msg:" + thread + std::to_string(ordinal));
            newest = {thread, ordinal};
        };
        for (int round = 0; round < 4; ++round)
            for (const auto& thread : threads) write(thread, lastEven[thread] += 2);

        std::mutex lock;
        std::condition_variable progressed;
        std::int64_t slices = 0;
        bool rewritten = false;
        std::thread writer([&] {
            for (int step = 0; step < kRewrites; ++step) {
                {
                    // One rewrite for each slice of the reader, so that they come between and during its slices.
                    std::unique_lock held(lock);
                    const std::int64_t seen = slices;
                    progressed.wait(held, [&] { return slices > seen; });
                }
                const std::string& late = threads[std::size_t(step * 5 % kThreads)];
                const std::string& next = threads[std::size_t(step * 7 % kThreads)];
                const auto deleted = newest;
                const bool atOnce = step % 2 == 0;
                if (atOnce) codex.exec("BEGIN");
                codex.exec(kDeleteLast);
                if (!atOnce) codex.exec("BEGIN");
                write(late, 2 * ++lates[late] - 1);
                write(deleted.first, deleted.second);
                codex.exec("COMMIT");
                write(next, lastEven[next] += 2);
            }
            std::lock_guard held(lock);
            rewritten = true;
        });
        for (;;) {
            companion.reader->begin(false, kBackfill);
            bool more = true;
            while (more) {
                more = companion.reader->next(oneItemASlice).more;
                std::lock_guard held(lock);
                ++slices;
                progressed.notify_all();
            }
            std::lock_guard held(lock);
            if (rewritten) break;
        }
        writer.join();
        (void)companion.pass();

        std::set<std::string> stored;
        for (const auto& thread : threads)
            for (const auto& [ref, text] : companion.texts(thread)) {
                stored.insert(thread + " " + ref);
                EXPECT_TRUE(text.starts_with("item " + thread + " ")) << thread << " " << ref << ": " << text;
            }
        EXPECT_EQ(stored, written);
        EXPECT_EQ(companion.store.eventCount(), std::int64_t(written.size()));
        EXPECT_FALSE(companion.pass());
    }
}

}  // namespace
