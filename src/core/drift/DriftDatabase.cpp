// The scan of Codex's databases: thread items in the window, their threads' versions and the
// shapes of three tables. Read-only; both connections close on every path.
#include "core/drift/DriftScan.hpp"

#include "core/codexdb/CodexDB.hpp"
#include "kit/json/JsonAccess.hpp"
#include "kit/text/Text.hpp"

#include <set>
#include <unordered_map>

namespace Drift {

namespace {

// The table's columns with their declared types in lower case; none when it has none.
std::map<std::string, Field> columns(sqlite3* connection, const std::string& table) {
    std::map<std::string, Field> found;
    (void)CodexDB::each(connection, "SELECT name, type FROM pragma_table_info(?)", {table}, [&](const CodexDB::Row& row) {
        const auto column = CodexDB::textAt(row, 0);
        if (!column) return;
        const auto declared = CodexDB::textAt(row, 1);
        found[std::string(*column)] = Field{{declared ? Text::lower(*declared) : ""}, 1};
    });
    return found;
}

}  // namespace

void Scan::codexDB(const std::string& dir) {
    const auto history = CodexDB::open(dir + "/thread_history_1.sqlite").connection;
    if (!history) return;
    const auto state = CodexDB::open(dir + "/state_5.sqlite").connection;

    std::unordered_map<std::string, std::optional<std::string>> versions;
    if (state)
        (void)CodexDB::each(state.get(), "SELECT id, cli_version FROM threads", {}, [&](const CodexDB::Row& row) {
            if (const auto id = CodexDB::textAt(row, 0)) versions[std::string(*id)] = CodexDB::textAt(row, 1);
        });

    std::set<std::string> threads;
    (void)CodexDB::each(history.get(), "SELECT thread_id, item_json FROM thread_items WHERE created_at_ms >= ?",
                        {since.ms}, [&](const CodexDB::Row& row) {
                            const auto item = json(CodexDB::textAt(row, 1));
                            if (!item) {
                                ++out["codex"].errors;
                                return;
                            }
                            const std::string id(CodexDB::textAt(row, 0).value_or(""));
                            threads.insert(id);
                            const std::string kind = "item:" + str(*item, "type").value_or("?");
                            const auto version = versions.find(id);
                            add("codex", kind, version == versions.end() ? std::nullopt : version->second, *item,
                                std::nullopt);
                        });
    out["codex"].files += std::int64_t(threads.size());  // made here even with no item

    const std::pair<sqlite3*, const char*> tables[] = {
        {history.get(), "thread_items"}, {history.get(), "thread_turns"}, {state.get(), "threads"}};
    for (const auto& [connection, table] : tables) {
        if (!connection) continue;
        auto found = columns(connection, table);
        if (!found.empty()) out["codex"].kinds[std::string("table:") + table] = Kind{1, std::move(found)};
    }
}

}  // namespace Drift
