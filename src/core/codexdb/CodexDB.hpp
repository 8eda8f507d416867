#pragma once
#include "core/ingest/CodexHistory.hpp"
#include "core/parsers/CodexParser.hpp"
#include "kit/Event.hpp"
#include "kit/Redactor.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class Clock;
class Log;
class Store;
struct sqlite3;

// Reader of Codex's own SQLite history ("thread_history_1.sqlite" and "state_5.sqlite" in
// Codex's home folder), incremental and read-only. For each thread it merges the session
// metadata once, stores every new thread item as at most one event and every newly completed
// turn as a turn-end event, and keeps how far it has read in two cursor rows of the store's
// `files` table: "codexdb:" and "codexdb-turns:" + thread id, offset = the highest
// `rollout_ordinal` handled, inode 0.
//
// Codex's schema may change under us: a missing table or column is noted in the log once and
// read around, and a thread that cannot be dated is treated as old, so a schema change never
// turns the whole history into new events.
//
// Used on the ingester's queue only.
class CodexDB final : public CodexHistory {
public:
    struct CloseConnection {
        void operator()(sqlite3* connection) const;
    };
    using Connection = std::unique_ptr<sqlite3, CloseConnection>;
    // A statement argument: text, integer, or anything else (the empty alternative) as NULL.
    using Arg = std::variant<std::monostate, std::string, std::int64_t>;
    // A result column: TEXT, INTEGER or FLOAT; BLOB and NULL read as the empty alternative.
    using Value = std::variant<std::monostate, std::string, std::int64_t, double>;
    using Row = std::vector<Value>;
    // A column's text, read in place (valid while the row is); absent when it holds no text or
    // the row is shorter.
    static std::optional<std::string_view> textAt(const Row& row, std::size_t column);
    struct Rows {
        std::vector<Row> rows;
        bool complete = true;  // false when the statement failed to prepare or to step to its end
    };

    // `dir`: Codex's home folder (defaultDir); `home` expands "~" in image paths.
    CodexDB(Store& store, std::string dir, std::string home, Redactor redact, const Clock& clock, Log& log);

    // "~/.codex" of the given home folder.
    static std::string defaultDir(const std::string& home);

    [[nodiscard]] bool sync(bool backfillAll, double backfillSeconds) override;

    // Item rows whose JSON was an object, since creation.
    std::int64_t itemsRead() const { return itemsRead_; }

    // A read-only connection with a 500 ms busy timeout; when the file cannot be opened that
    // way (a WAL file in a folder we may not write), an immutable one. None when the file is
    // missing or unreadable.
    static Connection open(const std::string& path);
    // "file:" + the absolute path percent-encoded + "?immutable=1".
    static std::string immutableURI(const std::string& path);
    // One bound statement. Never fails: a failure gives fewer or no rows and `complete` false.
    static Rows query(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args = {});
    // The same, handing each row to `row` as it is stepped, so none is held longer; false
    // where `query` gives `complete` false.
    static bool each(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args,
                     const std::function<void(const Row&)>& row);

    // One thread item (the camel-case "item_json" of Codex's history) as at most one event,
    // with the refs the rollout parser gives the same item. Reads the parser's agent, session,
    // turn and parent; changes nothing.
    [[nodiscard]] static std::optional<Event> event(const CodexParser& parser, const nlohmann::json& item,
                                                    const std::string& start,
                                                    const std::optional<std::string>& end);
    // The item types `event` maps, and those plus the known types that make nothing.
    static const std::set<std::string, std::less<>>& read();
    static const std::set<std::string, std::less<>>& known();

private:
    struct Pass;

    // The tables' shapes and the thread rows; none when a file is locked (the next pass tries
    // again) or the items cannot be read at all.
    [[nodiscard]] std::optional<Pass> prepare(sqlite3* history, sqlite3* state, bool backfillAll,
                                              double backfillSeconds);
    // One thread: metadata when first seen, the back-fill window, new items, new turn ends.
    [[nodiscard]] bool thread(const Pass& pass, const std::string& id, const Row* meta);
    [[nodiscard]] bool items(const Pass& pass, const std::string& id, CodexParser& parser,
                             const std::optional<std::string>& version, std::uint64_t cursor);
    [[nodiscard]] bool turns(const Pass& pass, const std::string& id, const CodexParser& parser);
    void mergeMeta(const std::string& id, const std::string& agent, const Row* meta);
    // Whether a first-seen thread lies outside the back-fill window.
    bool tooOld(const Pass& pass, const std::string& id, const Row* meta) const;
    // Marks a first-seen old thread's items and completed turns as read.
    void skip(const Pass& pass, const std::string& id, const CodexParser& parser);
    void count(const std::optional<std::string>& version, const Health::Count& counts) const;
    // Whether a table has the columns a select needs; every column it lacks is noted once.
    bool covers(std::string_view file, std::string_view table, const std::set<std::string, std::less<>>& present,
                std::initializer_list<std::string_view> required, std::initializer_list<std::string_view> used);
    void noteOnce(const std::string& message);

    Store& store_;
    const std::string dir_;
    const std::string home_;
    const Redactor redact_;
    const Clock& clock_;
    Log& log_;
    std::int64_t itemsRead_ = 0;
    std::set<std::string, std::less<>> noted_;  // log lines already written
};
