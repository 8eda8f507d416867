#pragma once
#include "core/ingest/CodexHistory.hpp"
#include "core/parsers/CodexParser.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Event.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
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
struct sqlite3_blob;

// Reader of Codex's own SQLite history ("thread_history_1.sqlite" and "state_5.sqlite" in
// Codex's home folder), incremental and read-only. For each thread it merges the session
// metadata once, stores every new thread item as at most one event and every newly completed
// turn as a turn-end event, and keeps how far it has read in two cursor rows of the store's
// `files` table: "codexdb:" and "codexdb-turns:" + thread id, offset = the highest
// `rollout_ordinal` handled, inode 0. A turn may complete after a later one: a turn cursor's
// fingerprint lists the ordinals at or below it of turns not read completed yet, separated by
// spaces, or "-" when there are none. Earlier versions wrote nothing for none and lost a turn
// the cursor passed while it ran: on the first pass over such a cursor, the turns below it not
// completed, or completed without their end stored though their items are, are taken as open.
//
// A pass walks the item rows in rowid order from the last one read, so it costs what is new, not
// what is there; item texts are read through blob handles, so an item too long to read is passed
// over unread. Each slice reads in one read transaction, so that a row's thread and its text are
// of one moment, and no page of rows outlives its slice. Where it stands is kept in the store
// ("codexdb-items": offset = rowid of the last item row read, fingerprint = that row's thread
// and ordinal, which file it was and, while a read from the first row has not passed them, the
// rows that were there when it began), committed with each slice's events, so a kill, a lock or
// a stop loses nothing and reads nothing twice.
// Every row after it is read, whatever its ordinal: Codex writes a thread's items out of ordinal
// order, and a row rewritten by INSERT OR REPLACE moves to a new rowid (its event merges into
// the stored one of its key). Each page of rows begins with that row again, so that its own
// statement tells whether it is still there: when another row holds its rowid, or it and every
// row after it are gone, the pass commits what it read and begins again from there. Only when
// that row is gone or another are all rows looked at again: in another file (its inode or birth time changed), those at or below their thread's
// cursor are passed over; in the same one (rows deleted and their rowids taken again, or
// renumbered by VACUUM) those above the thread's floor are read again, and one whose event is
// not stored is new. An item cursor's fingerprint is that floor: the ordinal up to which the
// thread's rows were passed over unread (its old history, or what an earlier version read),
// none meaning up to the cursor. Completed turns, thread rows and cursors are read whole in each
// pass; they are small. A thread's old history is marked read only once the pass has seen all
// of it, up to its highest ordinal when the pass began after rows it did not see.
//
// Codex's schema may change under us: a missing table or column is noted in the log once and
// read around, and a thread that cannot be dated is treated as old, so a schema change never
// turns the whole history into new events; but one first met in a row written since the pass
// began is new, as when Codex makes its files while a pass reads them.
// A file that is not a database, damaged, cannot be opened, or whose items cannot be read at
// all (no thread_items, or without its key columns) is logged and kept as `fault` until it can
// be read again; a locked one is left to the next try.
// Any other failure of a statement (out of memory, a full disk) is a fault too, kept until a
// later pass reads past it, and the pass asks to be tried again. A pass that stops short never
// clears a fault it has not read past.
//
// Used on the ingester's queue only, but for `fault`.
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
        int code = 0;  // SQLite's result code that stopped the statement short; 0 when it read to its end
        bool complete() const { return code == 0; }
    };
    struct Opened {
        Connection connection;
        // Why an existing file cannot be read (SQLite's words); none for a missing file or a
        // connection.
        std::optional<std::string> fault;
        // Which file was opened: its inode and, where the file system keeps it, its birth time.
        std::string file;
    };

    // How a statement is run: `each` below, or a layer around it.
    using Statements = std::function<int(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args,
                                         const std::function<void(const Row&)>& row)>;

    // `dir`: Codex's home folder (defaultDir); `home` expands "~" in image paths.
    CodexDB(Store& store, std::string dir, std::string home, Redactor redact, const Clock& clock, Log& log,
            Statements statements = &CodexDB::each);
    ~CodexDB() override;

    // "~/.codex" of the given home folder.
    static std::string defaultDir(const std::string& home);

    void begin(bool backfillAll, double backfillSeconds) override;
    [[nodiscard]] Slice next(const Limits& limits) override;
    // "cannot read <file> (<why>)" for each file that cannot be read, joined by "; ".
    std::optional<std::string> fault() const override;

    // Item rows whose JSON was an object, since creation.
    std::int64_t itemsRead() const { return itemsRead_; }

    // A read-only connection with a 500 ms busy timeout; when the file cannot be opened that
    // way (a WAL file in a folder we may not write), an immutable one. No connection when the
    // file is missing, not a regular file, not a database, damaged or unreadable.
    static Opened open(const std::string& path);
    // "file:" + the absolute path percent-encoded + "?immutable=1".
    static std::string immutableURI(const std::string& path);
    // One bound statement. Never fails: a failure gives fewer or no rows and its code.
    static Rows query(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args = {});
    // The same, handing each row to `row` as it is stepped, so none is held longer; 0 when the
    // statement read to its end, else the result code that stopped it.
    static int each(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args,
                    const std::function<void(const Row&)>& row);
    // SQLite's words for a result code that means the file itself cannot be read (not a
    // database, damaged, unreadable); none for a lock or a statement's own failure.
    static std::optional<std::string> fileFault(int code);

    // Item texts by rowid through one blob handle, so that an item's size is known before it is
    // read. The handle holds a read of the file open until it goes: one lives for one slice.
    class ItemText {
    public:
        struct Read {
            int code = 0;  // SQLite's, when the row could not be read (a lock; gone since it was listed)
            std::uint64_t bytes = 0;
            std::optional<std::string> text;  // absent when longer than the limit
        };
        ItemText() = default;
        ~ItemText();
        ItemText(const ItemText&) = delete;
        ItemText& operator=(const ItemText&) = delete;
        // The row's item_json; all of one connection.
        Read read(sqlite3* connection, std::int64_t rowid, std::uint64_t maxBytes);

    private:
        sqlite3_blob* blob_ = nullptr;
    };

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
    struct Thread;
    struct Batch;
    // `commit`: more, once what the slice holds is committed; `again`: a new pass, once it is.
    enum class Step { more, commit, again, done, retry, stop };

    Step step(Pass& pass, Batch& batch, ItemText& text, const Limits& limits);
    Step prepare(Pass& pass, Batch& batch);
    Step itemRow(Pass& pass, Batch& batch, ItemText& text, const Limits& limits);
    Step firstSeenWithoutItems(Pass& pass, Batch& batch);
    // A turn cursor an earlier version wrote: the turns below it still open, or completed
    // without their end stored though their items are, are open.
    Step earlierTurnCursor(Pass& pass, Batch& batch);
    Step turnRow(Pass& pass, Batch& batch);
    // The turns of every thread whose turns are read, once in the pass: a thread's turns are
    // thus read once, not once for each turn that completes; `more`, or how the read failed.
    Step readTurns(Pass& pass);
    // A thread's ordinals above its stored turn cursor, read again for a turn that began since.
    Step readTurnsAgain(Pass& pass, const std::string& id);
    Step skippedThread(Pass& pass, Batch& batch);
    // A page of the rows `sql` selects with `args` (from a rowid, at most so many); `more` and
    // the rows, or how it failed.
    Step page(Pass& pass, const std::string& sql, const std::vector<Arg>& args);
    // The next page of item rows, from the row last read, which it checks and passes over;
    // `again` when another row holds its rowid, or it and every row after it are gone.
    Step itemPage(Pass& pass);
    // The thread's state in this pass, made when the pass first meets it: metadata merged and
    // the back-fill window applied when the thread is seen for the first time, unless it is
    // met in a row written `since` the pass began.
    Thread& thread(Pass& pass, Batch& batch, std::string_view id, bool since = false);
    void mergeMeta(Batch& batch, const std::string& id, const std::string& agent, const Row* meta) const;
    // Before a thread is first met: when it is first seen and only its items can date it, the
    // newest item time of every thread, read once in the pass; `more`, or how the read failed.
    Step dateFirstSeen(Pass& pass, std::string_view id);
    // Whether a first-seen thread lies outside the back-fill window.
    bool tooOld(Pass& pass, const std::string& id, const Row* meta);
    void apply(const Pass& pass, Batch& batch);
    // Where the last pass left the item rows: after its last row, or from the first when that row
    // is gone or another, or the file is; `more`, or how the look failed.
    Step resume(Pass& pass, Batch& batch);
    // Whether an event of this source key is stored.
    bool stored(const std::string& key);
    Rows rows(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args = {}) const;
    // A statement's failure: a lock is tried again, a damaged or foreign file is the pass's fault,
    // any other failure a fault tried again.
    Step failed(Pass& pass, std::string_view file, int code);
    // Why a file cannot be read, and whether the pass is tried again for it (else it waits for
    // the file to change).
    struct Fault {
        std::string why;
        bool retried = false;
    };
    void setFault(std::string_view file, const std::optional<Fault>& fault);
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
    const Statements statements_;
    std::unique_ptr<Pass> pass_;
    mutable std::mutex faultLock_;
    std::map<std::string, std::string, std::less<>> faults_;  // file name to why; guarded by faultLock_
};
