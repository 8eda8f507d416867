#pragma once
#include "kit/store/Event.hpp"
#include "kit/store/FairLock.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class Clock;
class JsonWriter;
class WalCheckpointer;
class Log;
class Paths;
struct sqlite3;
struct sqlite3_stmt;

// The one SQLite database of the process: events with their change sequence, session metadata,
// log file positions, key-value state, the phone's outbox and cached summaries. Callable from
// any thread: every statement, and every transaction from BEGIN to COMMIT, holds the store's
// lock. Failures are absorbed: a failed read yields no rows, a failed write returns false; a
// failed write is logged once per cause and kept as `writeError` until a transaction commits. A
// database found damaged by any statement is moved aside and replaced by a fresh one.
class Store {
public:
    using Bytes = std::vector<std::uint8_t>;
    // A statement argument; the empty alternative binds NULL.
    using Arg = std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, Bytes>;
    // A result column: INTEGER, TEXT or BLOB; REAL and NULL read as the empty alternative.
    using Value = std::variant<std::monostate, std::string, std::int64_t, Bytes>;
    using Row = std::vector<Value>;

    struct Changes {
        std::vector<std::pair<std::int64_t, Event>> events;
        // The change number of the last row read (decodable or not), else `after`: continue
        // from here so that unreadable rows are passed over.
        std::int64_t lastSeq = 0;
    };
    struct FilePosition {
        std::uint64_t offset = 0;
        std::uint64_t inode = 0;
        std::string fingerprint;  // of the bytes just before the offset, when the reader keeps one
        bool operator==(const FilePosition&) const = default;
    };
    struct OutboxItem {
        std::string name;
        std::string type;  // "Item" rows are listed to the phone by sequence
        Bytes b;
    };
    struct OutboxChanges {
        std::vector<std::pair<std::string, Bytes>> items;
        std::int64_t token = 0;
        bool reset = false;  // the token was beyond everything in the outbox
    };
    struct CachedSummary {
        std::string sig;
        std::string json;
        bool operator==(const CachedSummary&) const = default;
    };

    // Opens or creates the database. A file that is not a database is moved aside to
    // path + ".broken-" + Unix seconds and a new one made; failing that, an in-memory database.
    // The same happens whenever a later statement finds the database damaged. Statements wait a
    // while for another process holding the file; when the tables still cannot be made, the
    // process stops with a log line.
    Store(const std::string& path, Log& log, const Clock& clock);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // "-" + QUOBEL_PROFILE when the variable is set (even empty), else "".
    static std::string profile(const std::optional<std::string>& quobelProfile);
    // supportDir/quobel<profile>.sqlite.
    static std::string defaultPath(const Paths& paths, std::string_view profile);

    // The store's JSON text: keys sorted, compact; absent when a number is not finite.
    static std::optional<std::string> enc(const Event& event);
    static std::optional<std::string> enc(const JSONMap& map);
    // One event's JSON text, or rows whose first value is one (others skipped).
    static std::optional<Event> decode(std::string_view json);
    static std::vector<Event> decode(const std::vector<Row>& rows);

    // Runs one statement with bound arguments. Without arguments, a text not starting with
    // "select" runs as a script (every statement in it, no rows). Never build SQL from outside
    // text: pass it as an argument.
    std::vector<Row> exec(std::string_view sql, const std::vector<Arg>& args = {});
    // A column of a result row when it holds that kind of value, else null.
    static const std::string* textAt(const Row& row, std::size_t column);
    static const std::int64_t* integerAt(const Row& row, std::size_t column);
    static const Bytes* bytesAt(const Row& row, std::size_t column);

    // Runs `body` between BEGIN and COMMIT holding the store's lock, so other threads wait.
    // All or nothing: when a statement inside fails the whole transaction is rolled back.
    // True when it committed. A transaction begun inside another on the same thread joins it.
    // When `body` throws, what it wrote is committed and the exception passed on.
    [[nodiscard]] bool transaction(const std::function<void()>& body);

    // An event made ready for `upsert` by whoever has the time, off the store's lock: its
    // source key, and its id and JSON text as a new row (no text when it cannot be encoded).
    struct ReadyEvent {
        Event event;
        std::string key;
        std::optional<std::string> json;
        bool exact = true;  // the text reads back as the event
    };
    static ReadyEvent ready(Event event);

    // Writes the event merged into the stored one of its source key (see Event::merge); a new
    // key gets the id eventID(ts, key). Every write takes a change number above all others,
    // never one given out before.
    [[nodiscard]] bool upsert(const Event& event);
    [[nodiscard]] bool upsert(ReadyEvent ready);
    // Stores an event from a loose JSON object with a non-empty "id" under "mac|" + id.
    std::optional<Event> put(const nlohmann::json& map);
    // Deletes the row of the event's source key.
    [[nodiscard]] bool remove(const Event& event);
    // Events with a change number above `after`, ascending, reading at most `limit` rows.
    Changes changes(std::int64_t after, std::int64_t limit);
    // from <= ts < to, by ts then id.
    std::vector<Event> events(Date from, Date to);
    // Those of them of one type.
    std::vector<Event> events(Date from, Date to, const std::string& type);
    // The first of them; absent when there is none or it does not decode.
    std::optional<Event> firstEvent(Date from, Date to);
    // One session's events by ts then id.
    std::vector<Event> events(const std::string& session);
    std::int64_t eventCount();

    // Session metadata; an empty map when absent or unreadable.
    JSONMap meta(const std::string& session);
    // Writes `fields` over the stored metadata, keeping the keys they do not name.
    [[nodiscard]] bool mergeMeta(const std::string& session, const JSONMap& fields);
    // The tailed file named "<session>.jsonl" (the name exactly, in any folder).
    std::optional<std::string> transcriptPath(const std::string& session);

    std::optional<FilePosition> offset(const std::string& path);
    [[nodiscard]] bool setOffset(const std::string& path, std::uint64_t offset, std::uint64_t inode,
                                 std::string_view fingerprint = {});
    // Empties the read positions and cached summaries, so that the logs are read again; events,
    // session metadata, key-value state and the outbox stay.
    [[nodiscard]] bool forgetPositions();

    std::optional<std::string> get(const std::string& key);
    // Absent text deletes the key.
    [[nodiscard]] bool set(const std::string& key, const std::optional<std::string>& value);

    // All items in one transaction; each takes the next outbox number in list order.
    [[nodiscard]] bool outboxPut(const std::vector<OutboxItem>& items);
    // "Item" rows after the token; a token beyond the outbox lists from the start with reset.
    OutboxChanges outboxChanges(std::optional<std::int64_t> after, std::int64_t limit);
    std::optional<Bytes> outboxGet(const std::string& name);
    [[nodiscard]] bool outboxDelete(const std::vector<std::string>& names);
    [[nodiscard]] bool outboxClear();

    std::optional<CachedSummary> summary(const std::string& key);
    [[nodiscard]] bool setSummary(const std::string& key, const std::string& sig,
                                  const std::string& json);
    [[nodiscard]] bool removeSummary(const std::string& key);

    // Whether another thread waits for the store now. Any thread.
    bool othersWaiting() const { return lock_.waiting() > 0; }

    // Why writes fail now ("database or disk is full"), absent once a transaction commits.
    // Any thread.
    std::optional<std::string> writeError() const;
    // Counts the times a damaged database was replaced by a fresh one. Any thread.
    std::uint64_t generation() const { return generation_; }
    // Counts the writes of events (stored, merged, removed) and replacements of the database, so
    // that a view of the events (today's count) learns of a change without asking the store,
    // which a long transaction may hold. Any thread; never waits.
    std::uint64_t eventWrites() const { return eventWrites_; }

private:
    struct Outcome {
        std::vector<Row> rows;
        bool ok = true;
    };
    struct Prepared {
        sqlite3_stmt* statement = nullptr;  // null for a text of blanks or comments
        bool cached = false;                // reset after the run, else finalized
        bool ok = true;                     // false when the text did not compile
    };

    // Texts hash as views, so a lookup makes no copy of the statement text.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    sqlite3* open(const std::string& path);
    void openFresh(const std::string& why);
    void watchLog();
    void createSchema();
    enum class Work { read, write, commit };
    // Looks at a statement's result code: a damaged database is replaced, a failed write logged.
    void checked(int result, Work work);
    void replaceDamaged();
    Outcome run(std::string_view sql, const std::vector<Arg>& args);
    // Reads one result row while it is current.
    using RowReader = std::function<void(sqlite3_stmt*)>;
    // Runs one statement as `exec` does, handing each result row to `row`; false when it failed.
    bool run(std::string_view sql, const std::vector<Arg>& args, const RowReader& row);
    bool runPrepared(std::string_view sql, const std::vector<Arg>& args, const RowReader& row);
    // The events of a query whose columns are json, ts and id, rows ordered by ts: rows of one ts
    // come out by id. Rows that do not decode are skipped.
    // `expected`: the rows it will likely read, room made for them at once.
    std::vector<Event> decodedEvents(std::string_view sql, const std::vector<Arg>& args, std::size_t expected = 0);
    Prepared prepared(std::string_view sql);
    bool finishTransaction();
    static bool write(JsonWriter& writer, const Event& event);
    JSONMap storedMeta(const std::string& session);
    bool writeMeta(const std::string& session, const JSONMap& fields);
    void flushMeta();
    // Writes the events kept for the open transaction, each key once, in the order of their
    // first writes; the change numbers are those each write took.
    void flushEvents();
    // Before a statement that may read the events or sessions table or write the events: what
    // the open transaction keeps is written, and the next change number is read again.
    void settle();
    // The change number for the next write; absent when it cannot be read.
    std::optional<std::int64_t> takeSeq();

    Log& log_;
    const Clock& clock_;
    std::string path_;
    sqlite3* db_ = nullptr;
    // Copies the write-ahead log into the database file off the writing thread; none in memory.
    std::unique_ptr<WalCheckpointer> checkpointer_;
    // Taken in turn, so that a call from another thread waits for one step of a long read at most.
    FairLock lock_;
    // Guarded by lock_: each statement text compiled once and reused (reset after every run).
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements_;
    // Guarded by lock_: the owning thread's open transaction and whether a statement failed in it.
    int transactionDepth_ = 0;
    bool transactionFailed_ = false;
    // Guarded by lock_: session metadata merged inside the open transaction, written once just
    // before it commits (or before any other statement), so that a read merging into one
    // session record after another neither reads it back nor writes it each time.
    std::map<std::string, JSONMap> pendingMeta_;
    // Guarded by lock_: the events upserted inside the open transaction, each key's latest state
    // (with its text, when one was made for that very state) and the change number of its
    // last write, in the order of their first writes. Written once each by `flushEvents`.
    struct PendingEvent {
        std::string key;
        Event event;
        std::optional<std::string> json;
        std::int64_t seq = 0;
    };
    std::deque<PendingEvent> pendingEvents_;
    std::unordered_map<std::string_view, PendingEvent*, TextHash, std::equal_to<>> pendingKeys_;
    // Guarded by lock_: the change number the next write takes; 0 until read from the table.
    std::int64_t nextSeq_ = 0;
    bool damaged_ = false;    // found damaged inside a transaction; replaced when it ends
    bool replacing_ = false;  // a fresh database is being made
    std::atomic<std::uint64_t> generation_ = 0;
    std::atomic<std::uint64_t> eventWrites_ = 0;
    mutable std::mutex errorLock_;  // guards the two below, read by `writeError` on any thread
    std::optional<std::string> writeError_;
    int failedCause_ = 0;  // the cause last logged
};
