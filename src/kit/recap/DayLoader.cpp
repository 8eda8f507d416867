#include "kit/recap/DayLoader.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/recap/DayFacts.hpp"
#include "kit/recap/GitLines.hpp"
#include "kit/store/Store.hpp"
#include "kit/summary/Summarizer.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Regex.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace Recap {

namespace {

constexpr int streakLookBack = 10;

// The earlier days one load reads, each read once: the day before serves its counts, the streak
// and the earlier days' lines. Kept for the one call only.
class Days {
public:
    explicit Days(const Summarizer& summarizer) : summarizer_(summarizer) {}

    Summarizer::Day& of(Date date) {
        auto [found, added] = days_.try_emplace(summarizer_.calendar().dayKey(date));
        if (added) found->second = summarizer_.day(date);
        return found->second;
    }

private:
    const Summarizer& summarizer_;
    std::map<std::string, Summarizer::Day> days_;
};

bool active(const std::vector<SessionSummary>& blocks) {
    return std::any_of(blocks.begin(), blocks.end(), [](const SessionSummary& b) { return b.agent != "system"; });
}

// Whether an earlier day holds a block of an agent other than the system. The day's first event,
// when it is work of a named agent other than the system, opens such a block under that agent,
// so the day's summaries are read only when it is not.
bool active(Date day, const Context& context, Days& days) {
    const auto window = context.summarizer.calendar().dayWindow(day);
    const auto first = context.summarizer.store().firstEvent(window.from, window.to);
    if (first && first->type != "usage" && first->agent != "system" && first->agent != "unknown") return true;
    return active(days.of(day).blocks);
}

std::int64_t streak(Date date, const std::vector<SessionSummary>& blocks, const Context& context, Days& days) {
    if (!active(blocks)) return 0;
    const LocalCalendar& calendar = context.summarizer.calendar();
    std::int64_t n = 1;
    while (true) {
        const auto earlier = calendar.addDays(date, -int(n));
        if (!earlier || !active(*earlier, context, days)) return n;
        if (n == streakLookBack) return n + 1;
        ++n;
    }
}

std::vector<std::string> asks(const std::vector<const Event*>& events) {
    static const Regex notTheUser(R"(^(Background \(from|User's message|The user\b|You are\b))");
    std::vector<std::string> out;
    for (const Event* event : events) {
        if (out.size() == 12) break;
        if (event->type != "prompt" || event->parent) continue;
        auto text = textAt(event->detail, "text");
        if (!text || text->starts_with("[Workflow") || notTheUser.contains(*text)) continue;
        std::replace(text->begin(), text->end(), '\n', ' ');
        out.push_back(clip(*text, 220));
    }
    return out;
}

std::vector<std::string> couldNow(Store& store, const std::string& dayKey) {
    const auto row = store.summary("recap3:" + dayKey);
    const auto words = row ? json(row->json) : std::nullopt;
    if (!words) return {};
    const auto found = words->find("can_now");
    if (found == words->end() || !found->is_array()) return {};
    std::vector<std::string> list;
    for (const auto& item : *found) {
        if (!item.is_string()) return {};
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::string joined(const std::vector<std::string>& items, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) out += (i ? "; " : "") + items[i];
    return out;
}

std::vector<std::string> earlier(Date date, const Context& context, Days& days) {
    const LocalCalendar& calendar = context.summarizer.calendar();
    std::vector<std::string> lines;
    for (int n = 1; n <= 3; ++n) {
        const auto day = calendar.addDays(date, -n);
        if (!day) continue;
        std::vector<std::string> titles;
        for (const SessionSummary& block : days.of(*day).blocks)
            if (block.agent != "system") titles.push_back(clip(block.title, 50));
        if (titles.empty()) continue;
        std::string line = calendar.weekdayName(*day) + ": " + joined(titles, 4);
        const auto could = couldNow(context.summarizer.store(), calendar.dayKey(*day));
        if (!could.empty()) line += " \u2014 could: " + joined(could, could.size());
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::vector<const Event*> blockEvents(std::span<const SessionSummary> blocks,
                                     const std::map<std::string, std::vector<Event>>& events) {
    std::vector<const Event*> list;
    for (const SessionSummary& block : blocks)
        if (auto found = events.find(block.id); found != events.end())
            for (const Event& event : found->second) list.push_back(&event);
    return list;
}

LoadedDay load(Date date, const Context& context) {
    const LocalCalendar& calendar = context.summarizer.calendar();
    Summarizer::Day day = context.summarizer.day(date);
    const std::vector<const Event*> events = blockEvents(day.blocks, day.events);
    Facts facts = Recap::facts(calendar.weekdayName(date), day.blocks, events, calendar);
    facts.asks = asks(events);

    Days days(context.summarizer);
    if (const auto previous = calendar.addDays(date, -1)) {
        Summarizer::Day& before = days.of(*previous);
        const Facts prior = Recap::facts("", before.blocks, blockEvents(before.blocks, before.events), calendar);
        facts.prev_commands = prior.commands;
        facts.prev_files = prior.files;
        facts.prev_sessions = prior.sessions;
        facts.prev_active_min = prior.active_min;
    }
    facts.streak = streak(date, day.blocks, context, days);
    gitLines(facts, date, day.blocks, context);
    spend(facts, date, day.blocks, context);
    facts.earlier = earlier(date, context, days);
    return {std::move(facts), std::move(day.blocks), std::move(day.events)};
}

}  // namespace Recap
