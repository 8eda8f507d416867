#include "core/outbox/Outbox.hpp"

#include "core/crypto/Crypto.hpp"
#include "core/parsers/Frames.hpp"
#include "kit/text/Text.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/process/Executor.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace {

constexpr std::int64_t iconIntervalMs = 60'000;
constexpr std::int64_t dayMs = 86'400'000;
constexpr int gitDaysAtStart = 14;
const std::string layoutVersion = "2";


const std::string notPaired = "Not paired";
const std::string waiting = "Waiting for iPhone\u2026";
const std::string synced = "Synced";

// The event keys that name screenshot files, and the suffix of their frame item names.
constexpr std::pair<const char*, const char*> frameKeys[] = {{"frame", ""}, {"frame_hi", "_hi"}};

// A step of a sync pass that could not be done; ends the pass.
class SyncError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Store::Bytes bytes(const std::string& text) { return Store::Bytes(text.begin(), text.end()); }

// "cloud.cursor" as a decimal number; anything else means "from the start".
std::int64_t storedCursor(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return -1;
    return value;
}

// The store's JSON of the value, read back as an object.
template <class Value>
nlohmann::json storedObject(const Value& value, const char* what) {
    const auto encoded = Store::enc(value);
    if (!encoded) throw SyncError(std::string("could not encode ") + what);
    auto object = nlohmann::json::parse(*encoded, nullptr, false);
    if (!object.is_object()) throw SyncError(std::string("could not read back ") + what);
    return object;
}

}  // namespace

Outbox::Outbox(Store& store, OutboxPlatform platform)
    : store_(store), platform_(std::move(platform)), notifier_(store, platform_.calendar) {
    pairing_ = LocalPairing::load(platform_.secrets);
    if (pairing_) status_ = "Paired";
    const Date today = now();
    for (int back = 0; back < gitDaysAtStart; ++back)
        if (auto day = platform_.calendar.addDays(today, -back)) gitDays_.insert(platform_.calendar.dayKey(*day));
    std::istringstream pending(store_.get(pendingGitDaysKey).value_or(""));
    for (std::string day; pending >> day;) gitDays_.insert(day);
    if (store_.get("outbox.v") != layoutVersion) {
        store_.exec("DELETE FROM outbox WHERE name LIKE 'day|%' OR name LIKE 'recap|%'");
        if (!store_.set("cloud.cursor", std::nullopt) || !store_.set("outbox.v", layoutVersion))
            platform_.log.write("RevedOzovez outbox: could not move the outbox to layout " + layoutVersion);
    }
}

std::optional<LocalPairing> Outbox::pairing() const {
    std::lock_guard lock(stateLock_);
    return pairing_;
}

std::string Outbox::status() const {
    std::lock_guard lock(stateLock_);
    return status_;
}

std::optional<Date> Outbox::lastSync() const {
    std::lock_guard lock(stateLock_);
    return lastSync_;
}

void Outbox::setStatus(std::string text) {
    std::lock_guard lock(stateLock_);
    status_ = std::move(text);
}

Date Outbox::now() const { return Date{platform_.clock.nowMs()}; }

void Outbox::observe(std::function<void()> change, std::function<void(const std::string&)> note) {
    platform_.queue.post([this, change = std::move(change), note = std::move(note)] {
        onChange_ = change;
        onNote_ = note;
    });
}

// A pairing the secret store did not take would be gone after a restart: say so, and try
// again on every tick until it is kept.
void Outbox::savePairing() {
    pairingSaved_ = LocalPairing::save(platform_.secrets, pairing());
    if (!pairingSaved_) platform_.log.write("RevedOzovez outbox: could not save the pairing");
}

// The fresh pairing replaces the earlier one only once the secret store kept it: a code that
// would die at the next start is never handed out, and the phone paired now is not cut off.
void Outbox::pair(std::function<void(std::optional<LocalPairing>)> done) {
    platform_.queue.post([this, done = std::move(done)] {
        const LocalPairing fresh{Text::base64(Crypto::random(SymmetricKey::size)), false};
        if (!LocalPairing::save(platform_.secrets, fresh)) {
            if (done) done(std::nullopt);
            return;
        }
        {
            std::lock_guard lock(stateLock_);
            pairing_ = fresh;
        }
        pairingSaved_ = true;
        const bool cleared = store_.outboxClear() && store_.set("cloud.cursor", std::nullopt) &&
                             store_.set("cloud.icons", std::nullopt);
        store_.exec("DELETE FROM kv WHERE k LIKE 'git.sent.%'");
        if (!cleared) platform_.log.write("RevedOzovez outbox: could not clear the outbox for the new pairing");
        dirty_ = true;
        setStatus(waiting);
        if (done) done(fresh);
    });
}

void Outbox::unpair(Done done) {
    platform_.queue.post([this, done = std::move(done)] {
        if (!store_.outboxClear()) platform_.log.write("RevedOzovez outbox: could not clear the outbox");
        {
            std::lock_guard lock(stateLock_);
            pairing_.reset();
            status_ = notPaired;
        }
        pairingSaved_ = true;
        if (!LocalPairing::save(platform_.secrets, std::nullopt))
            platform_.log.write("RevedOzovez outbox: could not remove the stored pairing");
        if (done) done();
    });
}

void Outbox::joined(Done done) {
    platform_.queue.post([this, done = std::move(done)] {
        bool changed = false;
        {
            std::lock_guard lock(stateLock_);
            if (pairing_ && !pairing_->joined) {
                pairing_->joined = true;
                status_ = synced;
                changed = true;
            }
        }
        if (changed) savePairing();
        if (changed && !pairingSaved_) setStatus("Sync error: could not save the pairing");
        if (done) done();
    });
}

void Outbox::markDirty() {
    platform_.queue.post([this] { dirty_ = true; });
}

void Outbox::tick(Done done) {
    platform_.queue.post([this, done = std::move(done)] {
        runTick();
        if (done) done();
    });
}

void Outbox::tickSoon() {
    platform_.queue.post([this] {
        if (tickScheduled_) return;
        tickScheduled_ = true;
        platform_.queue.postAfter(soonSeconds, [this] {
            tickScheduled_ = false;
            runTick();
        });
    });
}

void Outbox::runTick() {
    const auto current = pairing();
    if (!current) return;
    try {
        if (!pairingSaved_) savePairing();
        if (dirty_) {
            dirty_ = false;
            pushEvents();
        }
        const std::int64_t monotonic = platform_.clock.monotonicMs();
        if (!lastIconsMs_ || monotonic - *lastIconsMs_ > iconIntervalMs) {
            lastIconsMs_ = monotonic;
            pushIcons();
            gitDays_.insert(notifier_.dayKey(now()));
        }
        pushGit();
        if (current->joined) pushNotes(pairingKey());
        prune();
        std::lock_guard lock(stateLock_);
        lastSync_ = now();
        if (!pairingSaved_) status_ = "Sync error: could not save the pairing";
        else status_ = current->joined ? synced : waiting;
    } catch (const std::exception& error) {
        dirty_ = true;
        setStatus(std::string("Sync error: ") + error.what());
        platform_.log.write(std::string("RevedOzovez outbox: ") + error.what());
    }
}

SymmetricKey Outbox::pairingKey() const {
    const auto current = pairing();
    if (!current) throw SyncError("not paired");
    const auto raw = Text::fromBase64(current->key);
    const auto key = raw ? SymmetricKey::fromBytes(*raw) : std::nullopt;
    if (!key) throw SyncError("the pairing key is damaged; pair again");
    return *key;
}

std::string Outbox::seal(std::string_view plain, const SymmetricKey& key) const {
    auto sealed = Box::seal(plain, key);
    if (!sealed) throw SyncError("could not seal an item");
    return std::move(*sealed);
}

std::string Outbox::sealItem(std::string_view json, const SymmetricKey& key) const {
    const auto compressed = platform_.compress(json);
    if (!compressed) throw SyncError("could not compress an item");
    return seal(*compressed, key);
}

void Outbox::announce() {
    if (onChange_) onChange_();
}

std::int64_t Outbox::pushEvents() {
    if (!pairing()) return 0;
    const SymmetricKey key = pairingKey();
    std::int64_t cursor = storedCursor(store_.get("cloud.cursor").value_or(""));
    std::int64_t queued = 0;
    for (auto batch = store_.changes(cursor, batchSize); batch.lastSeq != cursor;
         batch = store_.changes(cursor, batchSize)) {
        std::set<std::string> sessions;
        std::vector<Store::OutboxItem> rows;
        for (const auto& [seq, event] : batch.events) {
            sessions.insert(event.session);
            gitDays_.insert(notifier_.dayKey(event.start()));
            nlohmann::json object = storedObject(event, "an event");
            object.erase("src");
            for (const auto& [field, suffix] : frameKeys) {
                if (!object.contains(field) || !object[field].is_string()) continue;
                const auto image = Frames::readImage(object[field].get<std::string>(), platform_.home);
                if (!image) {
                    object.erase(field);
                    continue;
                }
                const std::string name = "f_" + event.id + suffix;
                rows.push_back({name, "Frame", bytes(seal(shrink(*image), key))});
                object[field] = name;
            }
            rows.push_back({"event|" + event.id, "Item", bytes(sealItem(jsonText(object), key))});
        }
        for (const std::string& session : sessions)
            rows.push_back({"session|" + session, "Item", bytes(sealItem(sessionJSON(session), key))});
        if (!rows.empty()) {
            if (!store_.outboxPut(rows)) throw SyncError("could not write the outbox");
            announce();
        }
        std::string days;
        for (const std::string& day : gitDays_) days += (days.empty() ? "" : " ") + day;
        const bool saved = store_.transaction([&] {
            (void)store_.set(pendingGitDaysKey, days);
            (void)store_.set("cloud.cursor", std::to_string(batch.lastSeq));
        });
        if (!saved) throw SyncError("could not save the sync cursor");
        cursor = batch.lastSeq;
        queued += std::int64_t(batch.events.size());
    }
    return queued;
}

std::string Outbox::sessionJSON(const std::string& session) {
    const JSONMap meta = store_.meta(session);
    nlohmann::json object = storedObject(meta, "a session");
    object["id"] = session;
    if (!object.contains("parent")) {
        const std::string title = textAt(meta, "title").value_or("");
        if (auto parent = platform_.parents(session, title, store_.transcriptPath(session))) object["parent"] = *parent;
    }
    return jsonText(object);
}

void Outbox::pushIcons() {
    if (!pairing()) return;
    const SymmetricKey key = pairingKey();
    std::set<std::string> tried;
    const std::string stored = store_.get("cloud.icons").value_or("");
    for (std::size_t from = 0; from <= stored.size();) {
        const auto comma = stored.find(',', from);
        std::string part = stored.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!part.empty()) tried.insert(std::move(part));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    bool changed = false;
    const auto rows = store_.exec("SELECT DISTINCT json_extract(json,'$.bundle') FROM events WHERE "
                                  "json_extract(json,'$.bundle') IS NOT NULL");
    for (const Store::Row& row : rows) {
        const std::string* bundle = Store::textAt(row, 0);
        if (!bundle || bundle->find('.') == std::string::npos || tried.count(*bundle)) continue;
        tried.insert(*bundle);
        changed = true;
        const auto png = iconPNG(platform_.icons, *bundle);
        const auto sealed = png ? Box::seal(*png, key) : std::nullopt;
        if (!sealed) continue;
        if (store_.outboxPut({{"icon_" + *bundle, "Frame", bytes(*sealed)}})) announce();
        else platform_.log.write("RevedOzovez outbox: could not write the icon of " + *bundle);
    }
    if (!changed) return;
    std::string joined;
    for (const std::string& bundle : tried) joined += (joined.empty() ? "" : ",") + bundle;
    if (!store_.set("cloud.icons", joined)) platform_.log.write("RevedOzovez outbox: could not save the icon list");
}

void Outbox::pushNotes(const SymmetricKey& key) {
    for (const Notifier::Note& note : notifier_.check(now())) {
        const auto sealed = Box::seal(jsonText(note.toJSON()), key);
        if (sealed && onNote_) onNote_(*sealed);
    }
}

void Outbox::prune() {
    const auto current = pairing();
    if (!current || !current->joined) return;
    const Date today = now();
    const std::string day = notifier_.dayKey(today);
    if (store_.get("cloud.pruned") == day) return;
    std::vector<std::string> names;
    for (const Event& event : store_.events(Date{today.ms - 37 * dayMs}, Date{today.ms - 30 * dayMs}))
        names.push_back("event|" + event.id);
    for (const Event& event : store_.events(Date{today.ms - 21 * dayMs}, Date{today.ms - 14 * dayMs})) {
        if (!event.frame) continue;
        names.push_back("f_" + event.id);
        names.push_back("f_" + event.id + "_hi");
    }
    // Marked only once done, so that a failed pass is tried again on the next tick.
    if (store_.outboxDelete(names) && store_.set("cloud.pruned", day)) return;
    platform_.log.write("RevedOzovez outbox: could not prune the outbox");
}
