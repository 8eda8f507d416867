// The store's side tables: session metadata, file positions, key-value state, the outbox and
// cached summaries. What an open transaction keeps unwritten (see `settle`) is events and session
// metadata alone, so the other tables are read as they stand and it stays kept.
#include "kit/store/Store.hpp"

#include <nlohmann/json.hpp>

namespace {

// The first row of a result, or an empty row.
const Store::Row& firstRow(const std::vector<Store::Row>& rows) {
    static const Store::Row none;
    return rows.empty() ? none : rows.front();
}

}  // namespace

JSONMap Store::meta(const std::string& session) {
    std::lock_guard guard(lock_);
    if (auto pending = pendingMeta_.find(session); pending != pendingMeta_.end()) return pending->second;
    return storedMeta(session);
}

JSONMap Store::storedMeta(const std::string& session) {
    auto rows = run("SELECT json FROM sessions WHERE id=?", {session}).rows;
    const std::string* json = textAt(firstRow(rows), 0);
    if (!json) return {};
    auto value = nlohmann::json::parse(*json, nullptr, false);
    if (value.is_discarded()) return {};
    return jsonMap(value).value_or(JSONMap{});
}

bool Store::mergeMeta(const std::string& session, const JSONMap& fields) {
    if (session.empty() || fields.empty()) return true;
    // What is stored always encodes, so the merge encodes exactly when the fields do.
    if (!enc(fields)) return false;
    std::lock_guard guard(lock_);
    if (transactionDepth_ == 0) {
        JSONMap merged = storedMeta(session);
        for (const auto& [key, value] : fields) merged.insert_or_assign(key, value);
        return writeMeta(session, merged);
    }
    auto pending = pendingMeta_.find(session);
    if (pending == pendingMeta_.end()) pending = pendingMeta_.emplace(session, storedMeta(session)).first;
    for (const auto& [key, value] : fields) pending->second.insert_or_assign(key, value);
    return true;
}

bool Store::writeMeta(const std::string& session, const JSONMap& fields) {
    auto json = enc(fields);
    if (!json) return false;
    return run("INSERT INTO sessions(id,json) VALUES(?,?) ON CONFLICT(id) DO UPDATE SET json=excluded.json",
               {session, *json})
        .ok;
}

void Store::flushMeta() {
    auto pending = std::move(pendingMeta_);
    pendingMeta_.clear();
    for (const auto& [session, fields] : pending) (void)writeMeta(session, fields);
}

// The file name exactly: no pattern, so "%" or "_" in the id match only themselves.
std::optional<std::string> Store::transcriptPath(const std::string& session) {
    if (session.empty()) return std::nullopt;
    const auto rows = run("SELECT path FROM files WHERE substr(path, -length(?1)) = ?1 LIMIT 1",
                          {"/" + session + ".jsonl"})
                          .rows;
    if (const std::string* path = textAt(firstRow(rows), 0)) return *path;
    return std::nullopt;
}

std::optional<Store::FilePosition> Store::offset(const std::string& path) {
    const auto rows = run("SELECT offset, inode, fingerprint FROM files WHERE path=?", {path}).rows;
    const std::int64_t* offset = integerAt(firstRow(rows), 0);
    const std::int64_t* inode = integerAt(firstRow(rows), 1);
    if (!offset || !inode) return std::nullopt;
    const std::string* fingerprint = textAt(firstRow(rows), 2);
    return FilePosition{std::uint64_t(*offset), std::uint64_t(*inode), fingerprint ? *fingerprint : ""};
}

bool Store::setOffset(const std::string& path, std::uint64_t offset, std::uint64_t inode,
                      std::string_view fingerprint) {
    Arg fingerprintArg;
    if (!fingerprint.empty()) fingerprintArg = std::string(fingerprint);
    return run("INSERT INTO files(path,offset,inode,fingerprint) VALUES(?,?,?,?) ON CONFLICT(path) DO UPDATE "
               "SET offset=excluded.offset, inode=excluded.inode, fingerprint=excluded.fingerprint",
               {path, std::int64_t(offset), inode, fingerprintArg})
        .ok;
}

bool Store::forgetPositions() {
    return transaction([this] { exec("DELETE FROM files; DELETE FROM summaries;"); });
}

std::optional<std::string> Store::get(const std::string& key) {
    const auto rows = run("SELECT v FROM kv WHERE k=?", {key}).rows;
    if (const std::string* value = textAt(firstRow(rows), 0)) return *value;
    return std::nullopt;
}

bool Store::set(const std::string& key, const std::optional<std::string>& value) {
    if (!value) return run("DELETE FROM kv WHERE k=?", {key}).ok;
    return run("INSERT INTO kv(k,v) VALUES(?,?) ON CONFLICT(k) DO UPDATE SET v=excluded.v",
               {key, *value})
        .ok;
}

bool Store::outboxPut(const std::vector<OutboxItem>& items) {
    if (items.empty()) return true;
    return transaction([&] {
        for (const OutboxItem& item : items)
            exec("INSERT INTO outbox(name,type,b,seq) VALUES(?,?,?,(SELECT ifnull(max(seq),0)+1 "
                 "FROM outbox)) ON CONFLICT(name) DO UPDATE SET type=excluded.type, b=excluded.b, "
                 "seq=excluded.seq",
                 {item.name, item.type, item.b});
    });
}

Store::OutboxChanges Store::outboxChanges(std::optional<std::int64_t> after, std::int64_t limit) {
    std::lock_guard guard(lock_);
    const auto highestRows = run("SELECT ifnull(max(seq),0) FROM outbox", {}).rows;
    const std::int64_t* highest = integerAt(firstRow(highestRows), 0);
    std::int64_t max = highest ? *highest : 0;
    std::int64_t requested = after.value_or(0);
    OutboxChanges changes;
    changes.reset = max < requested;
    std::int64_t used = changes.reset ? 0 : requested;
    changes.token = used;
    const auto rows = run("SELECT name, b, seq FROM outbox WHERE type='Item' AND seq>? ORDER BY seq LIMIT ?",
                          {used, limit})
                          .rows;
    for (const Row& row : rows) {
        const auto* name = textAt(row, 0);
        const auto* bytes = bytesAt(row, 1);
        if (name && bytes) changes.items.emplace_back(*name, *bytes);
    }
    if (!rows.empty()) {
        const auto* seq = integerAt(rows.back(), 2);
        if (seq) changes.token = *seq;
    }
    return changes;
}

std::optional<Store::Bytes> Store::outboxGet(const std::string& name) {
    const auto rows = run("SELECT b FROM outbox WHERE name=?", {name}).rows;
    if (const Bytes* bytes = bytesAt(firstRow(rows), 0)) return *bytes;
    return std::nullopt;
}

bool Store::outboxDelete(const std::vector<std::string>& names) {
    return transaction([&] {
        for (const std::string& name : names) exec("DELETE FROM outbox WHERE name=?", {name});
    });
}

bool Store::outboxClear() { return run("DELETE FROM outbox", {}).ok; }

std::optional<Store::CachedSummary> Store::summary(const std::string& key) {
    const auto rows = run("SELECT sig, json FROM summaries WHERE session=?", {key}).rows;
    const std::string* sig = textAt(firstRow(rows), 0);
    const std::string* json = textAt(firstRow(rows), 1);
    if (!sig || !json) return std::nullopt;
    return CachedSummary{*sig, *json};
}

bool Store::setSummary(const std::string& key, const std::string& sig, const std::string& json) {
    return run("INSERT INTO summaries(session,sig,json) VALUES(?,?,?) ON CONFLICT(session) DO "
               "UPDATE SET sig=excluded.sig, json=excluded.json",
               {key, sig, json})
        .ok;
}

bool Store::removeSummary(const std::string& key) {
    return run("DELETE FROM summaries WHERE session=?", {key}).ok;
}
