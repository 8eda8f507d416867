#pragma once
// What one pass over Codex's history keeps, shared by the files of the reader.
#include "core/codexdb/CodexDB.hpp"
#include "kit/store/Store.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace CodexPass {

template <typename T>
using ById = std::map<std::string, T, std::less<>>;

inline constexpr std::string_view kHistory = "thread_history_1.sqlite";
inline const std::string kTurnCursor = "codexdb-turns:";
// Rows fetched at once; small, so that a slice ends close to its time.
inline constexpr std::int64_t kPageRows = 256;

inline std::optional<std::int64_t> integerAt(const CodexDB::Row& row, std::size_t column) {
    if (column >= row.size()) return std::nullopt;
    if (const auto* number = std::get_if<std::int64_t>(&row[column])) return *number;
    return std::nullopt;
}

inline std::uint64_t ordinalOffset(std::int64_t ordinal) { return std::uint64_t(std::max<std::int64_t>(ordinal, 0)); }

// A turn cursor's fingerprint: the ordinals of its open turns (see CodexDB::Thread::openTurns),
// separated by spaces, or "-" when none is. Earlier versions wrote nothing for none, and knew
// nothing of turns still open below the cursor.
std::set<std::int64_t> openTurns(const std::string& text);
std::string openTurnsText(const std::set<std::int64_t>& ordinals);

// A turn at or below a turn cursor an earlier version wrote.
struct PastTurn {
    std::int64_t ordinal;
    std::string id;
    bool completed;
};

}  // namespace CodexPass

// One thread as the pass knows it.
struct CodexDB::Thread {
    std::optional<std::uint64_t> itemsFrom;  // the stored item cursor; none: the thread is first seen
    std::uint64_t items = 0;                 // the cursors as the pass moves them
    std::uint64_t floor = 0;                 // see floorOf
    std::uint64_t turns = 0;
    // The ordinals at or below `turns` of turns not read completed yet: the cursor passed them
    // while they were open, or before the pass read their row.
    std::set<std::int64_t> openTurns;
    std::string agent;
    std::string session;
    std::optional<std::string> parent;
    std::optional<std::string> version;
    // First seen and older than the window: its rows are only passed over, and its cursors are
    // written once the pass has seen all of them.
    bool skipped = false;
    bool itemsMoved = false;  // cursors the slice writes
    bool turnsMoved = false;
};

// What a slice writes, in one transaction at its end.
struct CodexDB::Batch {
    std::vector<std::pair<std::string, JSONMap>> meta;
    std::vector<Store::ReadyEvent> events;  // made ready here, off the store's lock
    Counts counts;
    std::vector<std::pair<const std::string*, Thread*>> moved;
    bool itemsRead = false;   // the pass's place among the item rows moved
    bool floorsRaised = false;  // every item cursor's floor up to the cursor: another file is read
    std::uint64_t bytes = 0;  // of item JSON read
    bool news = false;        // an item event or a turn end
};

struct CodexDB::Pass {
    enum class Phase { prepare, items, firstSeen, earlierTurns, turns, skipped };

    Pass(bool all, double window, CodexParser made) : backfillAll(all), backfillSeconds(window), parser(std::move(made)) {}

    const bool backfillAll;
    const double backfillSeconds;
    Phase phase = Phase::prepare;
    Connection history;
    std::string file;  // which file history is
    std::string itemPage;                 // item rows after a rowid
    std::optional<std::string> turnPage;  // completed turns after a rowid
    CodexPass::ById<Row> threadRows;
    // Whether the state can date threads; when it cannot, their newest item times stand in,
    // grouped over all items by this statement once a first-seen thread needs them.
    bool datedByState = false;
    std::optional<std::string> newestItemsQuery;
    CodexPass::ById<std::int64_t> newestItems;
    CodexPass::ById<Store::FilePosition> itemCursors;
    CodexPass::ById<Store::FilePosition> turnCursors;
    CodexPass::ById<Thread> threads;  // met in this pass
    // The turns of the threads whose turns are read, in one statement once the pass needs them
    // (see CodexDB::readTurns): the ordinals above each thread's stored turn cursor, ascending,
    // and the turns at or below the turn cursors an earlier version wrote.
    bool turnsRead = false;
    CodexPass::ById<std::vector<std::int64_t>> turnOrdinals;
    CodexPass::ById<std::vector<CodexPass::PastTurn>> pastTurns;
    std::vector<Row> rows;  // the page being read
    std::size_t nextRow = 0;
    std::int64_t sliceRows = 0;              // item rows handled in this slice
    std::int64_t firstPageRows = CodexPass::kPageRows;  // the length of the next page of item rows
    std::int64_t after = 0;  // rowid of the last row read in this phase
    // The newest item row before the pass looked for the thread rows: a row after it was written
    // since, and its thread, if first seen, is new, whatever the thread rows said or could not say.
    std::int64_t looked = 0;
    // When the pass reads every row again, the rows up to this rowid, there when it began: one at
    // or below its thread's floor is passed over, one above it up to the cursor read again only
    // when no event of it is stored. 0: every row is new.
    std::int64_t bound = 0;
    // The rowid after which the pass began: a thread it skips may have rows up to it. 0 once the
    // pass has seen every row.
    std::int64_t began = 0;
    std::int64_t lastItem = 0;  // rowid and key of the last item row read
    std::string lastItemKey;
    std::vector<std::string> waiting;  // thread ids left for this phase
    std::vector<std::string> skipped;
    // What this pass found of each file it read through or that failed it (none: readable); said
    // once the pass is over. A file it did not get to keeps what was said of it.
    std::map<std::string_view, std::optional<Fault>> verdicts;
    CodexParser parser;
};

