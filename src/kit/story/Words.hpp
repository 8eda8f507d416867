#pragma once
#include "kit/recap/Context.hpp"
#include "kit/recap/Facts.hpp"
#include "kit/story/Insights.hpp"
#include "kit/time/Time.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

class LLMClient;
class Log;
class Random;
class Redactor;
class Store;

// The day told in a few plain lines an LLM writes: asked for with the day's facts, cached under
// "recap3:" and the day key as the LLM wrote them, and checked against the facts of the moment
// whenever they are read.
namespace Insights {

struct Words {
    std::optional<std::string> title;
    std::optional<std::string> headline;
    std::optional<std::string> hard;
    std::vector<std::string> modules;
    std::vector<std::string> can_now;
    std::optional<std::string> before;
    std::optional<std::string> after;

    nlohmann::json toJSON() const;
    // Lenient, field by field: a text or a list of texts of another kind is left out, other keys
    // are ignored; nothing only when the value is not an object.
    static std::optional<Words> fromJSON(const nlohmann::json& value);
    bool operator==(const Words&) const = default;
};

// "FACTS:\n" and the day record with the facts the words are written from, as compact JSON.
std::string prompt(const Recap::Facts& facts, const Day& day);

// Asks the LLM for the day's words and stores its reply object, with "at", under "recap3:" and
// the day key. Nothing is asked for a day without sessions, when the stored reply has the day's
// signature or, today, when it is younger than 30 minutes. True only when the store committed
// the reply. Blocks while the request runs (up to 180 s): never on the main loop.
bool refreshLLM(Date day, const Recap::Context& context, LLMClient& client, const Redactor& redactor, Random& random,
                Log& log);

// The cached words of the day that pass their checks against `facts` and `day`: trimmed, no
// number the facts do not hold, cut, redacted; `before` and `after` only as a pair.
Words words(Store& store, const std::string& dayKey, const Recap::Facts& facts, const Day& day,
            const Redactor& redactor);

// One text checked: trimmed, its numbers all allowed, cut to `limit` characters, redacted.
std::optional<std::string> ok(const std::optional<std::string>& text, std::size_t limit,
                              const std::set<std::string>& allowed, const Redactor& redactor);

}  // namespace Insights
