#include "kit/notify/Notifier.hpp"
#include "kit/recap/FactsParts.hpp"
#include "kit/recap/GitLog.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Regex.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace Recap::FactsParts {

namespace {

struct Patterns {
    Regex testCounts{R"(\d+ (passed|failed|passing|failing))"};
    Regex commitMessage{R"(git\s+commit[^\n]*?-m\s+["']([^"'\n]+))"};
    Regex pull{R"(\bgit\s+pull\b)"};
    Regex commit{R"(\bgit\s+commit\b)"};
    Regex push{R"(\bgit\s+push\b)"};
    Regex prCreate{R"(\bgh\s+pr\s+create\b)"};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

Cmd cmd(const CommandCard& card) { return {clip(card.command, 80), card.status, card.category}; }

void activity(Facts& facts, const Prepared& day) {
    std::map<std::string, std::string> agentOfSession;
    std::vector<std::string> agentNames;
    for (const SessionSummary* block : day.blocks)
        if (agentOfSession.try_emplace(block->session, block->agent).second)
            agentNames.push_back(Notifier::agentName(block->agent));
    facts.sessions = std::int64_t(agentOfSession.size());
    facts.agents = counted(agentNames);

    double minutes = 0;
    for (double m : day.minutes) minutes += m;
    facts.active_min = rounded(minutes);

    std::optional<Date> first, last;
    for (const SessionSummary* block : day.blocks) {
        if (auto start = Time::parse(block->start); start && (!first || *start < *first)) first = start;
        if (auto end = Time::parse(block->end); end && (!last || *end > *last)) last = end;
    }
    if (first && last) {
        facts.first = day.timeOfDay(*first);
        facts.last = day.timeOfDay(*last);
    }

    std::vector<std::string> hours;
    hours.reserve(day.events.size());
    for (const Event* event : day.events) {
        const int hour = day.calendar.hourOfDay(event->start());
        hours.push_back({char('0' + hour / 10), char('0' + hour % 10), ':', '0', '0'});
        if (event->type == "prompt" && !event->parent) ++facts.prompts;
    }
    facts.hourly = counted(hours);
    if (!facts.hourly.empty()) facts.busiest_hour = facts.hourly.front().name;
    std::sort(facts.hourly.begin(), facts.hourly.end(),
              [](const Named& a, const Named& b) { return a.name < b.name; });
}

void commands(Facts& facts, const Prepared& day) {
    const auto& cards = day.cards;
    facts.commands = repeatsOf(cards, [](const CommandCard&) { return true; });
    facts.failed = repeatsOf(cards, [](const CommandCard& card) { return card.status == "error"; });

    std::map<std::string, std::int64_t> runs;
    std::vector<std::string> verbOrder;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (day.verbs[i].empty() || cards[i]->repeats <= 0) continue;
        auto [at, isNew] = runs.try_emplace(day.verbs[i], 0);
        if (isNew) verbOrder.push_back(day.verbs[i]);
        at->second = saturatingAdd(at->second, cards[i]->repeats);
    }
    std::vector<Named> ranked;
    for (const std::string& v : verbOrder) ranked.push_back({v, runs[v]});
    std::stable_sort(ranked.begin(), ranked.end(), [](const Named& a, const Named& b) {
        return a.n != b.n ? a.n > b.n : textLess(a.name, b.name);
    });
    if (ranked.size() > 6) ranked.resize(6);
    for (const Named& row : ranked) {
        CmdGroup group{row.name, row.n, 0, {}};
        std::set<std::string> taken;
        for (std::size_t i = cards.size(); i-- > 0;) {
            if (day.verbs[i] != row.name) continue;
            if (cards[i]->status == "error") group.fails = saturatingAdd(group.fails, cards[i]->repeats);
            if (group.samples.size() < 8 && taken.insert(clip(cards[i]->command, 80)).second)
                group.samples.push_back(cmd(*cards[i]));
        }
        facts.top_commands.push_back(std::move(group));
    }

    std::vector<const CommandCard*> streamed;
    for (const CommandCard* card : cards)
        if ((card->category != "fs" && card->category != "other") || card->status == "error") streamed.push_back(card);
    if (streamed.size() < 8) streamed = cards;
    for (const CommandCard* card : evenSample(streamed, 120)) facts.stream.push_back(cmd(*card));
}

void tests(Facts& facts, const Prepared& day) {
    std::vector<const CommandCard*> runs;
    for (const CommandCard* card : day.cards)
        if (card->category == "test" && card->status != "running") runs.push_back(card);
    facts.test_runs = repeatsOf(runs, [](const CommandCard&) { return true; });
    facts.test_fails = repeatsOf(runs, [](const CommandCard& card) { return card.status == "error"; });
    if (runs.empty()) return;
    const CommandCard& last = *runs.back();
    facts.tests_green = last.status == "ok";
    for (std::size_t i = runs.size() > 8 ? runs.size() - 8 : 0; i < runs.size(); ++i)
        facts.test_list.push_back(cmd(*runs[i]));
    if (patterns().testCounts.contains(last.output)) facts.test_line = clip(last.output, 60);
}

void gitInvocations(Facts& facts, const Prepared& day) {
    const Patterns& p = patterns();
    const std::array<std::pair<std::int64_t*, const Regex*>, 4> counters = {
        {{&facts.pulls, &p.pull}, {&facts.commits, &p.commit}, {&facts.pushes, &p.push}, {&facts.prs, &p.prCreate}}};
    std::vector<std::string> messages;
    for (const CommandCard* card : day.cards) {
        if (card->category != "git") continue;
        const icu::UnicodeString full = utf16(card->full);
        for (const auto& [field, pattern] : counters)
            *field = saturatingAdd(*field, saturatingMul(std::int64_t(pattern->findAll16(full).size()), card->repeats));
        if (auto match = p.commitMessage.firstMatch(card->full); match && match->groups[1])
            messages.push_back(clip(*match->groups[1], 60));
    }
    facts.commit_msgs.assign(messages.size() > 8 ? messages.end() - 8 : messages.begin(), messages.end());

    facts.git_log = gitLog(day.events, day.blocks, day.calendar);

    std::vector<std::string> projects;
    for (const GitItem& item : facts.git_log)
        if (item.project && std::find(projects.begin(), projects.end(), *item.project) == projects.end())
            projects.push_back(*item.project);
    std::stable_sort(projects.begin(), projects.end(), [](const auto& a, const auto& b) { return textLess(a, b); });
    facts.git_projects = std::move(projects);
}

void errorsAndRepairs(Facts& facts, const Prepared& day) {
    const auto& cards = day.cards;
    std::set<std::string> seen;
    for (std::size_t i = cards.size(); i-- > 0 && facts.errors.size() < 6;) {
        const CommandCard& card = *cards[i];
        if (card.status != "error" || card.output.empty() || !seen.insert(clip(card.output, 60)).second) continue;
        std::string text = card.output;
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::optional<std::string> project;
        for (const SessionSummary* block : day.blocks) {
            const bool holds = std::any_of(block->cards.begin(), block->cards.end(),
                                           [&](const CommandCard& c) { return c.id == card.id; });
            if (holds) {
                project = block->cwd_label;
                break;
            }
        }
        facts.errors.push_back({clip(card.command, 40), clip(text, 120), day.timeOrNow(card.ts), project});
    }

    // Repairs per verb, in the order verbs first appear (the tie-break after the name).
    struct Group {
        bool failedYet = false;
        bool repaired = false;
        std::int64_t failedRuns = 0;
    };
    std::map<std::string, Group> groups;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        auto [at, isNew] = groups.try_emplace(day.verbs[i]);
        if (isNew) order.push_back(day.verbs[i]);
        Group& group = at->second;
        if (cards[i]->status == "error") {
            group.failedYet = true;
            group.failedRuns = saturatingAdd(group.failedRuns, cards[i]->repeats);
        } else if (cards[i]->status == "ok" && group.failedYet) {
            group.repaired = true;
        }
    }
    std::vector<Named> repaired;
    for (const std::string& v : order)
        if (groups[v].repaired) repaired.push_back({v, groups[v].failedRuns});
    facts.fixed = std::int64_t(repaired.size());
    std::stable_sort(repaired.begin(), repaired.end(), [](const Named& a, const Named& b) {
        return a.n != b.n ? a.n > b.n : textLess(a.name, b.name);
    });
    if (repaired.size() > 6) repaired.resize(6);
    facts.fixed_list = std::move(repaired);
}

}  // namespace

void addActivity(Facts& facts, const Prepared& day) {
    activity(facts, day);
    commands(facts, day);
    tests(facts, day);
    gitInvocations(facts, day);
    errorsAndRepairs(facts, day);
}

}  // namespace Recap::FactsParts
