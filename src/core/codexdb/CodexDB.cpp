// The incremental pass over Codex's history: threads, their items and their completed turns.
#include "core/codexdb/CodexDB.hpp"

#include "kit/Clip.hpp"
#include "kit/Shared.hpp"
#include "kit/Store.hpp"
#include "kit/Time.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace {

using Columns = std::set<std::string, std::less<>>;
using Names = std::initializer_list<std::string_view>;

constexpr std::string_view kHistory = "thread_history_1.sqlite";
constexpr std::string_view kState = "state_5.sqlite";
const std::string kItemCursor = "codexdb:";
const std::string kTurnCursor = "codexdb-turns:";

// What each select reads, in row order; the thread row's positions are used below by number.
const Names kThreadColumns = {"id",          "source", "originator", "cwd",        "title",
                                  "name",        "cli_version", "model", "git_branch", "updated_at_ms"};
const Names kItemColumns = {"item_id",         "rollout_ordinal", "created_at_ms", "started_at_ms",
                                "completed_at_ms", "item_json",       "turn_id"};
const Names kItemTimes = {"created_at_ms", "started_at_ms", "completed_at_ms"};
const Names kTurnColumns = {"turn_id", "completed_at", "duration_ms", "rollout_ordinal"};

std::optional<std::int64_t> integerAt(const CodexDB::Row& row, std::size_t column) {
    if (column >= row.size()) return std::nullopt;
    if (const auto* number = std::get_if<std::int64_t>(&row[column])) return *number;
    return std::nullopt;
}

// The first value of a one-value result, when it is an integer.
std::optional<std::int64_t> single(const CodexDB::Rows& result) {
    return result.rows.empty() ? std::nullopt : integerAt(result.rows.front(), 0);
}

// The columns a table has: none when the file could not be asked (it is locked), empty when
// it has no such table.
std::optional<Columns> tableColumns(sqlite3* connection, std::string_view table) {
    auto result = CodexDB::query(connection, "SELECT name FROM pragma_table_info(?)", {std::string(table)});
    if (!result.complete) return std::nullopt;
    Columns names;
    for (const auto& row : result.rows)
        if (auto name = CodexDB::textAt(row, 0)) names.emplace(*name);
    return names;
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

std::uint64_t ordinalOffset(std::int64_t ordinal) { return std::uint64_t(std::max<std::int64_t>(ordinal, 0)); }

}  // namespace

// What one pass has found out about the two files before it visits threads.
struct CodexDB::Pass {
    sqlite3* history = nullptr;
    bool backfillAll = false;
    double backfillSeconds = 0;
    std::vector<Row> threads;
    // Whether the state can date threads; when it cannot, their newest item times stand in.
    bool datedByState = false;
    std::string itemRows;                  // a thread's items after a cursor
    std::string itemTimes;                 // a thread's newest item times
    std::optional<std::string> turnRows;   // a thread's completed turns after a cursor
};

CodexDB::CodexDB(Store& store, std::string dir, std::string home, Redactor redact, const Clock& clock, Log& log)
    : store_(store), dir_(std::move(dir)), home_(std::move(home)), redact_(std::move(redact)), clock_(clock), log_(log) {}

std::string CodexDB::defaultDir(const std::string& home) { return home + "/.codex"; }

std::optional<std::string_view> CodexDB::textAt(const Row& row, std::size_t column) {
    if (column >= row.size()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&row[column])) return *text;
    return std::nullopt;
}

bool CodexDB::sync(bool backfillAll, double backfillSeconds) {
    auto history = open(dir_ + "/" + std::string(kHistory));
    if (!history) return false;
    auto state = open(dir_ + "/" + std::string(kState));
    auto pass = prepare(history.get(), state.get(), backfillAll, backfillSeconds);
    state.reset();
    if (!pass) return false;

    // Every thread id with its first thread row, if any.
    std::map<std::string, const Row*, std::less<>> ids;
    for (const auto& row : pass->threads)
        if (auto id = textAt(row, 0)) ids.emplace(*id, &row);
    for (const auto& row : query(history.get(), "SELECT DISTINCT thread_id FROM thread_items").rows)
        if (auto id = textAt(row, 0)) ids.emplace(*id, nullptr);

    bool stored = false;
    for (const auto& [id, meta] : ids) {
        try {
            if (thread(*pass, id, meta)) stored = true;
        } catch (const std::exception& error) {
            log_.write("RevedOzovez: Codex thread " + id + " not read: " + error.what());
        }
    }
    return stored;
}

std::optional<CodexDB::Pass> CodexDB::prepare(sqlite3* history, sqlite3* state, bool backfillAll,
                                              double backfillSeconds) {
    const auto items = tableColumns(history, "thread_items");
    const auto turns = tableColumns(history, "thread_turns");
    if (!items || !turns) return std::nullopt;  // locked: the next pass tries again
    if (!covers(kHistory, "thread_items", *items, {"thread_id", "rollout_ordinal", "item_json"}, kItemColumns))
        return std::nullopt;

    Pass pass;
    pass.history = history;
    pass.backfillAll = backfillAll;
    pass.backfillSeconds = backfillSeconds;
    pass.itemRows = "SELECT " + selectList(*items, kItemColumns) +
                    "\nFROM thread_items WHERE thread_id=? AND rollout_ordinal>? ORDER BY rollout_ordinal";
    pass.itemTimes = "SELECT " + selectList(*items, kItemTimes, "MAX") + " FROM thread_items WHERE thread_id=?";
    if (covers(kHistory, "thread_turns", *turns, {"thread_id", "turn_id", "status", "completed_at", "rollout_ordinal"},
               kTurnColumns))
        pass.turnRows = "SELECT " + selectList(*turns, kTurnColumns) +
                        " FROM thread_turns WHERE thread_id=? AND status='completed' AND rollout_ordinal>? "
                        "ORDER BY rollout_ordinal";

    if (!state) {
        noteOnce("RevedOzovez: Codex's " + std::string(kState) + " cannot be read; threads are dated by their items");
        return pass;
    }
    const auto threads = tableColumns(state, "threads");
    if (!threads) return std::nullopt;
    if (!covers(kState, "threads", *threads, {"id"}, kThreadColumns)) return pass;
    auto rows = query(state, "SELECT " + selectList(*threads, kThreadColumns) + " FROM threads");
    // Without the thread rows a sub-agent would be filed as a session of its own: wait instead.
    if (!rows.complete) return std::nullopt;
    pass.threads = std::move(rows.rows);
    pass.datedByState = threads->contains("updated_at_ms");
    return pass;
}

bool CodexDB::thread(const Pass& pass, const std::string& id, const Row* meta) {
    CodexParser parser(home_, redact_);
    parser.session = id;
    parser.agent = agentOf(meta);
    if (auto spawner = spawningThread(meta)) {
        parser.session = *spawner;
        parser.parent = "agent-" + id;
    }
    const auto cursor = store_.offset(kItemCursor + id);
    if (!cursor) {
        if (!parser.parent) mergeMeta(id, parser.agent, meta);
        if (!pass.backfillAll && tooOld(pass, id, meta)) {
            skip(pass, id, parser);
            return false;
        }
    }
    const bool storedItems = items(pass, id, parser, meta ? std::optional<std::string>(textAt(*meta, 6)) : std::nullopt, cursor ? cursor->offset : 0);
    const bool readTurns = turns(pass, id, parser);
    return storedItems || readTurns;
}

void CodexDB::mergeMeta(const std::string& id, const std::string& agent, const Row* meta) {
    JSONMap fields{{"agent", JSON::s(agent)}};
    if (meta) {
        if (auto cwd = textAt(*meta, 3)) fields["cwd_label"] = JSON::s(basename(*cwd));
        if (auto title = textAt(*meta, 4); title && !title->empty()) fields["ai_title"] = JSON::s(redact_.clip(*title, 120));
        if (auto name = textAt(*meta, 5); name && !name->empty()) fields["title"] = JSON::s(redact_.clip(*name, 120));
        if (auto version = textAt(*meta, 6)) fields["version"] = JSON::s(std::string(*version));
        if (auto model = textAt(*meta, 7)) fields["model"] = JSON::s(std::string(*model));
    }
    for (auto& [key, value] : fields) value = redact_.json(value);
    (void)store_.mergeMeta(id, fields);
}

bool CodexDB::tooOld(const Pass& pass, const std::string& id, const Row* meta) const {
    std::optional<std::int64_t> updated;
    if (pass.datedByState) {
        updated = meta ? integerAt(*meta, 9) : std::nullopt;
        if (!updated) return false;  // an undated thread of a readable state is new: read it whole
    } else {
        const auto times = query(pass.history, pass.itemTimes, {id});
        for (std::size_t column = 0; !times.rows.empty() && column < kItemTimes.size(); ++column)
            if (auto time = integerAt(times.rows.front(), column); time && (!updated || *time > *updated)) updated = time;
        if (!updated) return true;  // no date at all: only what comes from now on is read
    }
    return (double(clock_.nowMs()) - double(*updated)) / 1000 > pass.backfillSeconds;
}

void CodexDB::skip(const Pass& pass, const std::string& id, const CodexParser& parser) {
    const auto itemMax = query(pass.history, "SELECT MAX(rollout_ordinal) FROM thread_items WHERE thread_id=?", {id});
    if (!itemMax.complete) return;  // still first seen next pass
    const std::uint64_t itemCursor = ordinalOffset(single(itemMax).value_or(0));
    (void)store_.setOffset(kItemCursor + id, itemCursor, 0);
    if (parser.parent) return;  // sub-agent threads make no turn ends
    // Without a turn cursor the next pass would store every past turn end of the thread.
    std::uint64_t turnCursor = itemCursor;
    if (pass.turnRows) {
        const auto turnMax = query(pass.history,
                                   "SELECT MAX(rollout_ordinal) FROM thread_turns WHERE thread_id=? AND status='completed'",
                                   {id});
        if (turnMax.complete) turnCursor = ordinalOffset(single(turnMax).value_or(0));
    }
    (void)store_.setOffset(kTurnCursor + id, turnCursor, 0);
}

bool CodexDB::items(const Pass& pass, const std::string& id, CodexParser& parser,
                    const std::optional<std::string>& version, std::uint64_t cursor) {
    const auto rows = query(pass.history, pass.itemRows, {id, std::int64_t(cursor)}).rows;
    if (rows.empty()) return false;
    bool stored = false;
    const bool committed = store_.transaction([&] {
        for (const Row& row : rows) {
            const auto ordinal = integerAt(row, 1);
            if (!ordinal) continue;
            cursor = ordinalOffset(*ordinal);
            const auto item = json(textAt(row, 5));
            if (!item) {
                count(version, Health::Count{.errors = 1});
                continue;
            }
            ++itemsRead_;
            parser.turn = textAt(row, 6);
            auto startMs = integerAt(row, 3);
            if (!startMs) startMs = integerAt(row, 2);
            const std::string start = startMs ? Time::string(double(*startMs)) : Time::string(Date{clock_.nowMs()});
            const auto endMs = integerAt(row, 4);
            const auto made = event(parser, *item, start, endMs ? std::optional(Time::string(double(*endMs))) : std::nullopt);
            if (made && store_.upsert(redact_.event(*made))) stored = true;

            Health::Count counts{.records = 1, .events = made ? 1 : 0};
            const std::string type = str(*item, "type").value_or("?");
            if (!known().contains(type)) counts.unknown["item:" + type] = 1;
            count(version, counts);
        }
        (void)store_.setOffset(kItemCursor + id, cursor, 0);
    });
    return committed && stored;
}

bool CodexDB::turns(const Pass& pass, const std::string& id, const CodexParser& parser) {
    if (parser.parent || !pass.turnRows) return false;
    const std::string key = kTurnCursor + id;
    const auto saved = store_.offset(key);
    std::uint64_t cursor = saved ? saved->offset : 0;
    const auto rows = query(pass.history, *pass.turnRows, {id, std::int64_t(cursor)}).rows;
    if (rows.empty()) return false;
    return store_.transaction([&] {
        for (const Row& row : rows) {
            const auto turn = textAt(row, 0);
            const auto completed = integerAt(row, 1);
            const auto ordinal = integerAt(row, 3);
            constexpr auto kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
            if (!turn || !completed || !ordinal || *completed > kMaxSeconds || *completed < -kMaxSeconds) continue;
            Event end(Time::string(Date{*completed * 1000}), parser.agent, parser.session, "session", "ok",
                      std::nullopt, Src{"codex-jsonl", "turn:" + std::string(*turn)});
            end.turn = turn;
            end.parent = parser.parent;
            end.detail["op"] = JSON::s("turn_end");
            if (auto duration = integerAt(row, 2)) end.detail["duration_ms"] = JSON::n(double(*duration));
            // Carries no log text: stored as it is.
            (void)store_.upsert(end);
            cursor = ordinalOffset(*ordinal);
        }
        (void)store_.setOffset(key, cursor, 0);
    });
}

void CodexDB::count(const std::optional<std::string>& version, const Health::Count& counts) const {
    if (counted) counted(version, counts);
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
