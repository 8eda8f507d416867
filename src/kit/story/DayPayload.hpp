#pragma once
#include "kit/recap/Context.hpp"
#include "kit/time/Time.hpp"

#include <nlohmann/json.hpp>

class Redactor;

namespace Recap {

// The recap payload of the local day holding `date`: "day", "updated", the day's story (left out
// when the day has nothing to show) with the cached LLM words that pass their checks, and one
// story per finished session segment with enough to show under "sessions". Reads the store only;
// deterministic given store, clock, zone, locale and the stored words.
nlohmann::json day(Date date, const Context& context, const Redactor& redactor);

}  // namespace Recap
