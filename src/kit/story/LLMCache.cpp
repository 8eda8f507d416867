#include "kit/story/LLMCache.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/store/Store.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <nlohmann/json.hpp>

namespace Recap {

namespace {

constexpr std::int64_t freshForMs = 1'800'000;

}  // namespace

bool replyStands(Store& store, const LocalCalendar& calendar, const std::string& key, const std::string& signature,
                 Date day) {
    const auto cached = store.summary(key);
    if (!cached) return false;
    if (cached->sig == signature) return true;
    if (calendar.dayKey(day) != calendar.dayKey(calendar.now())) return false;
    const auto stored = json(cached->json);
    const auto at = stored ? Time::parse(str(*stored, "at").value_or("")) : std::nullopt;
    return at && calendar.now().ms - at->ms < freshForMs;
}

}  // namespace Recap
