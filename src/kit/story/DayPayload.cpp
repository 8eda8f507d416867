#include "kit/story/DayPayload.hpp"

#include "kit/recap/DayFacts.hpp"
#include "kit/recap/DayLoader.hpp"
#include "kit/story/DayScenes.hpp"
#include "kit/story/Story.hpp"
#include "kit/story/Words.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/text/Clip.hpp"
#include "kit/time/LocalCalendar.hpp"

namespace Recap {

namespace {

using Json = nlohmann::json;

// One story per finished segment whose own facts give at least two candidate cards.
Json sessionStories(const LoadedDay& loaded, const LocalCalendar& calendar) {
    Json stories = Json::object();
    for (const SessionSummary& block : loaded.blocks) {
        if (block.running) continue;
        const std::span<const SessionSummary> one(&block, 1);
        const Facts facts = Recap::facts(clip(block.title, 48), one, blockEvents(one, loaded.events), calendar);
        const Json templ = templateStory(facts, "session", block.id, std::nullopt, block.line);
        if (templ["cards"].size() >= 4) stories[block.id] = v2Story(facts, "session", block.id, templ, block.line);
    }
    return stories;
}

}  // namespace

Json day(Date date, const Context& context, const Redactor& redactor) {
    const LocalCalendar& calendar = context.summarizer.calendar();
    const std::string dayKey = calendar.dayKey(date);
    const LoadedDay loaded = load(date, context);
    const Facts& facts = loaded.facts;
    if (candidates(facts).empty())
        return {{"day", dayKey}, {"updated", Time::string(calendar.now())}, {"sessions", Json::object()}};

    Json story = v2Story(facts, "day", dayKey, templateStory(facts, "day", dayKey, std::nullopt, std::nullopt),
                         std::nullopt);
    const Insights::Day insights = Insights::compute(facts, loaded.blocks, blockEvents(loaded.blocks, loaded.events),
                                                     calendar);
    const Insights::Words words = Insights::words(context.summarizer.store(), dayKey, facts, insights, redactor);
    if (words.title) story["title"] = *words.title;
    const std::string headline = words.headline.value_or(Insights::headline(facts, insights));
    story["scenes"] = Insights::scenes(facts, insights, dayKey, headline, words, calendar);
    story["llm"] = words.headline.has_value();

    Json sessions = sessionStories(loaded, calendar);
    return {{"day", dayKey}, {"updated", Time::string(calendar.now())}, {"story", std::move(story)},
            {"sessions", std::move(sessions)}};
}

}  // namespace Recap
