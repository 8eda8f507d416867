#pragma once
#include "kit/recap/Facts.hpp"

#include <vector>

class LocalCalendar;
struct Event;
struct SessionSummary;

namespace Recap {

// The day's git moments read from terminal commands and their output tails (git is never run):
// commits, new branches, pulls, pushes, pull requests opened or merged. At most the last 24,
// in event order; times of day from `calendar`.
std::vector<GitItem> gitLog(const std::vector<const Event*>& events, const std::vector<const SessionSummary*>& blocks,
                            const LocalCalendar& calendar);

}  // namespace Recap
