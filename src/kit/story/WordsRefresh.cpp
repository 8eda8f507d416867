#include "kit/json/JSON.hpp"
#include "kit/llm/LLMClient.hpp"
#include "kit/llm/LLMReply.hpp"
#include "kit/recap/DayLoader.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "kit/story/LLMCache.hpp"
#include "kit/story/Words.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/Random.hpp"

#include <array>
#include <string_view>

namespace Insights {

namespace {

constexpr std::string_view brief =
    "You write the words for a phone recap of what a person's AI coding agents did today. Reply with JSON only:\n"
    "{\"title\":\"<at most 6 words, the day's theme, no numbers>\","
    "\"headline\":\"<one short sentence of 8 to 14 words: the single most important thing that got done today, "
    "concrete, addressed to 'you' or 'your agents'>\","
    "\"hard\":\"<one sentence of at most 20 words on the hard part (FACTS.hard): what kept failing and how it "
    "ended; leave out when there was no hard part>\","
    "\"modules\":[\"<up to 3 parts of the product finished or built today, each at most 8 words, named like a "
    "feature, e.g. 'Offline sync for notes'>\"],"
    "\"can_now\":[\"<up to 3 things the app or product being built can do now and was unable to do before, each at "
    "most 10 words, starting with a verb, e.g. 'Export a report as PDF'>\"],"
    "\"before\":\"<at most 14 words: how it worked before today, from FACTS.earlier_days and your_asks, e.g. "
    "'Reports had to be copied out by hand'; leave out when the facts do not tell it>\","
    "\"after\":\"<at most 14 words: how it works now, the contrast to before; leave out when there is no before>\"}\n"
    "Read your_asks, commit_msgs and titles to learn what was built, and describe the product, not the agents' "
    "chores (not 'ran the tests' or 'edited files').\n"
    "Leave a field out (or an empty list) rather than guess. Use only facts given; numbers only if they appear in "
    "FACTS.\n"
    "No emojis, secrets, file paths or personal names.";

constexpr std::array<std::string_view, 5> angles = {
    "lead with the biggest result", "lead with what changed for the user", "lead with the hardest problem solved",
    "lead with what's ready to try", "lead with the main project's progress"};

std::string signature(const Recap::Facts& facts, const Day& day) {
    return std::to_string(facts.sessions) + "-" + std::to_string(facts.commands) + "-" + std::to_string(facts.files) +
           "-" + std::to_string(day.shipped.size()) + "-" + std::to_string(day.you_msgs);
}

}  // namespace

bool refreshLLM(Date date, const Recap::Context& context, LLMClient& client, const Redactor& redactor, Random& random,
                Log& log) {
    const LocalCalendar& calendar = context.summarizer.calendar();
    Store& store = context.summarizer.store();
    const auto loaded = Recap::load(date, context);
    const std::string llmKey = client.llmKey();
    if (loaded.facts.sessions <= 0) return false;

    const Day day = compute(loaded.facts, loaded.blocks, Recap::blockEvents(loaded.blocks, loaded.events), calendar);
    const std::string key = "recap3:" + calendar.dayKey(date);
    const std::string sig = signature(loaded.facts, day);
    if (Recap::replyStands(store, calendar, key, sig, date)) return false;

    const std::string system = std::string(brief) + "\nAngle for this telling: " +
                               std::string(angles[random.uniform(angles.size() - 1)]) + ".";
    const auto answer = client.complete(llmKey, system, redactor(prompt(loaded.facts, day)), 900);
    if (!answer) return false;
    auto reply = llmReplyObject(*answer, redactor, log);
    if (!reply) return false;
    (*reply)["at"] = Time::string(calendar.now());
    return store.setSummary(key, sig, jsonText(*reply));
}

}  // namespace Insights
