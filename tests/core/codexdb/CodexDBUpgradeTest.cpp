// A store that an earlier version of the reader left: its cursors keep their meaning, and a read
// begun from them keeps it whatever stops it.
#include "core/codexdb/CodexDB.hpp"
#include "kit/store/Store.hpp"

#include "CodexFiles.hpp"
#include "CodexPasses.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

namespace {

using namespace CodexPasses;

// One item text read per slice, so that a pass can be stopped between any two.
constexpr CodexHistory::Limits kOneItem{1, 100, std::uint64_t(64) << 20};

// Cursors per thread only, as an earlier version kept them: "old-read" (last active four days
// ago) read up to 6, "recent" up to 3; "old-new", four days old too, never seen. Its rows come
// first; "recent" wrote its items from 6 down to 1. The first pass reads from the first row; it
// is stopped after some slices (the process killed, or a new pass begun in its place) and read to
// its end. Only recent's items above its cursor are stored and counted, each once, also after
// Codex renumbers its rows.
TEST(CodexHistoryUpgrade, AFirstReadFromPerThreadCursorsKeepsItsBoundWhateverStopsIt) {
    enum class Stop { kill, newPass };
    for (const Stop stop : {Stop::kill, Stop::newPass})
        for (int slices = 1; slices <= 3; ++slices) {
            SCOPED_TRACE(testing::Message() << (stop == Stop::kill ? "killed" : "a new pass") << " after " << slices
                                            << " slices");
            TempDir dir;
            CodexFiles files(dir.path());
            const std::int64_t then = kNowMs - 4 * kDayMs;
            files.thread({.id = "old-read", .updatedMs = then});
            files.thread({.id = "old-new", .updatedMs = then});
            files.thread({.id = "recent", .updatedMs = kNowMs});
            auto item = [&](const std::string& thread, std::int64_t ordinal) {
                files.item({thread, ordinal, message(thread + std::to_string(ordinal), "text"), then});
            };
            for (std::int64_t ordinal = 1; ordinal <= 4; ++ordinal) item("old-new", ordinal);
            for (std::int64_t n = 1; n <= 6; ++n) {
                item("old-read", n);
                item("recent", 7 - n);
            }
            Companion companion(dir.path());
            ASSERT_TRUE(companion.store.transaction([&] {
                ASSERT_TRUE(companion.store.setOffset("codexdb:old-read", 6, 0));
                ASSERT_TRUE(companion.store.setOffset("codexdb:recent", 3, 0));
            }));

            companion.reader->begin(false, kBackfill);
            for (int n = 0; n < slices; ++n) ASSERT_TRUE(companion.reader->next(kOneItem).more);
            if (stop == Stop::kill) companion.start();
            (void)companion.pass(kOneItem);

            const std::multiset<std::string> recent = {"recent msg:recent4", "recent msg:recent5", "recent msg:recent6"};
            EXPECT_EQ(companion.writtenAfter(0), recent);
            EXPECT_EQ(companion.records, 3);
            EXPECT_EQ(companion.store.offset("codexdb:old-new")->offset, 4u);

            CodexFiles::exec(files.history(), "DELETE FROM thread_items WHERE rowid=1");
            CodexFiles::exec(files.history(), "VACUUM");
            (void)companion.pass(kOneItem);
            EXPECT_EQ(companion.writtenAfter(0), recent);
            EXPECT_EQ(companion.records, 3);
        }
}

// A thread's turns 2 to 8 begun, items of 2 and 6 stored, 4 and 8 completed and their ends
// stored, turn 7 running with no item yet; then the turn cursor as an earlier version left it: at
// 8, with no turns open, or as this version wrote it. Turn 6 completed meanwhile, its end lost by
// the earlier version, and turn 7 wrote its late item and completed. An old thread marked as read
// unread, turns and all, stays so. On the next pass, however its slices break and wherever it is
// killed, the ends of turns 6 and 7 are stored, and turn 2's once it completes; no other turn end
// is written again.
TEST(CodexHistoryUpgrade, TurnsOpenBelowAnEarlierVersionsTurnCursorAreStoredOnceTheyComplete) {
    constexpr CodexHistory::Limits kOneStep{1 << 20, 0, std::uint64_t(64) << 20};  // a slice per step
    const std::pair<const char*, CodexHistory::Limits> slicings[] = {
        {"the default slice", kLimits}, {"one item per slice", kOneItem}, {"one step per slice", kOneStep}};
    for (const bool earlier : {true, false})
        for (const auto& [slicing, limits] : slicings)
            for (int killedAfter = 0;; ++killedAfter) {
                SCOPED_TRACE(testing::Message() << (earlier ? "an earlier version's cursor, " : "this version's cursor, ")
                                                << slicing << ", killed after " << killedAfter << " slices");
                TempDir dir;
                CodexFiles files(dir.path());
                Companion companion(dir.path());
                const std::int64_t then = kNowMs - 4 * kDayMs;
                files.thread({.id = "t", .updatedMs = kNowMs});
                files.thread({.id = "old", .updatedMs = then});
                files.item({"t", 1, message("m2", "of turn 2"), kNowMs, {}, {}, "turn-2"});
                files.item({"t", 5, message("m6", "of turn 6"), kNowMs, {}, {}, "turn-6"});
                for (const std::int64_t ordinal : {2, 4, 6, 7, 8})
                    files.turn("t", "turn-" + std::to_string(ordinal), ordinal % 4 == 0 ? "completed" : "in_progress",
                               kNowMs / 1000, 10, ordinal);
                files.item({"old", 2, message("o", "of an old turn"), then, {}, {}, "turn-1"});
                for (const std::int64_t ordinal : {1, 3})
                    files.turn("old", "turn-" + std::to_string(ordinal), "completed", then / 1000, 10, ordinal);
                (void)companion.pass();
                ASSERT_EQ(companion.writtenAfter(0),
                          (std::multiset<std::string>{"t msg:m2", "t msg:m6", "t turn:turn-4", "t turn:turn-8"}));
                if (earlier) {
                    ASSERT_TRUE(companion.store.transaction([&] {
                        ASSERT_TRUE(companion.store.setOffset("codexdb-turns:t", 8, 0));
                        ASSERT_TRUE(companion.store.setOffset("codexdb-turns:old", 3, 0));
                    }));
                }
                auto complete = [&](const std::string& turn) {
                    CodexFiles::run(files.history(), "UPDATE thread_turns SET status='completed' WHERE turn_id=?", {turn});
                };
                complete("turn-6");
                files.item({"t", 9, message("m7", "of turn 7"), kNowMs, {}, {}, "turn-7"});
                complete("turn-7");

                companion.start();
                std::int64_t before = companion.lastChange();
                companion.reader->begin(false, kBackfill);
                bool more = true, stored = false;
                for (int n = 0; n < killedAfter && more; ++n) {
                    const auto slice = companion.reader->next(limits);
                    more = slice.more;
                    stored = stored || slice.stored;
                }
                if (!more) break;  // read to its end before the kill
                companion.start();
                stored = companion.pass(limits) || stored;
                EXPECT_TRUE(stored);
                EXPECT_EQ(companion.writtenAfter(before),
                          (std::multiset<std::string>{"t turn:turn-6", "t msg:m7", "t turn:turn-7"}));
                EXPECT_EQ(companion.store.offset("codexdb-turns:t")->fingerprint, "2");
                EXPECT_EQ(companion.store.offset("codexdb-turns:old")->fingerprint, "-");

                before = companion.lastChange();
                complete("turn-2");
                EXPECT_TRUE(companion.pass(limits));
                EXPECT_EQ(companion.writtenAfter(before), std::multiset<std::string>{"t turn:turn-2"});
                EXPECT_FALSE(companion.pass(limits));
                EXPECT_EQ(companion.store.offset("codexdb-turns:t")->fingerprint, "-");
            }
}

}  // namespace
