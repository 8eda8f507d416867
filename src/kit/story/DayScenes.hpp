#pragma once
#include "kit/recap/Facts.hpp"
#include "kit/story/Insights.hpp"
#include "kit/story/Words.hpp"

#include <nlohmann/json.hpp>

#include <string>

class LocalCalendar;

// The built-in day story: three to five scenes from the facts, the day record and the checked
// words, without an LLM or randomness. It opens with the day and its headline, tells what is new,
// how the day changed things, what it cost and what is left open; what shipped, the hard part,
// the code, the user and a screenshot moment fill a shorter line up to five scenes.
namespace Insights {

// `dayKey` "yyyy-MM-dd" (today when it does not read); dates and counts are written in the
// calendar's locale and zone.
nlohmann::json scenes(const Recap::Facts& facts, const Day& day, const std::string& dayKey,
                      const std::string& headline, const Words& words, const LocalCalendar& calendar);

// The scene of the user against the agents: agent hours, the user's messages, the peak of
// sessions at once, and the side sessions and helpers they opened.
nlohmann::json youScene(const Day& day);

}  // namespace Insights
