#pragma once
#include "kit/time/Time.hpp"
#include "platform/process/Lifeline.hpp"

#include <cstdint>
#include <mutex>
#include <optional>

class Clock;
class Executor;
class LocalCalendar;
class Store;

// Today's stored events and their sessions, as the status says them: from local midnight to
// 60 s ahead (agents' clocks may run a little fast). Counted on a queue of its own, again
// whenever the events changed or the day did, so that the status answers at once from the
// last count whatever holds the store (a back-fill's transactions, a phone's listing, a
// checkpoint, another process).
class CapturedToday {
public:
    struct Count {
        std::int64_t events = 0;
        std::int64_t sessions = 0;
        bool operator==(const Count&) const = default;
    };
    // How often the store's count of event writes is looked at: a count is this much behind at
    // most (and its own time), and an idle store costs a look at a number.
    static constexpr double checkSeconds = 2;

    // Counts at once on `queue`, then looks for changes every `checkSeconds`.
    CapturedToday(Store& store, const LocalCalendar& calendar, const Clock& clock, Executor& queue);
    // The last count of today; nothing until one has been made since local midnight. Any
    // thread; never waits for the store.
    std::optional<Count> known() const;

private:
    void count();
    void check();
    Date today() const;

    Store& store_;
    const LocalCalendar& calendar_;
    const Clock& clock_;
    Executor& queue_;
    // The store's event writes when the last count began; nothing after a count failed. Queue only.
    std::optional<std::uint64_t> countedWrites_;
    mutable std::mutex mutex_;  // guards the two below
    std::optional<Count> count_;
    Date day_;  // the start of the day `count_` counted
    // Ended first when this goes: a job left on the queue does nothing after that.
    Lifeline life_;
};
