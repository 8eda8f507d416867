#pragma once
#include "kit/recap/Context.hpp"
#include "kit/recap/Facts.hpp"
#include "kit/store/Event.hpp"
#include "kit/summary/SessionSummary.hpp"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace Recap {

struct LoadedDay {
    Facts facts;
    std::vector<SessionSummary> blocks;                 // as Summarizer::day gives them
    std::map<std::string, std::vector<Event>> events;  // per summary id
};

// The events of every block, block by block, where `events` holds them (a block id given twice
// lists its events twice).
std::vector<const Event*> blockEvents(std::span<const SessionSummary> blocks,
                                     const std::map<std::string, std::vector<Event>>& events);

// The facts of the local day holding `date`, every field filled: the day's own, the previous
// day's counts, the streak, git lines and spend, the user's asks and the earlier days' claims.
// Reads the store afresh on every call; deterministic given store, clock, zone and locale.
LoadedDay load(Date date, const Context& context);

}  // namespace Recap
