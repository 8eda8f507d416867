// The day's git record: built for each pending day, queued only when its text changed.
#include "core/outbox/Outbox.hpp"

#include "core/crypto/Crypto.hpp"
#include "core/parsers/Frames.hpp"
#include "kit/text/PathText.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/Log.hpp"

#include <stdexcept>

Recap::GitDay Outbox::gitDay(const std::string& day, Date date) {
    const auto window = platform_.calendar.dayWindow(date);
    std::set<std::string> sessions;
    for (const Event& event : store_.events(window.from, window.to)) sessions.insert(event.session);
    Recap::Dirs dirs;
    for (const std::string& session : sessions) {
        const JSONMap meta = store_.meta(session);
        const auto cwd = textAt(meta, "cwd");
        if (!cwd) continue;
        dirs[expandTilde(*cwd, platform_.home)] = textAt(meta, "cwd_label").value_or(basename(*cwd));
    }
    Recap::GitDay record{day, Recap::gitRows(platform_.runner, platform_.calendar, date, dirs), std::nullopt};
    if (day == notifier_.dayKey(now())) record.status = Recap::gitStatus(platform_.runner, dirs);
    return record;
}

void Outbox::pushGit() {
    if (!pairing()) return;
    const SymmetricKey key = pairingKey();
    std::vector<Store::OutboxItem> rows;
    std::vector<std::pair<std::string, std::string>> sent;  // "git.sent." key, hash
    for (const std::string& day : gitDays_) {
        const auto date = platform_.calendar.parseDayKey(day);
        if (!date) continue;
        const std::string text = gitDay(day, *date).text();
        const std::string hash = Crypto::sha256hex(text);
        const std::string sentKey = "git.sent." + day;
        if (store_.get(sentKey) == hash) continue;
        const std::string sealed = sealItem(text, key);
        rows.push_back({"git|" + day, "Item", Store::Bytes(sealed.begin(), sealed.end())});
        sent.emplace_back(sentKey, hash);
    }
    // A day counts as sent only once its record is in the outbox.
    if (!rows.empty() && !store_.outboxPut(rows)) throw std::runtime_error("could not write the git record");
    for (const auto& [sentKey, hash] : sent)
        if (!store_.set(sentKey, hash)) platform_.log.write("RevedOzovez outbox: could not mark " + sentKey + " as sent");
    gitDays_.clear();
    if (!store_.set(pendingGitDaysKey, std::nullopt))
        platform_.log.write("RevedOzovez outbox: could not clear the pending git days");
    if (!rows.empty()) announce();
}
