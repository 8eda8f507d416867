// Read-only access to Codex's SQLite files.
#include "core/codexdb/CodexDB.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

constexpr int kBusyTimeoutMs = 500;

// A connection, or SQLite's words for why there is none.
CodexDB::Opened connect(const std::string& name, int flags) {
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    CodexDB::Connection connection(raw);
    if (result != SQLITE_OK || !connection) return {nullptr, sqlite3_errstr(result)};
    return {std::move(connection), std::nullopt};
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

CodexDB::Opened CodexDB::open(const std::string& path) {
    // Only a regular file: opening a FIFO would wait for a writer for good.
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0)
        return {nullptr, errno == ENOENT ? std::nullopt : std::optional<std::string>(std::strerror(errno))};
    if (!S_ISREG(st.stx_mode)) return {nullptr, "not a regular file"};
    // Taken before the file is opened: a file put in its place meanwhile is read under the old
    // one's name and taken for a new one at the next pass, never the other way round.
    std::string file = std::to_string(st.stx_ino);
    if (st.stx_mask & STATX_BTIME)
        file += " " + std::to_string(st.stx_btime.tv_sec) + "." + std::to_string(st.stx_btime.tv_nsec);
    auto opened = connect(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX);
    if (!opened.connection) return opened;
    sqlite3_busy_timeout(opened.connection.get(), kBusyTimeoutMs);
    // A WAL file whose side files we may not create (a read-only folder) cannot be read
    // normally: SQLite says CANTOPEN, or READONLY when it knows that the folder is the cause.
    // Read as immutable, SQLite takes no locks and needs no side files.
    int first = sqlite3_exec(opened.connection.get(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (first == SQLITE_CANTOPEN || first == SQLITE_READONLY) {
        opened = connect(immutableURI(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX);
        if (!opened.connection) return opened;
        first = sqlite3_exec(opened.connection.get(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
    }
    // A lock is not the file's fault: the statements after wait, or fail and are tried again.
    if (auto why = fileFault(first)) return {nullptr, std::move(why)};
    opened.file = std::move(file);
    return opened;
}

std::optional<std::string> CodexDB::fileFault(int code) {
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_NOLFS:
        return sqlite3_errstr(code);
    default:
        return std::nullopt;
    }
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
    result.code = each(connection, sql, args, [&](const Row& row) { result.rows.push_back(row); });
    return result;
}

int CodexDB::each(sqlite3* connection, std::string_view sql, const std::vector<Arg>& args,
                  const std::function<void(const Row&)>& row) {
    if (!connection) return SQLITE_MISUSE;
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(connection, sql.data(), int(sql.size()), &statement, nullptr);
    if (prepared != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        return prepared == SQLITE_OK ? SQLITE_ERROR : prepared;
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
    return step == SQLITE_DONE ? SQLITE_OK : step;
}

CodexDB::ItemText::~ItemText() { sqlite3_blob_close(blob_); }

CodexDB::ItemText::Read CodexDB::ItemText::read(sqlite3* connection, std::int64_t rowid, std::uint64_t maxBytes) {
    Read read;
    if (blob_ && sqlite3_blob_reopen(blob_, rowid) != SQLITE_OK) {
        // A handle that failed to move is good for nothing but closing.
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
    }
    if (!blob_) {
        read.code = sqlite3_blob_open(connection, "main", "thread_items", "item_json", rowid, 0, &blob_);
        if (read.code != SQLITE_OK) {
            sqlite3_blob_close(blob_);
            blob_ = nullptr;
            return read;
        }
    }
    read.bytes = std::uint64_t(sqlite3_blob_bytes(blob_));
    if (read.bytes > maxBytes) return read;
    std::string text(read.bytes, '\0');
    read.code = sqlite3_blob_read(blob_, text.data(), int(text.size()), 0);
    if (read.code == SQLITE_OK) read.text = std::move(text);
    return read;
}
