// Completed turns of Codex's history: what a pass reads of the turns, and turns begun while it
// reads.
#include "core/codexdb/CodexDB.hpp"
#include "kit/store/Store.hpp"

#include "CodexFiles.hpp"
#include "CodexPasses.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace CodexPasses;

// The statements a reader runs on the turns, other than the pages of completed turns that every
// pass reads through.
struct TurnStatements {
    CodexDB::Statements counting() {
        return [this](sqlite3* db, std::string_view sql, const std::vector<CodexDB::Arg>& args,
                      const std::function<void(const CodexDB::Row&)>& row) {
            if (sql.find("FROM thread_turns") != std::string_view::npos && sql.find("rowid>?") == std::string_view::npos)
                ++count;
            return CodexDB::each(db, sql, args, row);
        };
    }
    int count = 0;
};

// A first pass over threads of many completed turns, on Codex's schema and on one without keys:
// the turns are read once, not once per thread or per turn, and every turn end is stored.
TEST(CodexHistoryTurns, AFirstPassReadsTheTurnsOnce) {
    for (const auto& [name, schema] : {std::pair{"Codex's schema", CodexSchema::codex()},
                                        std::pair{"no keys", CodexSchema{}}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        CodexFiles files(dir.path(), schema);
        for (int thread = 0; thread < 5; ++thread) {
            const std::string id = "t" + std::to_string(thread);
            files.thread({.id = id, .updatedMs = kNowMs});
            files.item({id, 1, message(id, "go"), kNowMs, {}, {}, "turn-1"});
            for (std::int64_t turn = 1; turn <= 20; ++turn)
                files.turn(id, "turn-" + std::to_string(turn), "completed", kNowMs / 1000, 10, turn + 1);
        }
        TurnStatements turns;
        Companion companion(dir.path());
        companion.reader = std::make_unique<CodexDB>(companion.store, dir.path(), "/home/u",
                                                     Redactor("/home/u", "", companion.defaults, companion.log),
                                                     companion.clock, companion.log, turns.counting());
        EXPECT_TRUE(companion.pass());
        EXPECT_EQ(turns.count, 1);
        EXPECT_EQ(companion.store.eventCount(), 5 * 21);
    }
}

// Turns 10 (still running) and 12 (completed) begun while a pass reads, after it read the turns
// or before: stopped after any number of slices, then read to its end. Turn 10 stays open and
// its end is stored once it completes, as every other turn end, each once.
TEST(CodexHistoryTurns, ATurnBegunWhileAPassReadsStaysOpenUntilItCompletes) {
    constexpr CodexHistory::Limits kOneStep{1 << 20, 0, std::uint64_t(64) << 20};  // a slice per step
    for (int slices = 1; slices <= 8; ++slices) {
        SCOPED_TRACE(testing::Message() << "begun after " << slices << " slices");
        TempDir dir;
        CodexFiles files(dir.path());
        files.thread({.id = "t", .updatedMs = kNowMs});
        files.item({"t", 1, prompt("p", "go"), kNowMs});
        for (const std::int64_t ordinal : {2, 4, 6, 8})
            files.turn("t", "turn-" + std::to_string(ordinal), "completed", kNowMs / 1000, 10, ordinal);
        Companion companion(dir.path());

        companion.reader->begin(false, kBackfill);
        bool more = true;
        for (int n = 0; n < slices && more; ++n) more = companion.reader->next(kOneStep).more;
        files.turn("t", "turn-10", "in_progress", {}, {}, 10);
        files.turn("t", "turn-12", "completed", kNowMs / 1000, 10, 12);
        while (more) more = companion.reader->next(kOneStep).more;
        (void)companion.pass(kOneStep);
        CodexFiles::exec(files.history(), "UPDATE thread_turns SET status='completed', completed_at=1 WHERE turn_id='turn-10'");
        EXPECT_TRUE(companion.pass(kOneStep));

        std::multiset<std::string> expected = {"t prompt:p"};
        for (const int turn : {2, 4, 6, 8, 10, 12}) expected.insert("t turn:turn-" + std::to_string(turn));
        EXPECT_EQ(companion.writtenAfter(0), expected);
    }
}

}  // namespace
