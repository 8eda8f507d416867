#pragma once
// Codex's history, written as Codex writes it, for the benchmarks that read it.
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>

// Codex's two files, as the tests make them, in WAL mode as Codex keeps them: each thread has one
// item and `turns` completed turns after it. With `keyed`, the tables have Codex's own keys and
// unique indexes on a thread's ordinals; without, none, as the tests' tables.
class CodexHistoryFiles {
public:
    CodexHistoryFiles(const std::string& dir, int threads, std::int64_t nowMs, int turns = 0, bool keyed = false) {
        sqlite3_open((dir + "/thread_history_1.sqlite").c_str(), &history_);
        sqlite3_open((dir + "/state_5.sqlite").c_str(), &state_);
        for (sqlite3* db : {history_, state_}) exec(db, "PRAGMA journal_mode=WAL");
        const std::string itemKey = keyed ? ", PRIMARY KEY (thread_id, turn_id, item_id)" : "";
        const std::string turnKey = keyed ? ", PRIMARY KEY (thread_id, turn_id)" : "";
        exec(history_,
             "CREATE TABLE thread_items (thread_id TEXT, item_id TEXT, rollout_ordinal INTEGER, created_at_ms INTEGER, "
             "started_at_ms INTEGER, completed_at_ms INTEGER, item_json TEXT, turn_id TEXT" + itemKey + ");"
             "CREATE TABLE thread_turns (thread_id TEXT, turn_id TEXT, status TEXT, completed_at INTEGER, "
             "duration_ms INTEGER, rollout_ordinal INTEGER" + turnKey + ")");
        if (keyed)
            exec(history_,
                 "CREATE UNIQUE INDEX thread_items_ordinal ON thread_items (thread_id, rollout_ordinal);"
                 "CREATE UNIQUE INDEX thread_turns_ordinal ON thread_turns (thread_id, rollout_ordinal)");
        exec(state_,
             "CREATE TABLE threads (id TEXT PRIMARY KEY, source TEXT, originator TEXT, cwd TEXT, title TEXT, name TEXT, "
             "cli_version TEXT, model TEXT, git_branch TEXT, updated_at_ms INTEGER)");
        exec(history_, "BEGIN");
        exec(state_, "BEGIN");
        for (int n = 0; n < threads; ++n) {
            item(thread(n), 1, nowMs);
            for (int turn = 1; turn <= turns; ++turn) completedTurn(thread(n), turn, nowMs);
            run(state_,
                "INSERT INTO threads (id, source, originator, cwd, title, name, cli_version, model, git_branch, "
                "updated_at_ms) VALUES (?, 'cli', 'codex_cli_rs', '/work/p', 'A title', 'name', '0.50.0', 'gpt-5', "
                "'main', ?)",
                thread(n), nowMs);
        }
        exec(history_, "COMMIT");
        exec(state_, "COMMIT");
    }
    ~CodexHistoryFiles() {
        sqlite3_close(history_);
        sqlite3_close(state_);
    }

    static std::string thread(int n) { return "thread-" + std::to_string(n); }
    static std::string itemId(const std::string& thread, std::int64_t ordinal) {
        return thread + "-item-" + std::to_string(ordinal);
    }

    CodexHistoryFiles(const CodexHistoryFiles&) = delete;
    CodexHistoryFiles& operator=(const CodexHistoryFiles&) = delete;

    // An agent message, its text padded to `length` bytes.
    void item(const std::string& thread, std::int64_t ordinal, std::int64_t nowMs, std::size_t length = 0) {
        const std::string id = itemId(thread, ordinal);
        std::string text = "Done with " + id;
        text.resize(std::max(text.size(), length), '.');
        const std::string json = nlohmann::json{{"id", id}, {"type", "agentMessage"}, {"text", std::move(text)}}.dump();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(history_,
                           "INSERT INTO thread_items (thread_id, item_id, rollout_ordinal, created_at_ms, item_json, "
                           "turn_id) VALUES (?, ?, ?, ?, ?, 'turn-1')",
                           -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, thread.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 3, ordinal);
        sqlite3_bind_int64(statement, 4, nowMs);
        sqlite3_bind_text(statement, 5, json.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }

private:
    // Turn `n` of a thread, at ordinal n + 1, completed.
    void completedTurn(const std::string& thread, int n, std::int64_t nowMs) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(history_,
                           "INSERT INTO thread_turns (thread_id, turn_id, status, completed_at, duration_ms, "
                           "rollout_ordinal) VALUES (?, ?, 'completed', ?, 1000, ?)",
                           -1, &statement, nullptr);
        const std::string id = "turn-" + std::to_string(n);
        sqlite3_bind_text(statement, 1, thread.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 3, nowMs / 1000);
        sqlite3_bind_int64(statement, 4, n + 1);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }
    static void exec(sqlite3* db, const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    static void run(sqlite3* db, const char* sql, const std::string& text, std::int64_t number) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, number);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }

    sqlite3* history_ = nullptr;
    sqlite3* state_ = nullptr;
};
