#pragma once
#include "kit/recap/Facts.hpp"
#include "kit/store/Event.hpp"
#include "kit/summary/SessionSummary.hpp"

#include <map>
#include <string>
#include <vector>

class LocalCalendar;

// The two halves of the day facts builder and the values they share, made once per call.
namespace Recap::FactsParts {

struct Prepared {
    const LocalCalendar& calendar;
    std::vector<const SessionSummary*> blocks;  // agent other than "system", in input order
    std::vector<double> minutes;                // per kept summary: (end - start) / 60, not rounded
    std::vector<const Event*> events;           // no "system", no "actions" detail, in input order
    std::map<std::string, std::vector<const Event*>> edits;  // "file_edit" events by session
    std::vector<const CommandCard*> cards;      // the kept summaries' cards by ts
    std::vector<std::string> verbs;             // per card

    std::string timeOfDay(Date date) const;
    // "HH:mm" of an ISO time, or of the calendar's now when it does not parse.
    std::string timeOrNow(const std::string& ts) const;
};

// Activity, prompts, commands, tests, git invocations, errors and repairs.
void addActivity(Facts& facts, const Prepared& day);
// Files, computer use, web and tools, cost, titles, rollups, quotes, pauses and session rows.
void addWork(Facts& facts, const Prepared& day);

// a * b, held at the 64-bit limits instead of overflowing.
std::int64_t saturatingMul(std::int64_t a, std::int64_t b);
// The sum of `repeats` over the cards that pass `keep`.
template <class Keep>
std::int64_t repeatsOf(const std::vector<const CommandCard*>& cards, Keep keep);

}  // namespace Recap::FactsParts

#include "kit/recap/Lists.hpp"

template <class Keep>
std::int64_t Recap::FactsParts::repeatsOf(const std::vector<const CommandCard*>& cards, Keep keep) {
    std::int64_t sum = 0;
    for (const CommandCard* card : cards)
        if (keep(*card)) sum = saturatingAdd(sum, card->repeats);
    return sum;
}
