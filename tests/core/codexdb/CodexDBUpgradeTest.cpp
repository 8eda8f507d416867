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

}  // namespace
