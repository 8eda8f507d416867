// Read-only access to Codex's SQLite files.
#include "core/codexdb/CodexDB.hpp"

#include <sqlite3.h>

#include <filesystem>

namespace {

constexpr int kBusyTimeoutMs = 500;

CodexDB::Connection connect(const std::string& name, int flags) {
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    CodexDB::Connection connection(raw);
    if (result != SQLITE_OK) return nullptr;
    return connection;
}

void bind(sqlite3_stmt* statement, int index, const CodexDB::Arg& arg) {
    if (const auto* text = std::get_if<std::string>(&arg))
        sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (const auto* number = std::get_if<std::int64_t>(&arg))
        sqlite3_bind_int64(statement, index, *number);
    else
        sqlite3_bind_null(statement, index);
}

CodexDB::Value column(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return std::int64_t(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_TEXT:
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                           std::size_t(sqlite3_column_bytes(statement, index)));
    default:
        return std::monostate{};
    }
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

void CodexDB::CloseConnection::operator()(sqlite3* connection) const { sqlite3_close(connection); }

CodexDB::Connection CodexDB::open(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return nullptr;
    auto normal = connect(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX);
    if (!normal) return nullptr;
    sqlite3_busy_timeout(normal.get(), kBusyTimeoutMs);
    // A WAL file whose side files we may not create (a read-only folder) cannot be read
    // normally: SQLite says CANTOPEN, or READONLY when it knows that the folder is the cause.
    // Read as immutable, SQLite takes no locks and needs no side files.
    const int first = sqlite3_exec(normal.get(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (first != SQLITE_CANTOPEN && first != SQLITE_READONLY) return normal;
    normal.reset();
    return connect(immutableURI(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX);
}

std::string CodexDB::immutableURI(const std::string& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    const std::string full = error ? path : absolute.string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : full) {
        if (unreserved(c)) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri + "?immutable=1";
}

CodexDB::Rows CodexDB::query(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args) {
    Rows result;
    result.complete = each(connection, sql, args, [&](const Row& row) { result.rows.push_back(row); });
    return result;
}

bool CodexDB::each(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args,
                   const std::function<void(const Row&)>& row) {
    sqlite3_stmt* statement = nullptr;
    if (!connection || sqlite3_prepare_v2(connection, sql.data(), int(sql.size()), &statement, nullptr) != SQLITE_OK ||
        !statement) {
        sqlite3_finalize(statement);
        return false;
    }
    for (std::size_t i = 0; i < args.size(); ++i) bind(statement, int(i) + 1, args[i]);
    int step;
    Row values;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        values.clear();
        const int columns = sqlite3_column_count(statement);
        for (int i = 0; i < columns; ++i) values.push_back(column(statement, i));
        row(values);
    }
    sqlite3_finalize(statement);
    return step == SQLITE_DONE;
}
