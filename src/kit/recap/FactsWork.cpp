#include "kit/notify/Notifier.hpp"
#include "kit/recap/FactsParts.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/PathText.hpp"
#include "kit/text/Regex.hpp"
#include "kit/text/Text.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace Recap::FactsParts {

namespace {

std::string fileName(const Event& event) {
    if (auto path = textAt(event.detail, "path")) return basename(*path);
    if (event.target) return basename(*event.target);
    return "?";
}

// The integer of a detail number: JSON numbers only, the fraction dropped.
std::int64_t detailInteger(const Event& event, const std::string& key) {
    const auto number = numberAt(event.detail, key);
    return number ? wholeNumber(*number) : 0;
}

// The host of a URL by libcurl's parser, any scheme; absent without a scheme or a host.
std::optional<std::string> urlHost(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
    std::string out(host);
    curl_free(host);
    if (out.empty()) return std::nullopt;
    return out;
}

void removeAll(std::string& text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// Ties after the stated keys go by name, then by first appearance (`order`).
struct FileEntry {
    FileStat stat;
    std::set<std::string> sessions;
    std::size_t order = 0;
};

bool byName(const FileEntry& a, const FileEntry& b) {
    if (a.stat.name != b.stat.name) return textLess(a.stat.name, b.stat.name);
    return a.order < b.order;
}

void files(Facts& facts, const Prepared& day) {
    std::map<std::string, const SessionSummary*> sessionMap;
    for (const SessionSummary* block : day.blocks) sessionMap.try_emplace(block->session, block);

    std::map<std::string, FileEntry> entries;
    for (const Event* event : day.events) {
        if (event->type != "file_edit") continue;
        const std::string name = fileName(*event);
        auto [at, isNew] = entries.try_emplace(name);
        FileEntry& entry = at->second;
        if (isNew) {
            entry.stat.name = name;
            entry.order = entries.size();
        }
        FileStat& stat = entry.stat;
        stat.edits = saturatingAdd(stat.edits, 1);
        stat.added = saturatingAdd(stat.added, detailInteger(*event, "added"));
        stat.removed = saturatingAdd(stat.removed, detailInteger(*event, "removed"));
        if (auto found = sessionMap.find(event->session); found != sessionMap.end()) {
            if (!stat.project) stat.project = found->second->cwd_label;
            std::string title = clip(found->second->title, 44);
            if (stat.titles.size() < 2 && std::find(stat.titles.begin(), stat.titles.end(), title) == stat.titles.end())
                stat.titles.push_back(std::move(title));
        }
        entry.sessions.insert(event->session);
        const std::string time = day.timeOfDay(event->start());
        if (!stat.first || time < *stat.first) stat.first = time;
        if (!stat.last || time > *stat.last) stat.last = time;
    }

    std::vector<FileEntry> all;
    for (auto& [name, entry] : entries) {
        entry.stat.sessions = std::int64_t(entry.sessions.size());
        facts.added = saturatingAdd(facts.added, entry.stat.added);
        facts.removed = saturatingAdd(facts.removed, entry.stat.removed);
        all.push_back(std::move(entry));
    }
    facts.files = std::int64_t(all.size());

    std::sort(all.begin(), all.end(), [](const FileEntry& a, const FileEntry& b) {
        if (a.stat.edits != b.stat.edits) return a.stat.edits > b.stat.edits;
        if (a.stat.added != b.stat.added) return a.stat.added > b.stat.added;
        return byName(a, b);
    });
    for (std::size_t i = 0; i < all.size() && i < 10; ++i) facts.top_files.push_back(all[i].stat);

    std::vector<FileEntry> hot;
    for (const FileEntry& entry : all)
        if (entry.sessions.size() >= 2) hot.push_back(entry);
    std::sort(hot.begin(), hot.end(), [](const FileEntry& a, const FileEntry& b) {
        if (a.stat.sessions != b.stat.sessions) return a.stat.sessions > b.stat.sessions;
        if (a.stat.edits != b.stat.edits) return a.stat.edits > b.stat.edits;
        return byName(a, b);
    });
    for (std::size_t i = 0; i < hot.size() && i < 6; ++i) facts.hot_files.push_back(hot[i].stat);
}

void computerUseWebTools(Facts& facts, const Prepared& day) {
    std::vector<std::string> apps, hosts, tools, frames;
    std::map<std::string, std::optional<std::string>> read;  // a day visits few addresses, often
    auto hostOf = [&read](const std::string& url) {
        auto [known, isNew] = read.try_emplace(url);
        if (isNew) known->second = urlHost(url);
        return known->second;
    };
    for (const Event* event : day.events) {
        const bool gui = guiTypes().contains(event->type);
        if (gui || event->type == "app_open" || event->type == "screenshot") {
            if (event->app) apps.push_back(*event->app);
            if (event->app && event->bundle && event->bundle->find('.') != std::string::npos)
                facts.app_bundles.try_emplace(*event->app, *event->bundle);
        }
        if (gui) ++facts.gui_actions;
        if (event->type == "screenshot") ++facts.screenshots;
        if (event->frame) frames.push_back("f_" + event->id);
        if (event->type == "web") {
            ++facts.web;
            auto url = textAt(event->detail, "url");
            if (!url) url = event->target;
            if (auto host = url ? hostOf(*url) : std::nullopt) {
                removeAll(*host, "www.");
                hosts.push_back(std::move(*host));
            }
        }
        if (event->type == "tool") {
            auto name = textAt(event->detail, "server");
            if (!name) name = textAt(event->detail, "name");
            if (name) tools.push_back(std::move(*name));
        }
    }
    facts.apps = firstOf(counted(apps), 6);
    facts.frames = evenSample(frames, 6);
    facts.domains = firstOf(counted(hosts), 8);
    facts.tools = firstOf(counted(tools), 8);
}

// A real sum rounded to cents; absent when it is not finite (it could not be written).
std::optional<double> finiteCents(double sum) {
    const double value = cents(sum);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

void costAndTitles(Facts& facts, const Prepared& day) {
    std::map<std::string, double> costs;
    for (const SessionSummary* block : day.blocks) {
        if (block->cost_estimated == true) facts.cost_estimated = true;
        if (!block->cost_usd) continue;
        if (block->cost_estimated == true) costs[block->session] += *block->cost_usd;
        else costs[block->session] = *block->cost_usd;
    }
    if (!costs.empty()) {
        double sum = 0;
        for (const auto& [session, cost] : costs) sum += cost;
        facts.cost_usd = finiteCents(sum);
    }

    std::optional<std::size_t> longest;
    for (std::size_t i = 0; i < day.blocks.size(); ++i)
        if (!longest || day.minutes[i] > day.minutes[*longest]) longest = i;
    if (longest) facts.longest = Named{clip(day.blocks[*longest]->title, 60), rounded(day.minutes[*longest])};

    std::vector<std::size_t> byActivity(day.blocks.size());
    for (std::size_t i = 0; i < byActivity.size(); ++i) byActivity[i] = i;
    std::stable_sort(byActivity.begin(), byActivity.end(), [&](std::size_t a, std::size_t b) {
        return activity(*day.blocks[a]) > activity(*day.blocks[b]);
    });
    for (std::size_t i : byActivity) {
        std::string title = clip(day.blocks[i]->title, 60);
        if (facts.titles.size() < 5 && std::find(facts.titles.begin(), facts.titles.end(), title) == facts.titles.end())
            facts.titles.push_back(std::move(title));
    }

    facts.ok_commands = saturatingAdd(facts.commands, facts.failed == INT64_MIN ? INT64_MAX : -facts.failed);
    for (std::size_t i = 0; i < byActivity.size() && i < 8; ++i) {
        const SessionSummary& block = *day.blocks[byActivity[i]];
        std::set<std::string> targets;
        if (auto found = day.edits.find(block.session); found != day.edits.end())
            for (const Event* event : found->second) targets.insert(event->target.value_or(""));
        std::int64_t commands = 0;
        for (const CommandCard& card : block.cards) commands = saturatingAdd(commands, card.repeats);
        facts.sessions_list.push_back({clip(block.title, 48), Notifier::agentName(block.agent),
                                       day.timeOrNow(block.start), rounded(day.minutes[byActivity[i]]), commands,
                                       std::int64_t(targets.size())});
    }
}

void rollups(Facts& facts, const Prepared& day) {
    using Group = std::vector<const SessionSummary*>;
    auto rollup = [&](auto key) {
        std::vector<std::pair<std::string, Group>> groups;
        std::map<std::string, std::size_t> index;
        for (const SessionSummary* block : day.blocks) {
            std::string k = key(*block);
            auto [at, isNew] = index.try_emplace(k, groups.size());
            if (isNew) groups.push_back({std::move(k), {}});
            groups[at->second].second.push_back(block);
        }
        std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
            return a.second.size() != b.second.size() ? a.second.size() > b.second.size()
                                                      : textLess(a.first, b.first);
        });
        return groups;
    };
    auto minutes = [&](const Group& group) {
        std::set<std::string> ids;
        for (const SessionSummary* block : group) ids.insert(block->id);
        double sum = 0;
        for (std::size_t i = 0; i < day.blocks.size(); ++i)
            if (ids.contains(day.blocks[i]->id)) sum += day.minutes[i];
        return rounded(sum);
    };
    auto cmds = [](const Group& group) {
        std::int64_t sum = 0;
        for (const SessionSummary* block : group)
            for (const CommandCard& card : block->cards) sum = saturatingAdd(sum, card.repeats);
        return sum;
    };
    struct Edits {
        std::int64_t files = 0, added = 0, removed = 0;
    };
    auto edits = [&](const Group& group) {
        std::set<std::string> names;
        Edits out;
        for (const SessionSummary* block : group) {
            const auto found = day.edits.find(block->session);
            if (found == day.edits.end()) continue;
            for (const Event* event : found->second) {
                names.insert(fileName(*event));
                out.added = saturatingAdd(out.added, detailInteger(*event, "added"));
                out.removed = saturatingAdd(out.removed, detailInteger(*event, "removed"));
            }
        }
        out.files = std::int64_t(names.size());
        return out;
    };

    static const Regex commitPattern(R"(\bgit\s+commit\b)");
    for (const auto& [name, group] : rollup([](const SessionSummary& s) { return s.cwd_label.value_or(""); })) {
        if (name.empty()) continue;
        if (facts.projects.size() == 8) break;
        std::int64_t commits = 0;
        for (const SessionSummary* block : group)
            for (const CommandCard& card : block->cards)
                if (card.category == "git" && commitPattern.contains(card.full))
                    commits = saturatingAdd(commits, card.repeats);
        const Edits e = edits(group);
        facts.projects.push_back(
            {name, std::int64_t(group.size()), minutes(group), cmds(group), commits, e.files, e.added, e.removed});
    }
    for (const auto& [name, group] : rollup([](const SessionSummary& s) { return Notifier::agentName(s.agent); })) {
        AgentStat stat{name, std::int64_t(group.size()), minutes(group), cmds(group), edits(group).files, {}, {}};
        double cost = 0;
        for (const SessionSummary* block : group) {
            if (block->cost_usd) cost += *block->cost_usd;
            if (block->cost_estimated == true) stat.cost_estimated = true;
        }
        if (cost > 0) stat.cost = finiteCents(cost);
        facts.by_agent.push_back(std::move(stat));
    }
    for (const GitItem& item : facts.git_log)
        if (item.k == "pr") facts.prs_list.push_back(item);
}

void quotesAndGaps(Facts& facts, const Prepared& day) {
    std::vector<std::pair<std::size_t, Quote>> quotes;
    for (const Event* event : day.events) {
        if (event->type != "prompt" || event->parent) continue;
        auto text = textAt(event->detail, "text");
        if (!text || Text::characterCount(*text) <= 11) continue;
        std::replace(text->begin(), text->end(), '\n', ' ');
        std::string cut = clip(*text, 140);
        const std::size_t length = Text::characterCount(cut);
        quotes.push_back({length, {std::move(cut), day.timeOfDay(event->start()), Notifier::agentName(event->agent)}});
    }
    std::stable_sort(quotes.begin(), quotes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < quotes.size() && i < 3; ++i) facts.prompts_list.push_back(quotes[i].second);

    std::vector<std::pair<Date, Date>> spans;
    for (const SessionSummary* block : day.blocks)
        if (auto start = Time::parse(block->start)) spans.push_back({*start, Time::parse(block->end).value_or(*start)});
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Named> pauses;
    std::optional<Date> latestEnd;
    for (const auto& [start, end] : spans) {
        if (latestEnd && start.ms - latestEnd->ms >= 2'700'000)
            pauses.push_back({day.timeOfDay(*latestEnd) + "\u2013" + day.timeOfDay(start),
                              (start.ms - latestEnd->ms) / 60'000});
        latestEnd = latestEnd ? std::max(*latestEnd, end) : end;
    }
    std::stable_sort(pauses.begin(), pauses.end(), [](const Named& a, const Named& b) { return a.n > b.n; });
    facts.gaps = firstOf(std::move(pauses), 3);
}

}  // namespace

void addWork(Facts& facts, const Prepared& day) {
    files(facts, day);
    computerUseWebTools(facts, day);
    costAndTitles(facts, day);
    rollups(facts, day);
    quotesAndGaps(facts, day);
}

}  // namespace Recap::FactsParts
