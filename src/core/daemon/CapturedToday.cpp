#include "core/daemon/CapturedToday.hpp"

#include "kit/store/Store.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/Clock.hpp"
#include "platform/process/Executor.hpp"

namespace {

constexpr std::int64_t aheadMs = 60'000;

}  // namespace

CapturedToday::CapturedToday(Store& store, const LocalCalendar& calendar, const Clock& clock, Executor& queue)
    : store_(store), calendar_(calendar), clock_(clock), queue_(queue) {
    queue_.post(life_.guard([this] { count(); }));
}

std::optional<CapturedToday::Count> CapturedToday::known() const {
    const Date day = today();
    std::lock_guard guard(mutex_);
    return day_ == day ? count_ : std::nullopt;
}

Date CapturedToday::today() const { return calendar_.startOfDay(Date{clock_.nowMs()}); }

// The ts index answers the window; only the sessions are read from the rows.
void CapturedToday::count() {
    const std::uint64_t writes = store_.eventWrites();
    const Date now{clock_.nowMs()};
    const Date day = calendar_.startOfDay(now);
    const auto rows = store_.exec("SELECT count(*), count(DISTINCT session) FROM events WHERE ts>=? AND ts<?",
                                  {Time::string(day), Time::string(Date{now.ms + aheadMs})});
    const std::int64_t* events = rows.empty() ? nullptr : Store::integerAt(rows[0], 0);
    const std::int64_t* sessions = rows.empty() ? nullptr : Store::integerAt(rows[0], 1);
    countedWrites_.reset();
    if (events && sessions) {
        countedWrites_ = writes;
        std::lock_guard guard(mutex_);
        count_ = Count{*events, *sessions};
        day_ = day;
    }
    queue_.postAfter(checkSeconds, life_.guard([this] { check(); }));
}

// A count that failed (the store could not be read) is made again too.
void CapturedToday::check() {
    const bool current = [&] {
        std::lock_guard guard(mutex_);
        return day_ == today();
    }();
    if (current && countedWrites_ == store_.eventWrites())
        queue_.postAfter(checkSeconds, life_.guard([this] { check(); }));
    else count();
}
