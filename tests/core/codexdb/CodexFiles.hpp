#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The three tables; other shapes stand for a changed Codex schema.
struct CodexSchema {
    std::string items =
        "CREATE TABLE thread_items (thread_id TEXT, item_id TEXT, rollout_ordinal INTEGER, "
        "created_at_ms INTEGER, started_at_ms INTEGER, completed_at_ms INTEGER, item_json TEXT, turn_id TEXT)";
    std::string turns =
        "CREATE TABLE thread_turns (thread_id TEXT, turn_id TEXT, status TEXT, completed_at INTEGER, "
        "duration_ms INTEGER, rollout_ordinal INTEGER)";
    // Empty: no state file at all.
    std::string threads =
        "CREATE TABLE threads (id TEXT PRIMARY KEY, source TEXT, originator TEXT, cwd TEXT, title TEXT, "
        "name TEXT, cli_version TEXT, model TEXT, git_branch TEXT, updated_at_ms INTEGER)";

    // Codex's own keys and indexes: rowids stay implicit (VACUUM keeps them here, as a table
    // with an index does), and a thread's ordinals are unique.
    static CodexSchema codex() {
        CodexSchema schema;
        schema.items.insert(schema.items.size() - 1, ", PRIMARY KEY (thread_id, turn_id, item_id)");
        schema.items += "; CREATE UNIQUE INDEX thread_items_ordinal ON thread_items (thread_id, rollout_ordinal)";
        schema.turns.insert(schema.turns.size() - 1, ", PRIMARY KEY (thread_id, turn_id)");
        schema.turns += "; CREATE UNIQUE INDEX thread_turns_ordinal ON thread_turns (thread_id, rollout_ordinal)";
        return schema;
    }
};

// Codex's two history files in a folder, made through the SQLite API in WAL mode as Codex
// makes them.
class CodexFiles {
public:
    using Value = std::variant<std::monostate, std::string, std::int64_t, double>;

    struct Item {
        std::string thread;
        std::int64_t ordinal;
        Value json;
        Value created = std::monostate{};
        Value started = std::monostate{};
        Value completed = std::monostate{};
        Value turn = std::monostate{};
    };

    struct Thread {
        std::string id;
        Value source = std::monostate{};
        Value originator = std::monostate{};
        Value cwd = std::monostate{};
        Value title = std::monostate{};
        Value name = std::monostate{};
        Value version = std::monostate{};
        Value model = std::monostate{};
        Value updatedMs = std::monostate{};
    };

    explicit CodexFiles(const std::string& dir, const CodexSchema& schema = {}) {
        history_ = connect(dir + "/thread_history_1.sqlite");
        exec(history_, schema.items);
        exec(history_, schema.turns);
        if (!schema.threads.empty()) {
            state_ = connect(dir + "/state_5.sqlite");
            exec(state_, schema.threads);
        }
    }
    ~CodexFiles() { close(); }
    CodexFiles(const CodexFiles&) = delete;
    CodexFiles& operator=(const CodexFiles&) = delete;

    // Closing the last connection checkpoints the WAL and removes its side files.
    void close() {
        sqlite3_close(history_);
        sqlite3_close(state_);
        history_ = state_ = nullptr;
    }

    void item(const Item& item) { write("INSERT", item); }
    // Codex rewriting an item: with a unique key on (thread_id, item_id), the old row goes and the
    // new one takes the next rowid.
    void replace(const Item& item) { write("INSERT OR REPLACE", item); }
    void turn(const std::string& thread, const std::string& turn, const std::string& status, Value completedAt,
              Value durationMs, std::int64_t ordinal) {
        run(history_,
            "INSERT INTO thread_turns (thread_id, turn_id, status, completed_at, duration_ms, rollout_ordinal) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {thread, turn, status, completedAt, durationMs, ordinal});
    }
    void thread(const Thread& t) {
        run(state_,
            "INSERT INTO threads (id, source, originator, cwd, title, name, cli_version, model, git_branch, "
            "updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'main', ?)",
            {t.id, t.source, t.originator, t.cwd, t.title, t.name, t.version, t.model, t.updatedMs});
    }

    sqlite3* history() const { return history_; }
    sqlite3* state() const { return state_; }

    static void exec(sqlite3* db, const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    }
    static void run(sqlite3* db, const std::string& sql, const std::vector<Value>& values) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int at = int(i) + 1;
            if (auto* text = std::get_if<std::string>(&values[i]))
                sqlite3_bind_text(statement, at, text->c_str(), -1, SQLITE_TRANSIENT);
            else if (auto* number = std::get_if<std::int64_t>(&values[i]))
                sqlite3_bind_int64(statement, at, *number);
            else if (auto* real = std::get_if<double>(&values[i]))
                sqlite3_bind_double(statement, at, *real);
        }
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(statement);
    }

private:
    void write(const std::string& verb, const Item& item) {
        run(history_,
            verb + " INTO thread_items (thread_id, item_id, rollout_ordinal, created_at_ms, started_at_ms, "
                   "completed_at_ms, item_json, turn_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {item.thread, "row-" + std::to_string(item.ordinal), item.ordinal, item.created, item.started,
             item.completed, item.json, item.turn});
    }
    static sqlite3* connect(const std::string& path) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // As Codex does, a write waits for a reader that holds the file (the companion reading it
        // the moment it appears) instead of failing with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 60'000);
        // Nothing here outlives a crash, and a wait for the disk on every write made the reader's
        // longest tests outlast their limit beside other tests' writes.
        exec(db, "PRAGMA synchronous=OFF");
        exec(db, "PRAGMA journal_mode=WAL");
        return db;
    }

    sqlite3* history_ = nullptr;
    sqlite3* state_ = nullptr;
};
