#include "kit/story/RecapRefresh.hpp"

#include "kit/Clip.hpp"
#include "kit/LocalCalendar.hpp"
#include "kit/Redactor.hpp"
#include "kit/Shared.hpp"
#include "kit/Store.hpp"
#include "kit/Summarizer.hpp"
#include "kit/Text.hpp"
#include "kit/llm/LLMClient.hpp"
#include "kit/recap/DayLoader.hpp"
#include "kit/story/RecapPrompt.hpp"
#include "kit/story/Story.hpp"
#include "platform/Log.hpp"
#include "platform/Random.hpp"

#include <nlohmann/json.hpp>

namespace Recap {

namespace {

constexpr std::int64_t freshForMs = 1'800'000;

}  // namespace

bool refreshLLM(Date day, const Context& context, LLMClient& client, const Redactor& redactor, Random& random,
                Log& log) {
    const LocalCalendar& calendar = context.summarizer.calendar();
    Store& store = context.summarizer.store();
    const Facts facts = load(day, context).facts;
    const std::string key = "recap2:" + calendar.dayKey(day);
    const bool today = calendar.dayKey(day) == calendar.dayKey(calendar.now());
    const std::string llmKey = client.llmKey();
    if (candidates(facts).empty()) return false;

    const std::string signature = daySignature(facts);
    if (const auto cached = store.summary(key)) {
        if (cached->sig == signature) return false;
        if (today) {
            const auto stored = json(cached->json);
            const auto at = stored ? Time::parse(str(*stored, "at").value_or("")) : std::nullopt;
            if (at && calendar.now().ms - at->ms < freshForMs) return false;
        }
    }

    const auto seed = std::int64_t(random.uniform(999));
    const auto answer = client.complete(llmKey, systemV2(seed), redactor(promptV2(facts)), 4500);
    if (!answer) return false;

    const auto open = answer->find('{');
    const auto close = answer->rfind('}');
    std::optional<nlohmann::json> reply;
    if (open != std::string::npos && close != std::string::npos && close > open)
        reply = json(std::string_view(*answer).substr(open, close - open + 1));
    if (!reply) {
        log.write("RevedOzovez recap: unparsable LLM reply (" + std::to_string(Text::characterCount(*answer)) +
                  " chars): " + Text::escapeControls(redactor(Text::suffix(*answer, 160))));
        return false;
    }
    (*reply)["at"] = Time::string(calendar.now());
    (*reply)["seed"] = seed;
    return store.setSummary(key, signature, jsonText(*reply));
}

}  // namespace Recap
