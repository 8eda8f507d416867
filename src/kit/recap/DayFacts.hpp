#pragma once
#include "kit/recap/Facts.hpp"

#include <span>
#include <string>
#include <vector>

class LocalCalendar;
struct Event;
struct SessionSummary;

namespace Recap {

// The facts of one day (or one session segment) from its session summaries and events, in
// the order the caller gives them (the events are read where they are, never copied). Agent "system", and events whose detail holds "actions",
// count nowhere. Pure: reads only its arguments and the calendar (zone, locale, and its clock
// where a time does not parse). Equal input gives equal facts.
Facts facts(const std::string& label, std::span<const SessionSummary> blocks, const std::vector<const Event*>& events,
            const LocalCalendar& calendar);

}  // namespace Recap
