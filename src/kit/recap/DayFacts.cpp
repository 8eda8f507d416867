#include "kit/recap/DayFacts.hpp"

#include "kit/recap/FactsParts.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <algorithm>
#include <climits>

namespace Recap {

namespace FactsParts {

std::string Prepared::timeOfDay(Date date) const { return calendar.timeOfDay(date); }

std::string Prepared::timeOrNow(const std::string& ts) const {
    return calendar.timeOfDay(Time::parse(ts).value_or(calendar.now()));
}

std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) == (b < 0) ? INT64_MAX : INT64_MIN;
}

}  // namespace FactsParts

Facts facts(const std::string& label, std::span<const SessionSummary> blocks, const std::vector<const Event*>& events,
            const LocalCalendar& calendar) {
    FactsParts::Prepared day{calendar, {}, {}, {}, {}, {}, {}};
    for (const SessionSummary& block : blocks) {
        if (block.agent == "system") continue;
        day.blocks.push_back(&block);
        const Date start = Time::parse(block.start).value_or(Time::distantPast);
        const Date end = Time::parse(block.end).value_or(Time::distantPast);
        day.minutes.push_back(double(end.ms - start.ms) / 60'000.0);
        for (const CommandCard& card : block.cards) day.cards.push_back(&card);
    }
    for (const Event* event : events)
        if (event->agent != "system" && !event->detail.contains("actions")) {
            day.events.push_back(event);
            if (event->type == "file_edit") day.edits[event->session].push_back(event);
        }
    std::stable_sort(day.cards.begin(), day.cards.end(),
                     [](const CommandCard* a, const CommandCard* b) { return a->ts < b->ts; });
    for (const CommandCard* card : day.cards) day.verbs.push_back(verb(card->command));

    Facts out;
    out.label = label;
    FactsParts::addActivity(out, day);
    FactsParts::addWork(out, day);
    return out;
}

}  // namespace Recap
