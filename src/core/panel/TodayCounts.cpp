#include "core/panel/TodayCounts.hpp"

#include "kit/store/Store.hpp"
#include "kit/time/LocalCalendar.hpp"

namespace {

constexpr std::int64_t aheadMs = 60'000;     // clocks of agents running slightly ahead
constexpr std::int64_t workingMs = 90'000;

}  // namespace

PanelCore::Today todayCounts(Store& store, const LocalCalendar& calendar, Date now) {
    const std::string end = Time::string(Date{now.ms + aheadMs});
    PanelCore::Today today;
    const auto sessions =
        store.exec("SELECT COUNT(DISTINCT session) FROM events WHERE ts>=? AND ts<? AND agent<>'system'",
                   {Time::string(calendar.startOfDay(now)), end});
    if (const std::int64_t* count = sessions.empty() ? nullptr : Store::integerAt(sessions[0], 0))
        today.sessions = int(*count);
    today.working = !store.exec("SELECT 1 FROM events WHERE ts>=? AND ts<? AND agent<>'system' LIMIT 1",
                                {Time::string(Date{now.ms - workingMs}), end})
                         .empty();
    return today;
}
