#pragma once
#include "core/crypto/Box.hpp"
#include "core/outbox/Deflate.hpp"
#include "core/outbox/LocalPairing.hpp"
#include "kit/notify/Notifier.hpp"
#include "kit/recap/RecapGit.hpp"
#include "kit/store/Store.hpp"
#include "kit/summary/ParentLookup.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Clock;
class Executor;
class IconProvider;
class LocalCalendar;
class Log;
class ProcessRunner;
class SecretStore;

// What the outbox takes from the platform.
struct OutboxPlatform {
    Executor& queue;  // runs every operation, one at a time
    SecretStore& secrets;
    const Clock& clock;
    const LocalCalendar& calendar;
    Log& log;
    ProcessRunner& runner;  // git
    const IconProvider& icons;
    std::string home;       // for "~" in screenshot paths and working folders
    ParentLookup parents;   // parents of sessions whose metadata names none
    // Raw DEFLATE of item JSON; absent on failure.
    std::function<std::optional<std::string>(std::string_view)> compress = Deflate::raw;
};

// Decides what the paired phone gets and prepares it: each tick turns new events, their
// screenshots and sessions, application icons and the day's git record into sealed rows of
// the store's outbox, which the link hands out as they are; notes are sealed and pushed at
// once. Owns the pairing record and the sync status text.
//
// Every operation runs on the platform's queue, one at a time, so no two passes ever overlap;
// callers get results through callbacks, which run on that queue too. `pairing()`, `status()`
// and `lastSync()` may be read from any thread. Destroy it only once its queue holds no more of
// its jobs.
class Outbox {
public:
    using Done = std::function<void()>;
    static constexpr std::int64_t batchSize = 150;

    // Loads the pairing and moves an outbox of an earlier layout to the current one.
    Outbox(Store& store, OutboxPlatform platform);

    std::optional<LocalPairing> pairing() const;
    std::string status() const;
    std::optional<Date> lastSync() const;

    // `change` after rows were queued, `note` with each sealed note; both on the queue.
    void observe(std::function<void()> change, std::function<void(const std::string&)> note);
    // A new key; everything queued and every cursor cleared. Nothing, and the earlier pairing
    // kept, when the secret store does not take the new one.
    void pair(std::function<void(std::optional<LocalPairing>)> done);
    // The pairing and everything queued removed.
    void unpair(Done done = {});
    // A phone proved the key.
    void joined(Done done = {});
    // The store may hold events that are not queued yet.
    void markDirty();
    // One sync pass.
    void tick(Done done = {});
    // One sync pass `soonSeconds` from now, so that new events reach the phone well before the
    // next regular tick; calls until it runs share it.
    void tickSoon();
    static constexpr double soonSeconds = 0.05;

    // Screenshots above 120,000 bytes as JPEG (quality 0.6) of at most 1,280 px on the longer
    // side, when that is smaller; anything else unchanged.
    static std::string shrink(const std::string& image);
    // The application's icon as a 96 x 96 PNG.
    static std::optional<std::string> iconPNG(const IconProvider& icons, std::string_view bundle);

private:
    void setStatus(std::string text);
    void savePairing();
    void runTick();
    std::int64_t pushEvents();
    void pushGit();
    void pushIcons();
    void pushNotes(const SymmetricKey& key);
    void prune();
    std::string sessionJSON(const std::string& session);
    Recap::GitDay gitDay(const std::string& day, Date date);
    SymmetricKey pairingKey() const;
    std::string seal(std::string_view bytes, const SymmetricKey& key) const;
    std::string sealItem(std::string_view json, const SymmetricKey& key) const;
    void announce();
    Date now() const;

    Store& store_;
    OutboxPlatform platform_;
    Notifier notifier_;

    mutable std::mutex stateLock_;  // guards the three fields that other threads read
    std::optional<LocalPairing> pairing_;
    std::string status_ = "Not paired";
    std::optional<Date> lastSync_;

    // Only touched on the queue.
    bool pairingSaved_ = true;
    bool dirty_ = true;
    bool tickScheduled_ = false;  // a `tickSoon` pass is waiting
    std::optional<std::int64_t> lastIconsMs_;
    // The days whose git record is still to be built, kept (space-separated) with the sync
    // cursor, so that a restart finds the days of events already passed on.
    static constexpr const char* pendingGitDaysKey = "git.pending";
    std::set<std::string> gitDays_;
    std::function<void()> onChange_;
    std::function<void(const std::string&)> onNote_;
};
