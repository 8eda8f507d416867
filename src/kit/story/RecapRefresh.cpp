#include "kit/story/RecapRefresh.hpp"

#include "kit/json/JSON.hpp"
#include "kit/llm/LLMClient.hpp"
#include "kit/llm/LLMReply.hpp"
#include "kit/recap/DayLoader.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "kit/story/LLMCache.hpp"
#include "kit/story/RecapPrompt.hpp"
#include "kit/story/Story.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/Log.hpp"
#include "platform/Random.hpp"

#include <nlohmann/json.hpp>

namespace Recap {

bool refreshLLM(Date day, const Context& context, LLMClient& client, const Redactor& redactor, Random& random,
                Log& log) {
    const LocalCalendar& calendar = context.summarizer.calendar();
    Store& store = context.summarizer.store();
    const Facts facts = load(day, context).facts;
    const std::string key = "recap2:" + calendar.dayKey(day);
    const std::string llmKey = client.llmKey();
    if (candidates(facts).empty()) return false;

    const std::string signature = daySignature(facts);
    if (replyStands(store, calendar, key, signature, day)) return false;

    const auto seed = std::int64_t(random.uniform(999));
    const auto answer = client.complete(llmKey, systemV2(seed), redactor(promptV2(facts)), 4500);
    if (!answer) return false;

    auto reply = llmReplyObject(*answer, redactor, log);
    if (!reply) return false;
    (*reply)["at"] = Time::string(calendar.now());
    (*reply)["seed"] = seed;
    return store.setSummary(key, signature, jsonText(*reply));
}

}  // namespace Recap
