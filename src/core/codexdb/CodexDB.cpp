// The incremental pass over Codex's history, slice by slice: the files and what they hold, the
// item rows added since the last pass, threads first seen without items, then the completed
// turns (CodexDBTurns.cpp), and last the cursors of the old threads that were only marked as read.
#include "core/codexdb/CodexDB.hpp"
#include "core/codexdb/CodexDBPass.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/PathText.hpp"
#include "kit/time/Time.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/formats/Utf8.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>

using namespace CodexPass;

namespace {

using Columns = std::set<std::string, std::less<>>;
using Names = std::initializer_list<std::string_view>;

constexpr std::string_view kState = "state_5.sqlite";
const std::string kItemCursor = "codexdb:";
// Where the item rows were last read: offset the rowid, fingerprint an ItemPlace.
const std::string kItemsRead = "codexdb-items";
// Statement results of SQLite that mean "try again later" (SQLITE_BUSY, SQLITE_LOCKED).
constexpr int kBusy = 5, kLocked = 6;

// A slice reads the history in one read transaction: a page's rows and the texts read by their
// rowids are of one moment, though Codex deletes rows and gives their rowids to other items
// between two statements. The read ends with the slice, so that Codex never waits long on it.
void beginRead(sqlite3* history) {
    if (history && sqlite3_get_autocommit(history)) (void)sqlite3_exec(history, "BEGIN", nullptr, nullptr, nullptr);
}
void endRead(sqlite3* history) {
    if (history && !sqlite3_get_autocommit(history)) (void)sqlite3_exec(history, "ROLLBACK", nullptr, nullptr, nullptr);
}

// What each select reads. The thread row's positions are used below by number: 0 id, 1 source,
// 2 originator, 3 cwd, 4 title, 5 name, 6 cli_version, 7 model, 8 git_branch, 9 updated_at_ms.
const Names kThreadColumns = {"id",          "source", "originator", "cwd",        "title",
                              "name",        "cli_version", "model", "git_branch", "updated_at_ms"};
// Item page rows: 0 rowid, then these (1 to 6), then 7 the type of item_json.
const Names kItemColumns = {"thread_id", "rollout_ordinal", "created_at_ms", "started_at_ms", "completed_at_ms",
                            "turn_id"};
const Names kItemTimes = {"created_at_ms", "started_at_ms", "completed_at_ms"};
// Turn page rows: 0 rowid, then these (1 to 5).
const Names kTurnColumns = {"thread_id", "turn_id", "completed_at", "duration_ms", "rollout_ordinal"};

// What a table holds: its columns (none when there is no such table) and whether its rows have
// rowids to be read in order by (a table made WITHOUT ROWID has none).
struct Table {
    Columns columns;
    bool rowids = false;
};

// One statement, so that a lock meanwhile is told from a table without rowids: the table, or
// the code that kept it unknown.
std::pair<Table, int> describe(const CodexDB::Statements& each, sqlite3* connection, std::string_view name) {
    Table table;
    const int code =
        each(connection, "SELECT name, (SELECT NOT wr FROM pragma_table_list(?1)) FROM pragma_table_info(?1)",
             {std::string(name)}, [&](const CodexDB::Row& row) {
                 if (auto column = CodexDB::textAt(row, 0)) table.columns.emplace(*column);
                 table.rowids = integerAt(row, 1) == 1;
             });
    return {std::move(table), code};
}

// An item row's thread and ordinal (page row positions 1 and 2), by which the row last read is
// known again.
std::string itemKey(const CodexDB::Value& thread, const CodexDB::Value& ordinal) {
    const auto* id = std::get_if<std::string>(&thread);
    const auto* number = std::get_if<std::int64_t>(&ordinal);
    return Utf8::lossy((id ? *id : std::string()) + "\n" + (number ? std::to_string(*number) : std::string()));
}

// The fingerprint of the place where the item rows were last read, a JSON object: "row", the
// last row's itemKey; "file", the file it was read from (CodexDB::Opened::file); "bound", while
// a read from the first row has not passed it, the pass's bound. Earlier versions kept the row
// alone, as plain text, which no object reads as, and no bound.
struct ItemPlace {
    std::string row;
    std::string file;
    std::int64_t bound = 0;

    static ItemPlace parse(const std::string& fingerprint) {
        const auto object = json(std::string_view(fingerprint));
        if (!object) return {fingerprint, {}};
        const auto& bound = member(*object, "bound");
        return {str(*object, "row").value_or(""), str(*object, "file").value_or(""),
                bound.is_number_integer() ? std::max<std::int64_t>(bound.get<std::int64_t>(), 0) : 0};
    }
    std::string text() const {
        nlohmann::json object{{"row", row}, {"file", file}};
        if (bound > 0) object["bound"] = bound;
        return object.dump();
    }
};

// Rows of a thread at or below this ordinal were passed over unread, or read by a version that
// kept no more than the cursor (an item cursor's fingerprint; none: all up to the cursor);
// those above it up to the cursor were each read.
std::uint64_t floorOf(const Store::FilePosition& cursor) {
    const std::string& text = cursor.fingerprint;
    std::uint64_t floor = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), floor);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return cursor.offset;
    return std::min(floor, cursor.offset);
}

// The end of the range of store paths that begin with `prefix`.
std::string prefixEnd(std::string prefix) {
    prefix.back() = char(prefix.back() + 1);
    return prefix;
}

// A select list of the wanted columns, NULL standing in for those the table lacks; with a
// `function`, each present column is wrapped in it.
std::string selectList(const Columns& present, Names wanted, std::string_view function = {}) {
    std::string list;
    for (std::string_view name : wanted) {
        if (!list.empty()) list += ", ";
        if (!present.contains(name))
            list += "NULL";
        else if (function.empty())
            list += name;
        else
            list += std::string(function) + "(" + std::string(name) + ")";
    }
    return list;
}

std::string agentOf(const CodexDB::Row* meta) {
    if (meta && CodexDB::textAt(*meta, 2) == "Codex Desktop") return "codex-desktop";
    if (meta && CodexDB::textAt(*meta, 1) == "vscode") return "codex-desktop";
    return "codex-cli";
}

// The thread that spawned a sub-agent's thread, from the thread's "source".
std::optional<std::string> spawningThread(const CodexDB::Row* meta) {
    if (!meta) return std::nullopt;
    auto source = json(CodexDB::textAt(*meta, 1));
    if (!source) return std::nullopt;
    return str(member(member(*source, "subagent"), "thread_spawn"), "parent_thread_id");
}

// The cursors of one kind, as stored: thread id to offset and fingerprint.
ById<Store::FilePosition> storedCursors(Store& store, const std::string& prefix) {
    ById<Store::FilePosition> cursors;
    for (const auto& row : store.exec("SELECT path, offset, fingerprint FROM files WHERE path >= ? AND path < ?",
                                      {prefix, prefixEnd(prefix)})) {
        const auto* path = Store::textAt(row, 0);
        const auto* offset = Store::integerAt(row, 1);
        const auto* fingerprint = Store::textAt(row, 2);
        if (path && offset)
            cursors.emplace(path->substr(prefix.size()),
                            Store::FilePosition{std::uint64_t(*offset), 0, fingerprint ? *fingerprint : ""});
    }
    return cursors;
}

}  // namespace

CodexDB::CodexDB(Store& store, std::string dir, std::string home, Redactor redact, const Clock& clock, Log& log,
                 Statements statements)
    : store_(store),
      dir_(std::move(dir)),
      home_(std::move(home)),
      redact_(std::move(redact)),
      clock_(clock),
      log_(log),
      statements_(std::move(statements)) {}

CodexDB::~CodexDB() = default;

std::string CodexDB::defaultDir(const std::string& home) { return home + "/.codex"; }

std::optional<std::string_view> CodexDB::textAt(const Row& row, std::size_t column) {
    if (column >= row.size()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&row[column])) return *text;
    return std::nullopt;
}

void CodexDB::begin(bool backfillAll, double backfillSeconds) {
    pass_ = std::make_unique<Pass>(backfillAll, backfillSeconds, CodexParser(home_, redact_));
}

CodexHistory::Slice CodexDB::next(const Limits& limits) {
    Slice slice;
    if (!pass_) return slice;
    Pass& pass = *pass_;
    Batch batch;
    Step result = Step::more;
    {
        beginRead(pass.history.get());
        ItemText text;  // closed before the read ends
        const std::int64_t began = clock_.monotonicMs();
        do result = step(pass, batch, text, limits);
        while (result == Step::more && batch.bytes < limits.sliceBytes && clock_.monotonicMs() - began < limits.sliceMs);
    }
    endRead(pass.history.get());
    // Its rows are of this read: the next slice reads them again from the last one handled, at
    // first no more of them than this slice handled, since a row read costs its item's length
    // (its last columns lie past its text) whether or not it is handled.
    pass.rows.clear();
    pass.nextRow = 0;
    pass.firstPageRows = std::clamp<std::int64_t>(std::exchange(pass.sliceRows, 0) + 1, 2, kPageRows);
    const auto writes = [&] { apply(pass, batch); };
    const bool committed =
        (batch.meta.empty() && batch.events.empty() && batch.counts.empty() && batch.moved.empty() && !batch.itemsRead) ||
        (commit ? commit(batch.counts, writes) : store_.transaction(writes));
    slice.stored = committed && batch.news;
    if (committed && (result == Step::more || result == Step::commit)) {
        slice.more = true;
        return slice;
    }
    if (committed && result == Step::again) {
        begin(pass.backfillAll, pass.backfillSeconds);  // from the place just stored
        slice.more = true;
        return slice;
    }
    slice.retry = !committed || result == Step::retry;
    for (const auto& [file, fault] : pass.verdicts) setFault(file, fault);
    pass_.reset();
    return slice;
}

std::optional<std::string> CodexDB::fault() const {
    std::lock_guard lock(faultLock_);
    std::string text;
    for (const auto& [file, why] : faults_) text += (text.empty() ? "" : "; ") + ("cannot read " + file + " (" + why + ")");
    return text.empty() ? std::nullopt : std::optional(text);
}

CodexDB::Step CodexDB::step(Pass& pass, Batch& batch, ItemText& text, const Limits& limits) {
    switch (pass.phase) {
    case Pass::Phase::prepare:
        return prepare(pass, batch);
    case Pass::Phase::items:
        return itemRow(pass, batch, text, limits);
    case Pass::Phase::firstSeen:
        return firstSeenWithoutItems(pass, batch);
    case Pass::Phase::earlierTurns:
        return earlierTurnCursor(pass, batch);
    case Pass::Phase::turns:
        return turnRow(pass, batch);
    case Pass::Phase::skipped:
        return skippedThread(pass, batch);
    }
    return Step::stop;
}

CodexDB::Step CodexDB::prepare(Pass& pass, Batch& batch) {
    const std::string path = dir_ + "/" + std::string(kHistory);
    Opened history = open(path);
    if (!history.connection) {
        // A missing file has nothing to say; one that cannot be read waits until it changes.
        pass.verdicts[kHistory] = history.fault ? std::optional(Fault{*history.fault}) : std::nullopt;
        return Step::stop;
    }
    pass.history = std::move(history.connection);
    pass.file = std::move(history.file);
    sqlite3* db = pass.history.get();

    const auto [items, itemsCode] = describe(statements_, db, "thread_items");
    if (itemsCode) return failed(pass, kHistory, itemsCode);
    const auto [turns, turnsCode] = describe(statements_, db, "thread_turns");
    if (turnsCode) return failed(pass, kHistory, turnsCode);
    // Without these nothing of the history can be read: a fault, said while it lasts.
    if (!covers(kHistory, "thread_items", items.columns, {"thread_id", "rollout_ordinal", "item_json"}, kItemColumns)) {
        pass.verdicts[kHistory] = Fault{"no table thread_items with thread_id, rollout_ordinal and item_json"};
        return Step::stop;
    }
    if (!items.rowids) {
        pass.verdicts[kHistory] = Fault{"thread_items has no rowids"};
        return Step::stop;
    }
    // A page may begin with the row last read (?3), only to know it again by its thread and
    // ordinal: its other columns are not read again, since those past its text cost its length.
    std::string columns;
    for (const std::string_view name : kItemColumns) {
        const std::string column = items.columns.contains(name) ? std::string(name) : "NULL";
        columns += ", " + (name == "thread_id" || name == "rollout_ordinal"
                               ? column
                               : "CASE WHEN rowid=?3 THEN NULL ELSE " + column + " END");
    }
    pass.itemPage = "SELECT rowid" + columns +
                    ", typeof(item_json) FROM thread_items WHERE rowid>=?1 ORDER BY rowid LIMIT ?2";
    if (covers(kHistory, "thread_turns", turns.columns,
               {"thread_id", "turn_id", "status", "completed_at", "rollout_ordinal"}, kTurnColumns) &&
        turns.rowids)
        pass.turnPage = "SELECT rowid, " + selectList(turns.columns, kTurnColumns) +
                        " FROM thread_turns WHERE status='completed' AND rowid>? ORDER BY rowid LIMIT ?";

    // Read before the thread rows are looked for: a row after it was written since.
    const auto last = rows(db, "SELECT MAX(rowid) FROM thread_items");
    if (!last.complete()) return failed(pass, kHistory, last.code);
    pass.looked = last.rows.empty() ? 0 : integerAt(last.rows.front(), 0).value_or(0);

    Opened state = open(dir_ + "/" + std::string(kState));
    if (!state.connection) {
        pass.verdicts[kState] = state.fault ? std::optional(Fault{*state.fault}) : std::nullopt;
        noteOnce("RevedOzovez: Codex's " + std::string(kState) + " cannot be read; threads are dated by their items");
    } else {
        const auto [table, threadsCode] = describe(statements_, state.connection.get(), "threads");
        const Columns& threads = table.columns;
        // Without the thread rows a sub-agent would be filed as a session of its own: wait instead.
        if (threadsCode) return failed(pass, kState, threadsCode);
        if (covers(kState, "threads", threads, {"id"}, kThreadColumns)) {
            const int code = statements_(state.connection.get(),
                                         "SELECT " + selectList(threads, kThreadColumns) + " FROM threads", {},
                                         [&](const Row& row) {
                                             if (auto id = textAt(row, 0)) pass.threadRows.emplace(*id, row);
                                         });
            if (code) return failed(pass, kState, code);
            pass.datedByState = threads.contains("updated_at_ms");
        }
        pass.verdicts[kState] = std::nullopt;
    }
    if (!pass.datedByState && !pass.backfillAll)
        pass.newestItemsQuery =
            "SELECT thread_id, " + selectList(items.columns, kItemTimes, "MAX") + " FROM thread_items GROUP BY thread_id";

    pass.itemCursors = storedCursors(store_, kItemCursor);
    pass.turnCursors = storedCursors(store_, kTurnCursor);
    beginRead(db);  // as late as can be: what Codex committed meanwhile is read in this slice
    return resume(pass, batch);
}

CodexDB::Step CodexDB::dateFirstSeen(Pass& pass, std::string_view id) {
    if (!pass.newestItemsQuery || pass.threads.contains(id) || pass.itemCursors.contains(id)) return Step::more;
    const int code = statements_(pass.history.get(), *pass.newestItemsQuery, {}, [&](const Row& row) {
        const auto thread = textAt(row, 0);
        std::optional<std::int64_t> newest;
        for (std::size_t column = 1; column <= kItemTimes.size(); ++column)
            if (auto time = integerAt(row, column); time && (!newest || *time > *newest)) newest = time;
        if (thread && newest) pass.newestItems.emplace(*thread, *newest);
    });
    if (code) return failed(pass, kHistory, code);
    pass.newestItemsQuery.reset();
    return Step::more;
}

CodexDB::Step CodexDB::resume(Pass& pass, Batch& batch) {
    sqlite3* db = pass.history.get();
    pass.phase = Pass::Phase::items;
    const auto read = store_.offset(kItemsRead);
    const ItemPlace place = ItemPlace::parse(read ? read->fingerprint : "");
    if (read && !place.file.empty() && !pass.file.empty() && place.file != pass.file) {
        // Another file in its place: what it holds at or below a thread's cursor is not news.
        for (auto& [id, cursor] : pass.itemCursors) cursor.fingerprint.clear();
        batch.floorsRaised = true;
        log_.write("RevedOzovez: Codex's " + std::string(kHistory) +
                   " is another file; its items at or below what was read of each thread are passed over");
    } else if (read && read->offset > 0) {
        // The row last read, else the first after it: that one is gone (deleted, or moved by a
        // REPLACE) and every row after it came later.
        const auto next = rows(db, "SELECT rowid, thread_id, rollout_ordinal FROM thread_items WHERE rowid>=? "
                                   "ORDER BY rowid LIMIT 1",
                               {std::int64_t(read->offset)});
        if (!next.complete()) return failed(pass, kHistory, next.code);
        const Row* row = next.rows.empty() ? nullptr : &next.rows.front();
        const auto rowid = row ? integerAt(*row, 0) : std::nullopt;
        if (rowid && (*rowid > std::int64_t(read->offset) || itemKey((*row)[1], (*row)[2]) == place.row)) {
            pass.after = pass.lastItem = pass.began = std::int64_t(read->offset);
            pass.lastItemKey = place.row;
            pass.bound = place.bound;  // a read from the first row goes on where it was stopped
            return Step::more;
        }
        log_.write("RevedOzovez: the rows of Codex's " + std::string(kHistory) +
                   " were renumbered or their rowids taken again; every item is looked at again");
    } else if (read && place.bound > 0) {
        pass.bound = place.bound;  // a read from the first row stopped before its first row
        return Step::more;
    }
    // Never read, another file, or this one with its rows deleted and their rowids taken again,
    // or renumbered by VACUUM: every row is looked at, and those that were there are read only
    // above their thread's cursor, or above its floor when no event of theirs is stored.
    pass.bound = pass.looked;
    batch.itemsRead = true;  // which file this is, from now on
    return Step::more;
}

bool CodexDB::stored(const std::string& key) {
    return !store_.exec("SELECT 1 FROM events WHERE src_key=?", {key}).empty();
}

CodexDB::Rows CodexDB::rows(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args) const {
    Rows result;
    result.code = statements_(connection, sql, args, [&](const Row& row) { result.rows.push_back(row); });
    return result;
}

CodexDB::Step CodexDB::page(Pass& pass, const std::string& sql, const std::vector<Arg>& args) {
    if (pass.nextRow < pass.rows.size()) return Step::more;
    auto fetched = rows(pass.history.get(), sql, args);
    if (!fetched.complete()) return failed(pass, kHistory, fetched.code);
    pass.rows = std::move(fetched.rows);
    pass.nextRow = 0;
    return pass.rows.empty() ? Step::done : Step::more;
}

// Codex may delete its last rows and give their rowids to new ones, or renumber them, between
// two pages as between two passes: the next page then holds rows that came before the one last
// read. Read in the page's own statement, the row last read tells it, as `resume` tells it.
CodexDB::Step CodexDB::itemPage(Pass& pass) {
    if (pass.nextRow < pass.rows.size()) return Step::more;
    const bool fromARow = pass.after > 0;
    const Step got = page(pass, pass.itemPage,
                          {fromARow ? pass.after : 1, std::exchange(pass.firstPageRows, kPageRows), pass.after});
    if (!fromARow || (got != Step::more && got != Step::done)) return got;
    if (got == Step::done) return Step::again;
    const Row& first = pass.rows.front();
    if (integerAt(first, 0) != pass.after) return Step::more;  // gone: every row after it came later
    if (itemKey(first[1], first[2]) != pass.lastItemKey) return Step::again;
    return ++pass.nextRow < pass.rows.size() ? Step::more : Step::done;
}

CodexDB::Step CodexDB::itemRow(Pass& pass, Batch& batch, ItemText& text, const Limits& limits) {
    if (const Step got = itemPage(pass); got != Step::more) {
        if (got != Step::done) return got;
        pass.verdicts[kHistory] = std::nullopt;  // read to its end
        if (std::exchange(pass.bound, 0)) batch.itemsRead = true;  // passed
        for (const auto& [id, row] : pass.threadRows)
            if (!pass.threads.contains(id) && !pass.itemCursors.contains(id)) pass.waiting.push_back(id);
        pass.phase = Pass::Phase::firstSeen;
        return Step::more;
    }
    const Row& row = pass.rows[pass.nextRow++];
    const std::int64_t rowid = integerAt(row, 0).value_or(pass.after);
    // The pass's place moves past a row once it is handled, never before: what stops the pass
    // (a lock, a failed read) leaves the row to the next one.
    auto handled = [&] {
        ++pass.sliceRows;
        pass.after = pass.lastItem = rowid;
        pass.lastItemKey = itemKey(row[1], row[2]);
        batch.itemsRead = true;
        return Step::more;
    };
    const auto id = textAt(row, 1);
    if (!id) return handled();
    // A thread first met in a row written since the pass began is new.
    const bool since = rowid > pass.looked;
    if (!since)
        if (const Step dated = dateFirstSeen(pass, *id); dated != Step::more) return dated;
    Thread& thread = this->thread(pass, batch, *id, since);
    const auto ordinal = integerAt(row, 2);
    if (thread.skipped) {
        if (ordinal) thread.items = std::max(thread.items, ordinalOffset(*ordinal));
        return handled();
    }
    auto moved = [&] {
        if (!thread.itemsMoved) batch.moved.emplace_back(&pass.threads.find(*id)->first, &thread);
        thread.itemsMoved = true;
    };
    // A thread seen for the first time keeps a cursor from now on, even when no row of it counts.
    if (!thread.itemsFrom) moved();
    // Only ordinals above a cursor that starts at 0 are read: a row at 0 or below stays unread,
    // wherever it lies.
    if (!ordinal || *ordinal <= 0) return handled();
    // A row that was there when a read from the first row began, at or below its thread's cursor:
    // seen before, and read again only when no event of it is stored (see Pass::bound).
    const bool seen = rowid <= pass.bound && thread.itemsFrom && *ordinal <= std::int64_t(*thread.itemsFrom);
    if (seen && *ordinal <= std::int64_t(thread.floor)) return handled();

    std::optional<std::string> itemJson;
    if (textAt(row, 7) == "text") {
        auto read = text.read(pass.history.get(), rowid, limits.maxItemBytes);
        if (read.code == SQLITE_ERROR || read.code == SQLITE_ABORT) return handled();  // gone since the page was read
        // A damaged page loses this item only: it is passed over as one too long is, with a word.
        const auto damaged = fileFault(read.code);
        if (read.code && !damaged) return failed(pass, kHistory, read.code);
        if (damaged)
            log_.write("RevedOzovez: the Codex item of thread " + std::string(*id) + " at " + std::to_string(*ordinal) +
                       " could not be read: " + *damaged);
        else if (!read.text)
            log_.write("RevedOzovez: skipping a Codex item of " + std::to_string(read.bytes) + " bytes in thread " +
                       std::string(*id) + " at " + std::to_string(*ordinal) + ": longer than " +
                       std::to_string(limits.maxItemBytes >> 20) + " MiB");
        batch.bytes += read.text ? read.text->size() : 0;
        itemJson = std::move(read.text);
    }
    handled();
    if (!seen) {
        thread.items = std::max(thread.items, std::uint64_t(*ordinal));
        moved();
    }
    const auto item = json(itemJson);
    itemJson.reset();
    if (!item) {
        // Whether a row seen before was counted cannot be told: it was, unless its rowid was another's.
        if (!seen) batch.counts.emplace_back(thread.version, Health::Count{.errors = 1});
        return Step::more;
    }
    CodexParser& parser = pass.parser;
    parser.session = thread.session;
    parser.agent = thread.agent;
    parser.parent = thread.parent;
    parser.turn = textAt(row, 6);
    auto startMs = integerAt(row, 4);
    if (!startMs) startMs = integerAt(row, 3);
    const std::string start = startMs ? Time::string(double(*startMs)) : Time::string(Date{clock_.nowMs()});
    const auto endMs = integerAt(row, 5);
    std::optional<Event> made;
    try {
        made = event(parser, *item, start, endMs ? std::optional(Time::string(double(*endMs))) : std::nullopt);
    } catch (const std::exception& error) {
        log_.write("RevedOzovez: the Codex item of thread " + std::string(*id) + " at " + std::to_string(*ordinal) +
                   " was not read: " + error.what());
    }
    // Seen before and making no event, or one stored: read, and counted, then. (Redacting leaves
    // the source key as it is.)
    if (seen && (!made || stored(made->sourceKey()))) return Step::more;
    ++itemsRead_;
    if (made) {
        batch.events.push_back(Store::ready(redact_.event(*made)));
        batch.news = true;
    }
    Health::Count counts{.records = 1, .events = made ? 1 : 0};
    const std::string type = str(*item, "type").value_or("?");
    if (!known().contains(type)) counts.unknown["item:" + type] = 1;
    batch.counts.emplace_back(thread.version, std::move(counts));
    return Step::more;
}

// Threads that have a thread row but no item yet: their metadata now, and the window.
CodexDB::Step CodexDB::firstSeenWithoutItems(Pass& pass, Batch& batch) {
    if (pass.waiting.empty()) {
        // The turn cursors an earlier version wrote, of the threads whose turns are read.
        for (const auto& [id, cursor] : pass.turnCursors)
            if (cursor.fingerprint.empty() && (pass.threads.contains(id) || pass.itemCursors.contains(id)))
                pass.waiting.push_back(id);
        pass.phase = Pass::Phase::earlierTurns;
        // Those ask the store whether a turn's items are stored: this slice's are, first.
        return pass.waiting.empty() || batch.events.empty() ? Step::more : Step::commit;
    }
    if (const Step dated = dateFirstSeen(pass, pass.waiting.back()); dated != Step::more) return dated;
    (void)thread(pass, batch, pass.waiting.back());
    pass.waiting.pop_back();
    return Step::more;
}

// The old threads the pass passed over are marked as read up to what it saw of them, items and
// completed turns alike: otherwise the next pass would store their past turn ends.
CodexDB::Step CodexDB::skippedThread(Pass& pass, Batch& batch) {
    if (pass.waiting.empty()) return Step::done;
    if (pass.began > 0) {
        // An earlier pass may have met one and been stopped before marking it read.
        const int code = statements_(pass.history.get(),
                                     "SELECT thread_id, MAX(rollout_ordinal) FROM thread_items GROUP BY thread_id", {},
                                     [&](const Row& row) {
                                         const auto id = textAt(row, 0);
                                         const auto highest = integerAt(row, 1);
                                         const auto met = id ? pass.threads.find(*id) : pass.threads.end();
                                         if (highest && met != pass.threads.end() && met->second.skipped)
                                             met->second.items = std::max(met->second.items, ordinalOffset(*highest));
                                     });
        if (code) return failed(pass, kHistory, code);
        pass.began = 0;
    }
    const auto entry = pass.threads.find(pass.waiting.back());
    pass.waiting.pop_back();
    Thread& thread = entry->second;
    thread.floor = thread.items;  // its rows were passed over unread
    if (!pass.turnPage) thread.turns = thread.items;
    thread.itemsMoved = true;
    thread.turnsMoved = !thread.parent;
    batch.moved.emplace_back(&entry->first, &thread);
    return Step::more;
}

CodexDB::Thread& CodexDB::thread(Pass& pass, Batch& batch, std::string_view id, bool since) {
    if (auto known = pass.threads.find(id); known != pass.threads.end()) return known->second;
    Thread& thread = pass.threads.emplace(std::string(id), Thread{}).first->second;
    const std::string key(id);
    const auto row = pass.threadRows.find(id);
    const Row* meta = row == pass.threadRows.end() ? nullptr : &row->second;
    thread.agent = agentOf(meta);
    thread.session = key;
    if (auto spawner = spawningThread(meta)) {
        thread.session = *spawner;
        thread.parent = "agent-" + key;
    }
    if (meta)
        if (auto version = textAt(*meta, 6)) thread.version = std::string(*version);
    if (auto cursor = pass.itemCursors.find(id); cursor != pass.itemCursors.end()) {
        thread.itemsFrom = thread.items = cursor->second.offset;
        thread.floor = floorOf(cursor->second);
    }
    if (auto cursor = pass.turnCursors.find(id); cursor != pass.turnCursors.end()) {
        thread.turns = cursor->second.offset;
        thread.openTurns = openTurns(cursor->second.fingerprint);
    }
    if (!thread.itemsFrom) {
        if (!thread.parent) mergeMeta(batch, key, thread.agent, meta);
        if (!pass.backfillAll && !since && tooOld(pass, key, meta)) {
            thread.skipped = true;
            pass.skipped.push_back(key);
        }
    }
    return thread;
}

void CodexDB::mergeMeta(Batch& batch, const std::string& id, const std::string& agent, const Row* meta) const {
    JSONMap fields{{"agent", JSON::s(agent)}};
    if (meta) {
        if (auto cwd = textAt(*meta, 3)) fields["cwd_label"] = JSON::s(basename(*cwd));
        if (auto title = textAt(*meta, 4); title && !title->empty()) fields["ai_title"] = JSON::s(redact_.clip(*title, 120));
        if (auto name = textAt(*meta, 5); name && !name->empty()) fields["title"] = JSON::s(redact_.clip(*name, 120));
        if (auto version = textAt(*meta, 6)) fields["version"] = JSON::s(std::string(*version));
        if (auto model = textAt(*meta, 7)) fields["model"] = JSON::s(std::string(*model));
    }
    for (auto& [key, value] : fields) value = redact_.json(value);
    batch.meta.emplace_back(id, std::move(fields));
}

bool CodexDB::tooOld(Pass& pass, const std::string& id, const Row* meta) {
    std::optional<std::int64_t> updated;
    if (pass.datedByState) {
        updated = meta ? integerAt(*meta, 9) : std::nullopt;
        if (!updated) return false;  // an undated thread of a readable state is new: read it whole
    } else {
        const auto newest = pass.newestItems.find(id);
        if (newest == pass.newestItems.end()) return true;  // no date at all: only what comes from now on is read
        updated = newest->second;
    }
    return (double(clock_.nowMs()) - double(*updated)) / 1000 > pass.backfillSeconds;
}

void CodexDB::apply(const Pass& pass, Batch& batch) {
    for (const auto& [session, fields] : batch.meta) (void)store_.mergeMeta(session, fields);
    for (auto& ready : batch.events) (void)store_.upsert(std::move(ready));
    if (batch.floorsRaised)
        (void)store_.exec("UPDATE files SET fingerprint=NULL WHERE path >= ? AND path < ?",
                          {kItemCursor, prefixEnd(kItemCursor)});
    for (const auto& [id, thread] : batch.moved) {
        if (thread->itemsMoved)
            (void)store_.setOffset(kItemCursor + *id, thread->items, 0, std::to_string(thread->floor));
        if (thread->turnsMoved)
            (void)store_.setOffset(kTurnCursor + *id, thread->turns, 0, openTurnsText(thread->openTurns));
        thread->itemsMoved = thread->turnsMoved = false;
    }
    if (batch.itemsRead) {
        const ItemPlace place{pass.lastItemKey, pass.file, pass.bound > pass.lastItem ? pass.bound : 0};
        (void)store_.setOffset(kItemsRead, std::uint64_t(pass.lastItem), 0, place.text());
    }
}

CodexDB::Step CodexDB::failed(Pass& pass, std::string_view file, int code) {
    if (code == kBusy || code == kLocked) return Step::retry;
    if (auto why = fileFault(code)) {
        pass.verdicts[file] = Fault{std::move(*why)};
        return Step::stop;
    }
    pass.verdicts[file] = Fault{sqlite3_errstr(code), true};
    return Step::retry;
}

void CodexDB::setFault(std::string_view file, const std::optional<Fault>& fault) {
    std::lock_guard lock(faultLock_);
    const auto known = faults_.find(file);
    if (!fault) {
        if (known == faults_.end()) return;
        faults_.erase(known);
        log_.write("RevedOzovez: Codex's " + std::string(file) + " can be read again");
    } else if (known == faults_.end() || known->second != fault->why) {
        faults_[std::string(file)] = fault->why;
        log_.write("RevedOzovez: cannot read Codex's " + std::string(file) + " (" + fault->why + "); " +
                   (fault->retried ? "trying again" : "it is read again once it changes"));
    }
}

bool CodexDB::covers(std::string_view file, std::string_view table, const Columns& present, Names required,
                     Names used) {
    const std::string where = "RevedOzovez: Codex's " + std::string(file) + " has no ";
    if (present.empty()) {
        noteOnce(where + "table " + std::string(table) + "; reading around it");
        return false;
    }
    bool complete = true;
    for (Names names : {required, used})
        for (std::string_view name : names)
            if (!present.contains(name)) {
                noteOnce(where + "column " + std::string(table) + "." + std::string(name) + "; reading around it");
                complete = complete && std::find(required.begin(), required.end(), name) == required.end();
            }
    return complete;
}

void CodexDB::noteOnce(const std::string& message) {
    if (noted_.insert(message).second) log_.write(message);
}
