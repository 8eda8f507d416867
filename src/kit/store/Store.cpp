#include "kit/store/Store.hpp"

#include "kit/store/JsonWriter.hpp"
#include "kit/store/WalCheckpointer.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/files/Paths.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace {

constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
// How long a statement waits for another process holding the file (a second copy of the
// program, a reader of the file) before it fails as busy.
constexpr int busyTimeoutMs = 5000;
// Creating the tables is tried this many times, each waiting up to the busy time.
constexpr int schemaAttempts = 3;
// The statements of the code are a few dozen fixed texts; past this many, a text is compiled
// for its one run, so that no caller can grow the cache without bound.
constexpr std::size_t maxCachedStatements = 128;

constexpr const char* schema =
    "PRAGMA journal_mode=WAL;\n"
    "CREATE TABLE IF NOT EXISTS events(id TEXT PRIMARY KEY, src_key TEXT UNIQUE NOT NULL, ts TEXT NOT NULL,\n"
    "    session TEXT NOT NULL, agent TEXT NOT NULL, type TEXT NOT NULL, json TEXT NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS events_ts ON events(ts);\n"
    "CREATE INDEX IF NOT EXISTS events_session ON events(session, ts);\n"
    "CREATE TABLE IF NOT EXISTS sessions(id TEXT PRIMARY KEY, json TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS files(path TEXT PRIMARY KEY, offset INTEGER NOT NULL, inode INTEGER NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS summaries(session TEXT PRIMARY KEY, sig TEXT NOT NULL, json TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS outbox(name TEXT PRIMARY KEY, type TEXT NOT NULL, b BLOB NOT NULL, seq INTEGER NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS outbox_seq ON outbox(type, seq);";

// The columns added fail, as they should, once they exist; the others must succeed.
constexpr const char* addSeqColumn = "ALTER TABLE events ADD COLUMN seq INTEGER NOT NULL DEFAULT 0";
// A fingerprint of the bytes before a file's read position, by which a file rewritten in place
// is told.
constexpr const char* addFingerprintColumn = "ALTER TABLE files ADD COLUMN fingerprint TEXT";
constexpr const char* migrations[] = {
    addSeqColumn,
    "CREATE INDEX IF NOT EXISTS events_seq ON events(seq)",
    "UPDATE events SET seq = (SELECT max(seq) FROM events) + rowid WHERE seq = 0",
    // The highest change number ever given out survives deleting the rows that held it, so a
    // reader's cursor never skips a later event that would otherwise reuse a number.
    "CREATE TABLE IF NOT EXISTS seq_mark(id INTEGER PRIMARY KEY CHECK(id=1), seq INTEGER NOT NULL)",
    "INSERT OR IGNORE INTO seq_mark(id,seq) VALUES(1,0)",
    "CREATE TRIGGER IF NOT EXISTS events_seq_mark AFTER DELETE ON events "
    "BEGIN UPDATE seq_mark SET seq=OLD.seq WHERE seq<OLD.seq; END",
    // Every outbox write and page reads the outbox's highest number; without this index that is
    // a scan of the whole table per row.
    "CREATE INDEX IF NOT EXISTS outbox_by_seq ON outbox(seq)",
    addFingerprintColumn,
};

// The next change number: above every row present and every number given out before.
const std::string nextSeqSql = "SELECT max(ifnull(max(seq),0),ifnull((SELECT seq FROM seq_mark),0))+1 FROM events";

// A key's row as it stands after the writes of a transaction; the change number is counted by
// the store meanwhile.
const std::string writeSql =
    "INSERT INTO events(id,src_key,ts,session,agent,type,json,seq) VALUES(?,?,?,?,?,?,?,?) "
    "ON CONFLICT(src_key) DO UPDATE SET ts=excluded.ts, agent=excluded.agent, type=excluded.type, "
    "json=excluded.json, seq=excluded.seq";

const std::string putSql =
    "INSERT OR REPLACE INTO events(id,src_key,ts,session,agent,type,json,seq) "
    "VALUES(?,?,?,?,?,?,?,(" + nextSeqSql + "))";

bool startsWithSelect(std::string_view sql) {
    constexpr std::string_view select = "select";
    if (sql.size() < select.size()) return false;
    for (std::size_t i = 0; i < select.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(sql[i])) != select[i]) return false;
    return true;
}

// Bound where they lie: every statement is reset and its bindings cleared before the call that
// holds the values returns, so SQLite needs no copy of a long text.
void bind(sqlite3_stmt* statement, int index, const Store::Arg& arg) {
    struct Binder {
        sqlite3_stmt* statement;
        int index;
        void operator()(std::monostate) const { sqlite3_bind_null(statement, index); }
        void operator()(const std::string& text) const {
            sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        }
        void operator()(std::int64_t number) const { sqlite3_bind_int64(statement, index, number); }
        void operator()(std::uint64_t number) const {
            sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(number));
        }
        void operator()(const Store::Bytes& bytes) const {
            // A non-null pointer even for no bytes: a zero-length blob, not NULL.
            static const std::uint8_t none = 0;
            sqlite3_bind_blob64(statement, index, bytes.empty() ? &none : bytes.data(), bytes.size(), SQLITE_STATIC);
        }
    };
    std::visit(Binder{statement, index}, arg);
}

Store::Value column(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return std::int64_t(sqlite3_column_int64(statement, index));
    case SQLITE_TEXT: {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        return std::string(text, sqlite3_column_bytes(statement, index));
    }
    case SQLITE_BLOB: {
        auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
        return Store::Bytes(bytes, bytes + sqlite3_column_bytes(statement, index));
    }
    default:
        return std::monostate{};
    }
}

// Failures that say the store cannot be written now, rather than that one statement was wrong.
bool storeCondition(int cause) {
    switch (cause) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

bool damage(int result) {
    const int cause = result & 0xff;
    return cause == SQLITE_CORRUPT || cause == SQLITE_NOTADB;
}

}  // namespace

Store::Store(const std::string& path, Log& log, const Clock& clock) : log_(log), clock_(clock), path_(path) {
    db_ = open(path_);
    if (db_) {
        watchLog();
        createSchema();
    } else {
        openFresh("cannot open " + path_);
    }
}

// A file's write-ahead log is copied into it by the checkpointer's thread, not by the writer.
void Store::watchLog() {
    if (path_ == ":memory:") return;
    if (checkpointer_)
        checkpointer_->reopen();
    else
        checkpointer_ = std::make_unique<WalCheckpointer>(path_);
    checkpointer_->watch(db_);
}

// Moves the file aside under its time and starts a new database in its place; failing that, an
// in-memory one. Called with the lock held, or from the constructor.
void Store::openFresh(const std::string& why) {
    for (const auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    const std::string aside = path_ + ".broken-" + std::to_string(clock_.nowMs() / 1000);
    if (std::rename(path_.c_str(), aside.c_str()) == 0) {
        std::remove((path_ + "-wal").c_str());
        std::remove((path_ + "-shm").c_str());
        log_.write("RevedOzovez: " + why + " \u2014 moved aside to " + aside);
        db_ = open(path_);
        if (db_) watchLog();
    }
    if (!db_) {
        db_ = open(":memory:");
        log_.write("RevedOzovez: running on an in-memory database");
    }
    if (!db_) {
        // Without even an in-memory database there is nothing the program could keep.
        log_.write("RevedOzovez: cannot open an in-memory database");
        std::abort();
    }
    createSchema();
}

Store::~Store() {
    checkpointer_.reset();
    for (const auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

// SQLite opens any file lazily; a first read tells whether it is a database at all.
sqlite3* Store::open(const std::string& path) {
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &db, openFlags, nullptr);
    if (result == SQLITE_OK && db) {
        sqlite3_busy_timeout(db, busyTimeoutMs);
        // Every commit synced, as SQLite's default: a crash or a power cut loses no committed step.
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        result = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (result != SQLITE_NOTADB && result != SQLITE_CORRUPT) return db;
    }
    sqlite3_close_v2(db);
    return nullptr;
}

// A store without its tables would take in a whole back-fill and keep nothing, so the program
// stops with a clear error rather than run on without them.
void Store::createSchema() {
    const std::string& path = path_;
    for (int attempt = 1;; ++attempt) {
        bool created = sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
        for (const char* migration : migrations)
            created = created && (sqlite3_exec(db_, migration, nullptr, nullptr, nullptr) == SQLITE_OK ||
                                  migration == addSeqColumn || migration == addFingerprintColumn);
        if (created) return;
        // Damage found now is met as at any later statement: a fresh database in its place.
        if (damage(sqlite3_errcode(db_)) && !replacing_) return replaceDamaged();
        const std::string why = sqlite3_errmsg(db_);
        if (attempt == schemaAttempts) {
            log_.write("RevedOzovez: cannot create the tables of " + path + ": " + why + "; stopping");
            std::exit(EXIT_FAILURE);
        }
        log_.write("RevedOzovez: cannot create the tables of " + path + " yet: " + why + "; trying again");
    }
}

std::string Store::profile(const std::optional<std::string>& quobelProfile) {
    return quobelProfile ? "-" + *quobelProfile : "";
}

std::string Store::defaultPath(const Paths& paths, std::string_view profile) {
    return paths.supportDir() + "/quobel" + std::string(profile) + ".sqlite";
}

std::optional<std::string> Store::enc(const Event& event) {
    JsonWriter writer;
    if (!write(writer, event)) return std::nullopt;
    return writer.take();
}

std::optional<std::string> Store::enc(const JSONMap& map) {
    JsonWriter writer;
    if (!writer.map(map)) return std::nullopt;
    return writer.take();
}

// The event's JSON form with its keys in byte order, as a sorted tree would hold them.
bool Store::write(JsonWriter& writer, const Event& event) {
    const auto optional = [&writer](std::string_view key, const std::optional<std::string>& value) {
        if (!value) return;
        writer.key(key);
        writer.text(*value);
    };
    const auto text = [&writer](std::string_view key, const std::string& value) {
        writer.key(key);
        writer.text(value);
    };
    writer.beginObject();
    text("agent", event.agent);
    optional("app", event.app);
    optional("bundle", event.bundle);
    writer.key("detail");
    if (!writer.map(event.detail)) return false;
    optional("end_ts", event.end_ts);
    optional("frame", event.frame);
    optional("frame_hi", event.frame_hi);
    text("id", event.id);
    optional("parent", event.parent);
    if (event.point) {
        writer.key("point");
        writer.beginArray();
        for (const double coordinate : *event.point)
            if (!writer.number(coordinate)) return false;
        writer.endArray();
    }
    text("session", event.session);
    writer.key("src");
    writer.beginObject();
    text("kind", event.src.kind);
    text("ref", event.src.ref);
    writer.endObject();
    text("status", event.status);
    optional("target", event.target);
    optional("title", event.title);
    text("ts", event.ts);
    optional("turn", event.turn);
    text("type", event.type);
    writer.key("v");
    writer.integer(event.v);
    writer.endObject();
    return true;
}

std::optional<Event> Store::decode(std::string_view json) { return Event::decode(json); }

std::vector<Event> Store::decode(const std::vector<Row>& rows) {
    std::vector<Event> events;
    events.reserve(rows.size());
    for (const Row& row : rows) {
        const std::string* json = textAt(row, 0);
        if (!json) continue;
        if (auto event = Event::decode(*json)) events.push_back(std::move(*event));
    }
    return events;
}

const std::string* Store::textAt(const Row& row, std::size_t column) {
    return column < row.size() ? std::get_if<std::string>(&row[column]) : nullptr;
}

const std::int64_t* Store::integerAt(const Row& row, std::size_t column) {
    return column < row.size() ? std::get_if<std::int64_t>(&row[column]) : nullptr;
}

const Store::Bytes* Store::bytesAt(const Row& row, std::size_t column) {
    return column < row.size() ? std::get_if<Bytes>(&row[column]) : nullptr;
}

std::vector<Store::Row> Store::exec(std::string_view sql, const std::vector<Arg>& args) {
    std::lock_guard guard(lock_);
    settle();
    return run(sql, args).rows;
}

void Store::settle() {
    flushMeta();
    flushEvents();
    nextSeq_ = 0;
}

Store::Outcome Store::run(std::string_view sql, const std::vector<Arg>& args) {
    Outcome outcome;
    outcome.ok = run(sql, args, [&outcome](sqlite3_stmt* statement) {
        int columns = sqlite3_column_count(statement);
        Row row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) row.push_back(column(statement, i));
        outcome.rows.push_back(std::move(row));
    });
    return outcome;
}

bool Store::run(std::string_view sql, const std::vector<Arg>& args, const RowReader& row) {
    std::lock_guard guard(lock_);
    // A transaction with a failed statement is rolled back whole, and SQLite may already have
    // done so (a full disk, for one): what follows must not run on its own and be kept.
    if (transactionDepth_ > 0 && transactionFailed_) return false;
    bool ok;
    if (!args.empty() || startsWithSelect(sql)) {
        ok = runPrepared(sql, args, row);
    } else {
        const int result = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr);
        ok = result == SQLITE_OK;
        checked(result, Work::write);
    }
    if (!ok && transactionDepth_ > 0) transactionFailed_ = true;
    return ok;
}

void Store::checked(int result, Work work) {
    if (damage(result)) {
        damaged_ = true;
        if (transactionDepth_ == 0 && !replacing_) replaceDamaged();
        return;
    }
    if (work == Work::read) return;
    const int cause = result & 0xff;
    std::lock_guard guard(errorLock_);
    if (result == SQLITE_OK || result == SQLITE_DONE) {
        // Only a committed transaction tells that writes go through again: a small write may fit
        // where a batch does not.
        if (work != Work::commit) return;
        writeError_.reset();
        failedCause_ = 0;
        return;
    }
    if (!storeCondition(cause)) return;
    writeError_ = sqlite3_errstr(cause);
    if (cause == failedCause_) return;
    failedCause_ = cause;
    log_.write("RevedOzovez: cannot write to the store: " + std::string(sqlite3_errmsg(db_)));
}

// A statement found the database damaged: it is replaced as a failed opening would be, and what
// the old one held is read again from the logs by whoever watches `generation`.
void Store::replaceDamaged() {
    replacing_ = true;
    damaged_ = false;
    openFresh("found " + path_ + " damaged");
    replacing_ = false;
    ++generation_;
    ++eventWrites_;
}

std::optional<std::string> Store::writeError() const {
    std::lock_guard guard(errorLock_);
    return writeError_;
}

bool Store::runPrepared(std::string_view sql, const std::vector<Arg>& args, const RowReader& row) {
    const auto [statement, cached, compiled] = prepared(sql);
    if (!statement) {
        if (!compiled) checked(sqlite3_errcode(db_), Work::read);
        return compiled;
    }
    for (std::size_t i = 0; i < args.size(); ++i) bind(statement, int(i) + 1, args[i]);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
    const bool writes = !sqlite3_stmt_readonly(statement);
    if (cached) {
        // Reset at once: a statement left mid-way would keep its read open and hold checkpoints.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    } else {
        sqlite3_finalize(statement);
    }
    checked(result, writes ? Work::write : Work::read);
    return result == SQLITE_DONE;
}

// The compiled first statement of `sql`, from the cache when it was compiled before. A text
// that does not compile is logged.
Store::Prepared Store::prepared(std::string_view sql) {
    if (auto found = statements_.find(sql); found != statements_.end()) return {found->second, true, true};
    Prepared made{nullptr, statements_.size() < maxCachedStatements, true};
    if (sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), made.cached ? SQLITE_PREPARE_PERSISTENT : 0,
                           &made.statement, nullptr) != SQLITE_OK) {
        log_.write("sqlite prepare: " + std::string(sqlite3_errmsg(db_)) + " \u2014 " + std::string(sql));
        return {nullptr, false, false};
    }
    if (made.statement && made.cached) statements_.emplace(sql, made.statement);
    return made;
}

bool Store::transaction(const std::function<void()>& body) {
    std::lock_guard guard(lock_);
    if (transactionDepth_ > 0) {
        ++transactionDepth_;
        try {
            body();
        } catch (...) {
            --transactionDepth_;
            throw;
        }
        --transactionDepth_;
        return !transactionFailed_;
    }
    if (const int result = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr); result != SQLITE_OK) {
        checked(result, Work::write);
        return false;
    }
    transactionDepth_ = 1;
    transactionFailed_ = false;
    try {
        body();
    } catch (...) {
        (void)finishTransaction();
        throw;
    }
    return finishTransaction();
}

bool Store::finishTransaction() {
    if (transactionFailed_) {
        // Rolled back whole: what the transaction keeps is dropped, not written.
        pendingMeta_.clear();
        pendingKeys_ = decltype(pendingKeys_)();
        pendingEvents_.clear();
    }
    settle();
    transactionDepth_ = 0;
    const int result = transactionFailed_ || damaged_ ? SQLITE_ABORT
                                                     : sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // Never leave the connection inside a transaction that every later statement would join.
    if (result != SQLITE_OK && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (result != SQLITE_ABORT) checked(result, Work::commit);
    if (damaged_ && !replacing_) replaceDamaged();
    return result == SQLITE_OK;
}

Store::ReadyEvent Store::ready(Event event) {
    ReadyEvent ready{.event = std::move(event)};
    ready.key = ready.event.sourceKey();
    ready.event.id = eventID(ready.event.ts, ready.key);
    JsonWriter writer;
    if (write(writer, ready.event)) ready.json = writer.take();
    ready.exact = writer.exact();
    return ready;
}

bool Store::upsert(const Event& event) { return upsert(ready(event)); }

// Inside a transaction (one is opened around a write outside any) each key's latest state is
// kept and written once, before the commit or the next statement that reads or changes the
// events; every write still takes its change number, so rows and numbers are those that
// writing each at once leaves.
bool Store::upsert(ReadyEvent ready) {
    std::lock_guard guard(lock_);
    if (transactionDepth_ == 0) {
        bool written = false;
        return transaction([&] { written = upsert(std::move(ready)); }) && written;
    }
    if (transactionFailed_) return false;
    const auto seq = takeSeq();
    if (!seq) return false;
    // The key's latest state: the one kept in this transaction, else the stored one.
    PendingEvent* entry = nullptr;
    std::optional<Event> stored;
    if (const auto known = pendingKeys_.find(ready.key); known != pendingKeys_.end()) {
        entry = known->second;
    } else {
        const Outcome found = run("SELECT json FROM events WHERE src_key=?", {ready.key});
        if (!found.ok) return false;
        if (auto decoded = decode(found.rows); !decoded.empty()) stored = std::move(decoded.front());
    }
    Event* latest = entry ? &entry->event : stored ? &*stored : nullptr;
    // An event that does not encode is not written; merged into another, the merge may still.
    if (!latest && !ready.json) return false;
    if (latest) {
        // A kept state is merged as a copy unless both encode, so that a merge that does not
        // encode leaves it as it was.
        Event merged = entry && !ready.json ? *latest : std::move(*latest);
        merged.merge(ready.event);
        if (ready.json) {
            // Both encode, so the merge does: its text is made once, when it is written.
            ready.json.reset();
        } else {
            JsonWriter writer;
            if (!write(writer, merged)) return false;
            ready.json = writer.take();
            ready.exact = writer.exact();
        }
        ready.event = std::move(merged);
    }
    if (entry) {
        entry->event = std::move(ready.event);
        entry->json = std::move(ready.json);
    } else {
        entry = &pendingEvents_.emplace_back(PendingEvent{std::move(ready.key), std::move(ready.event), std::move(ready.json)});
        pendingKeys_.emplace(entry->key, entry);
    }
    entry->seq = *seq;
    ++nextSeq_;
    ++eventWrites_;
    // A text that reads back as another is written now, so the next merge reads it back.
    if (!ready.exact) flushEvents();
    return true;
}

std::optional<std::int64_t> Store::takeSeq() {
    if (nextSeq_ == 0) {
        const auto rows = run(nextSeqSql, {}).rows;
        const std::int64_t* next = rows.empty() ? nullptr : integerAt(rows.front(), 0);
        if (!next) return std::nullopt;
        nextSeq_ = *next;
    }
    return nextSeq_;
}

void Store::flushEvents() {
    pendingKeys_ = decltype(pendingKeys_)();
    for (PendingEvent& entry : pendingEvents_) {
        std::string json;
        if (entry.json) {
            json = std::move(*entry.json);
        } else {
            JsonWriter writer;
            (void)write(writer, entry.event);  // every state kept encodes
            json = writer.take();
        }
        Event& event = entry.event;
        // A write that fails fails the transaction, and the writes after it are not run.
        (void)run(writeSql, {std::move(event.id), std::move(entry.key), std::move(event.ts), std::move(event.session),
                             std::move(event.agent), std::move(event.type), std::move(json), entry.seq});
    }
    pendingEvents_.clear();
}

std::optional<Event> Store::put(const nlohmann::json& map) {
    if (!map.is_object()) return std::nullopt;
    auto id = map.find("id");
    if (id == map.end() || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
    nlohmann::json loose = map;
    loose["src"] = {{"kind", "mac"}, {"ref", *id}};
    auto event = Event::fromJson(loose);
    if (!event) return std::nullopt;
    auto json = enc(*event);
    if (!json) return std::nullopt;
    std::lock_guard guard(lock_);
    settle();
    bool written = run(putSql, {event->id, "mac|" + event->id, event->ts, event->session,
                                event->agent, event->type, *json})
                       .ok;
    if (!written) return std::nullopt;
    ++eventWrites_;
    return event;
}

bool Store::remove(const Event& event) {
    std::lock_guard guard(lock_);
    settle();
    const bool removed = run("DELETE FROM events WHERE src_key=?", {event.sourceKey()}).ok;
    if (removed) ++eventWrites_;
    return removed;
}

Store::Changes Store::changes(std::int64_t after, std::int64_t limit) {
    Changes changes{{}, after};
    auto rows = exec("SELECT seq, json FROM events WHERE seq>? ORDER BY seq LIMIT ?", {after, limit});
    for (const Row& row : rows) {
        const std::int64_t* seq = integerAt(row, 0);
        if (!seq) continue;
        changes.lastSeq = *seq;
        const std::string* json = textAt(row, 1);
        if (!json) continue;
        if (auto event = Event::decode(*json)) changes.events.emplace_back(*seq, std::move(*event));
    }
    return changes;
}

// A day holds tens of thousands of rows: each text is decoded where SQLite holds it, not copied
// into a row first. The queries order by ts alone and rows of one ts are put in id order here:
// SQLite would copy every row of the day into a sorter for that.
std::vector<Event> Store::decodedEvents(std::string_view sql, const std::vector<Arg>& args, std::size_t expected) {
    std::lock_guard guard(lock_);
    settle();
    std::vector<Event> events;
    events.reserve(expected);
    std::string runTs;                // the ts of the last rows read
    std::vector<std::string> runIds;  // their ids, one per event kept
    auto orderRun = [&] {
        const std::size_t start = events.size() - runIds.size();
        if (std::is_sorted(runIds.begin(), runIds.end())) return;
        std::vector<std::size_t> order(runIds.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return runIds[a] < runIds[b]; });
        std::vector<Event> run;
        run.reserve(order.size());
        for (std::size_t i : order) run.push_back(std::move(events[start + i]));
        std::move(run.begin(), run.end(), events.begin() + std::ptrdiff_t(start));
    };
    (void)run(sql, args, [&](sqlite3_stmt* statement) {
        const auto column = [statement](int i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            return std::string_view(text ? text : "", std::size_t(sqlite3_column_bytes(statement, i)));
        };
        if (column(1) != runTs) {
            orderRun();
            runTs = column(1);
            runIds.clear();
        }
        if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) return;
        if (auto event = Event::decode(column(0))) {
            events.push_back(std::move(*event));
            runIds.emplace_back(column(2));
        }
    });
    orderRun();
    return events;
}

std::vector<Event> Store::events(Date from, Date to) {
    const std::vector<Arg> window{Time::string(from), Time::string(to)};
    // Counted first (the ts index alone answers): a day's list grown row by row would move tens
    // of thousands of events over and over.
    std::lock_guard guard(lock_);
    settle();
    const auto counted = run("SELECT count(*) FROM events WHERE ts>=? AND ts<?", window).rows;
    const std::int64_t* count = counted.empty() ? nullptr : integerAt(counted[0], 0);
    return decodedEvents("SELECT json, ts, id FROM events WHERE ts>=? AND ts<? ORDER BY ts", window,
                         count && *count > 0 ? std::size_t(*count) : 0);
}

std::vector<Event> Store::events(Date from, Date to, const std::string& type) {
    return decodedEvents("SELECT json, ts, id FROM events WHERE ts>=? AND ts<? AND type=? ORDER BY ts",
                         {Time::string(from), Time::string(to), type});
}

std::optional<Event> Store::firstEvent(Date from, Date to) {
    auto first = decodedEvents("SELECT json, ts, id FROM events WHERE ts>=? AND ts<? ORDER BY ts, id LIMIT 1",
                               {Time::string(from), Time::string(to)});
    if (first.empty()) return std::nullopt;
    return std::move(first.front());
}

std::vector<Event> Store::events(const std::string& session) {
    return decodedEvents("SELECT json, ts, id FROM events WHERE session=? ORDER BY ts", {session});
}

std::int64_t Store::eventCount() {
    auto rows = exec("SELECT count(*) FROM events");
    const std::int64_t* count = rows.empty() ? nullptr : integerAt(rows[0], 0);
    return count ? *count : 0;
}
