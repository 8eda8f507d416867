#pragma once
#include "kit/recap/Facts.hpp"
#include "kit/store/Event.hpp"
#include "kit/summary/SessionSummary.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class LocalCalendar;

// The story-shaped reading of one day: what shipped, how the time split, the hardest problem,
// one computer-use moment and the loops left open. Plain records whose JSON keys are the field
// names (absent optionals left out; reading strict, as kit/json/JsonFields.hpp).
namespace Insights {

struct Ship {
    std::string k;  // "push", "pr", "deploy" or "upload"
    std::string title;
    std::optional<std::string> project;
    std::string at;
    std::optional<std::string> detail;
    nlohmann::json toJSON() const;
    static std::optional<Ship> fromJSON(const nlohmann::json& value);
};

struct Slice {
    std::string name;
    std::int64_t min = 0;
    nlohmann::json toJSON() const;
    static std::optional<Slice> fromJSON(const nlohmann::json& value);
};

struct Hard {
    std::string what;
    std::int64_t tries = 0;
    bool fixed = false;
    std::string from;
    std::string to;
    std::string error;
    std::optional<std::string> project;
    nlohmann::json toJSON() const;
    static std::optional<Hard> fromJSON(const nlohmann::json& value);
};

struct Moment {
    std::string frame;
    std::string app;
    std::string title;
    std::string at;
    std::int64_t steps = 0;
    nlohmann::json toJSON() const;
    static std::optional<Moment> fromJSON(const nlohmann::json& value);
};

struct Loop {
    std::string k;  // "unpushed", "tests", "running" or "question"
    std::string text;
    std::optional<std::string> sub;
    nlohmann::json toJSON() const;
    static std::optional<Loop> fromJSON(const nlohmann::json& value);
};

struct Day {
    std::vector<Ship> shipped;
    std::int64_t you_msgs = 0;
    std::int64_t agent_min = 0;
    std::int64_t peak_parallel = 0;
    std::int64_t side_sessions = 0;
    std::int64_t helpers = 0;
    std::vector<Slice> kinds;
    std::vector<Slice> projects;
    std::optional<Hard> hard;
    std::optional<Moment> moment;
    std::vector<Loop> loops;
    nlohmann::json toJSON() const;
    static std::optional<Day> fromJSON(const nlohmann::json& value);
};

// The computer-use event types: "click", "type", "key", "scroll", "drag", "app_open", "screenshot".
const std::set<std::string, std::less<>>& gui();

// The day's insights from its facts, summaries and events. Pure; times of day and "now" (for a
// time that does not parse) from the calendar. Ties a hash map would leave open go by name.
Day compute(const Recap::Facts& facts, const std::vector<SessionSummary>& blocks,
            const std::vector<const Event*>& events, const LocalCalendar& calendar);

// A prompt the user typed: no parent, a text that is not a workflow or a system preamble.
bool fromYou(const Event& event);
// "45 min", "2 h", "1 h 5".
std::string hours(std::int64_t minutes);
// The fallback headline sentence of the day.
std::string headline(const Recap::Facts& facts, const Day& day);
// "make failed 3 times, then passed at 14:05."
std::string hardLine(const Hard& hard);

}  // namespace Insights
