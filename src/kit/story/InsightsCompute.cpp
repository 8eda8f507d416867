#include "kit/notify/Notifier.hpp"
#include "kit/recap/Lists.hpp"
#include "kit/story/Insights.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Regex.hpp"
#include "kit/text/Text.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

namespace Insights {

namespace {

struct Patterns {
    Regex pushedPrefix{"^pushed (to )?(origin )?"};
    Regex upload{R"(xcodebuild\s+-exportArchive|\baltool\b)"};
    Regex notTheUser{R"(^(Background \(from|User's message|The user\b|You are\b))"};
    std::array<std::pair<Regex, std::string>, 6> deploys{{
        {Regex(R"(\bwrangler(@[\d.]+)?\s+(deploy|publish|pages\s+deploy)\b)"), "Cloudflare"},
        {Regex(R"(\bvercel\b.*--prod|\bvercel\s+deploy\b)"), "Vercel"},
        {Regex(R"(\bsupabase\s+(functions\s+deploy|db\s+push)\b)"), "Supabase"},
        {Regex(R"(\bfirebase\s+deploy\b)"), "Firebase"},
        {Regex(R"(\bnetlify\s+deploy\b)"), "Netlify"},
        {Regex(R"(\bfly(ctl)?\s+deploy\b)"), "Fly.io"},
    }};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// What compute works from, prepared once.
struct Working {
    const LocalCalendar& calendar;
    std::vector<const SessionSummary*> blocks;
    std::vector<const Event*> events;
    std::vector<const CommandCard*> cards;  // by ts, stable

    std::string cardTime(const CommandCard& card) const {
        return calendar.timeOfDay(Time::parse(card.ts).value_or(calendar.now()));
    }
};

// Commit titles per project ("" for none) not yet carried by a push; by name.
using Pending = std::map<std::string, std::vector<std::string>>;

std::vector<Ship> shipped(const Recap::Facts& facts, const Working& work, Pending& pending) {
    const Patterns& p = patterns();
    std::vector<Ship> ships;
    for (const Recap::GitItem& item : facts.git_log) {
        if (!item.ok) continue;
        const std::string project = item.project.value_or("");
        if (item.k == "commit") {
            pending[project].push_back(item.title);
        } else if (item.k == "push") {
            const std::vector<std::string> carried = std::exchange(pending[project], {});
            const std::string stripped = p.pushedPrefix.replaceAll(item.title, "");
            // A push that named no target is titled "pushed": "Pushed", never "Pushed pushed".
            std::string title = !carried.empty()                              ? carried.back()
                                : stripped.empty() || stripped == "pushed" ? std::string("Pushed")
                                                                            : "Pushed " + stripped;
            std::optional<std::string> detail;
            if (carried.size() >= 2) detail = std::to_string(carried.size()) + " commits";
            ships.push_back({"push", std::move(title), item.project, item.at, std::move(detail)});
        } else if (item.k == "pr") {
            ships.push_back({"pr", item.title, item.project, item.at, item.detail});
        }
    }
    for (const CommandCard* card : work.cards) {
        if (card->status != "ok") continue;
        const bool sent = card->output.find("EXPORT SUCCEEDED") != std::string::npos ||
                          card->output.find("Uploaded") != std::string::npos;
        if (sent && p.upload.contains(card->full))
            ships.push_back({"upload", "Sent a build to App Store Connect", std::nullopt, work.cardTime(*card), {}});
        for (const auto& [pattern, provider] : p.deploys) {
            if (!pattern.contains(card->full)) continue;
            ships.push_back({"deploy", "Deployed to " + provider, std::nullopt, work.cardTime(*card), {}});
            break;
        }
    }

    const auto uploads = std::count_if(ships.begin(), ships.end(), [](const Ship& s) { return s.k == "upload"; });
    if (uploads >= 2) {
        std::string lastAt;
        std::erase_if(ships, [&](const Ship& s) {
            if (s.k != "upload") return false;
            lastAt = s.at;
            return true;
        });
        ships.push_back({"upload", "Sent builds to App Store Connect", std::nullopt, lastAt,
                         std::to_string(uploads) + " builds"});
    }

    std::set<std::string> seen;
    std::erase_if(ships, [&](const Ship& s) { return !seen.insert(s.k + "|" + s.title + "|" + s.at).second; });

    std::vector<Ship> kept, pushes;
    for (Ship& ship : ships) {
        if (ship.k == "push") pushes.push_back(std::move(ship));
        else if (kept.size() < 10) kept.push_back(std::move(ship));
    }
    const std::size_t room = 10 - kept.size();
    for (std::size_t i = pushes.size() > room ? pushes.size() - room : 0; i < pushes.size(); ++i)
        kept.push_back(std::move(pushes[i]));
    std::stable_sort(kept.begin(), kept.end(), [](const Ship& a, const Ship& b) { return a.at < b.at; });
    return kept;
}

std::int64_t peakParallel(const Working& work) {
    std::vector<std::pair<Date, int>> points;
    for (const SessionSummary* block : work.blocks) {
        const auto start = Time::parse(block->start), end = Time::parse(block->end);
        if (!start || !end || !(*end > *start)) continue;
        points.push_back({*start, +1});
        points.push_back({*end, -1});
    }
    std::sort(points.begin(), points.end());
    std::int64_t running = 0, peak = 0;
    for (const auto& [at, step] : points) peak = std::max(peak, running += step);
    return peak;
}

std::vector<Slice> kinds(const Recap::Facts& facts, const Working& work) {
    std::map<std::string, std::int64_t> tally;
    for (const CommandCard* card : work.cards) {
        const std::string& c = card->category;
        const char* label = c == "test" || c == "build" ? "Building & testing"
                            : c == "git"                ? "Shipping"
                            : c == "fs"                 ? "Researching"
                                                        : "Running tools & scripts";
        tally[label] = Recap::saturatingAdd(tally[label], card->repeats);
    }
    for (const Event* event : work.events) {
        if (event->type == "file_edit") ++tally["Writing code"];
        else if (event->type == "file_read" || event->type == "web") ++tally["Researching"];
        else if (gui().contains(event->type)) ++tally["Using apps"];
    }
    double total = 0;
    for (const auto& [label, weight] : tally) total += double(weight);
    if (total == 0) total = 1;
    std::vector<Slice> slices;
    for (const auto& [label, weight] : tally) {
        const std::int64_t minutes = Recap::rounded(double(weight) / total * double(facts.active_min));
        if (minutes > 0) slices.push_back({label, minutes});
    }
    std::stable_sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) { return a.min > b.min; });
    return slices;
}

// Trims Unicode space separators and tabs at both ends; line breaks stay.
std::string trimSpaces(const std::string& text) {
    const icu::UnicodeString wide = utf16(text);
    auto isSpace = [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; };
    int32_t start = 0, end = wide.length();
    while (start < end && isSpace(wide.char32At(start))) start = wide.moveIndex32(start, 1);
    while (end > start && isSpace(wide.char32At(wide.moveIndex32(end, -1)))) end = wide.moveIndex32(end, -1);
    return utf8(wide.tempSubStringBetween(start, end));
}

std::optional<Hard> hard(const Working& work) {
    std::map<std::string, std::vector<const CommandCard*>> groups;
    for (const CommandCard* card : work.cards) {
        const std::string& c = card->category;
        if (c == "build" || c == "test" || c == "git" || c == "install")
            groups[Recap::verb(card->command)].push_back(card);
    }
    const std::string* hardest = nullptr;
    std::int64_t most = 1;
    for (const auto& [verb, cards] : groups) {
        std::int64_t tries = 0;
        for (const CommandCard* card : cards)
            if (card->status == "error") tries = Recap::saturatingAdd(tries, card->repeats);
        if (tries > most) {
            most = tries;
            hardest = &verb;
        }
    }
    if (!hardest) return std::nullopt;
    const auto& cards = groups[*hardest];
    const auto failure = std::find_if(cards.begin(), cards.end(), [](auto* c) { return c->status == "error"; });
    const CommandCard* fix = nullptr;
    for (auto it = failure; it != cards.end(); ++it)
        if ((*it)->status == "ok") fix = *it;
    std::string error = (*failure)->output;
    std::replace(error.begin(), error.end(), '\n', ' ');
    std::optional<std::string> project;
    for (const SessionSummary* block : work.blocks) {
        const bool holds = std::any_of(block->cards.begin(), block->cards.end(),
                                       [&](const CommandCard& c) { return c.id == (*failure)->id; });
        if (holds) {
            project = block->cwd_label;
            break;
        }
    }
    return Hard{*hardest, most, fix != nullptr, work.cardTime(**failure), work.cardTime(fix ? *fix : *cards.back()),
                clip(trimSpaces(error), 140), project};
}

std::optional<Moment> moment(const Working& work) {
    std::map<std::string, std::vector<const Event*>> bySession;
    for (const Event* event : work.events)
        if (gui().contains(event->type)) bySession[event->session].push_back(event);
    const std::vector<const Event*>* busiest = nullptr;
    for (const auto& [session, events] : bySession)
        if (!busiest || events.size() > busiest->size()) busiest = &events;
    if (!busiest || busiest->size() < 3) return std::nullopt;
    std::vector<const Event*> framed;
    std::vector<std::string> apps;
    for (const Event* event : *busiest) {
        if (event->frame) framed.push_back(event);
        if (event->app) apps.push_back(*event->app);
    }
    if (framed.empty()) return std::nullopt;
    const Event& chosen = *framed[framed.size() / 2];
    const auto ranked = Recap::counted(apps);
    std::string title;
    for (const SessionSummary* block : work.blocks)
        if (block->session == chosen.session) {
            title = clip(block->title, 60);
            break;
        }
    return Moment{"f_" + chosen.id, ranked.empty() ? "the computer" : ranked.front().name, title,
                  work.calendar.timeOfDay(chosen.start()), std::int64_t(busiest->size())};
}

std::vector<Loop> loops(const Recap::Facts& facts, const Working& work, const Pending& pending) {
    std::vector<Loop> out;
    for (const auto& [project, titles] : pending) {
        if (titles.empty()) continue;
        const std::string text =
            titles.size() == 1 ? "1 commit not pushed" : std::to_string(titles.size()) + " commits not pushed";
        out.push_back({"unpushed", text, project.empty() ? titles.back() : project + " \u00b7 " + titles.back()});
    }
    if (facts.test_runs >= 1 && !facts.tests_green) {
        std::optional<std::string> sub;
        if (!facts.test_list.empty()) sub = clip(facts.test_list.back().c, 60);
        out.push_back({"tests", "Tests still failing", sub});
    }
    for (const SessionSummary* block : work.blocks)
        if (block->running) out.push_back({"running", "Still working", clip(block->title, 60)});

    std::map<std::string, std::vector<const Event*>> talk;  // own messages and prompts per session
    for (const Event* event : work.events)
        if (!event->parent && (event->type == "message" || event->type == "prompt"))
            talk[event->session].push_back(event);
    for (const SessionSummary* block : work.blocks) {
        if (block->running) continue;
        const auto found = talk.find(block->session);
        if (found == talk.end()) continue;
        const Event* latest = nullptr;
        for (const Event* event : found->second)
            if (!latest || event->start() > latest->start()) latest = event;
        const auto text = latest->type == "message" ? textAt(latest->detail, "text") : std::nullopt;
        if (text && Text::trim(*text).ends_with("?"))
            out.push_back({"question", Notifier::agentName(block->agent) + " is waiting on your answer",
                           clip(block->title, 60)});
    }
    if (out.size() > 5) out.resize(5);
    return out;
}

}  // namespace

const std::set<std::string, std::less<>>& gui() {
    static const std::set<std::string, std::less<>> kinds = {"click", "type", "key", "scroll",
                                                            "drag",  "app_open", "screenshot"};
    return kinds;
}

bool fromYou(const Event& event) {
    if (event.type != "prompt" || event.parent) return false;
    const auto text = textAt(event.detail, "text");
    return text && !text->starts_with("[Workflow") && !patterns().notTheUser.contains(*text);
}

Day compute(const Recap::Facts& facts, const std::vector<SessionSummary>& blocks,
            const std::vector<const Event*>& events, const LocalCalendar& calendar) {
    Working work{calendar, {}, {}, {}};
    for (const SessionSummary& block : blocks) {
        if (block.agent == "system") continue;
        work.blocks.push_back(&block);
        for (const CommandCard& card : block.cards) work.cards.push_back(&card);
    }
    for (const Event* event : events)
        if (event->agent != "system" && !event->detail.contains("actions")) work.events.push_back(event);
    std::stable_sort(work.cards.begin(), work.cards.end(),
                     [](const CommandCard* a, const CommandCard* b) { return a->ts < b->ts; });

    Day day;
    Pending pending;
    day.shipped = shipped(facts, work, pending);
    std::set<std::string> sideSessions;
    for (const SessionSummary* block : work.blocks)
        if (block->parent) sideSessions.insert(block->session);
    for (const Event* event : work.events) {
        if (fromYou(*event)) ++day.you_msgs;
        if (event->type == "tool" && event->target == "Agent") ++day.helpers;
    }
    day.agent_min = facts.active_min;
    day.peak_parallel = peakParallel(work);
    day.side_sessions = std::int64_t(sideSessions.size());
    day.kinds = kinds(facts, work);
    for (const Recap::ProjectStat& project : facts.projects)
        if (project.minutes > 0 && day.projects.size() < 4) day.projects.push_back({project.name, project.minutes});
    day.hard = hard(work);
    day.moment = moment(work);
    day.loops = loops(facts, work, pending);
    return day;
}

std::string hours(std::int64_t minutes) {
    if (minutes < 60) return std::to_string(minutes) + " min";
    if (minutes % 60 == 0) return std::to_string(minutes / 60) + " h";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60);
}

std::string headline(const Recap::Facts&, const Day& day) {
    const std::optional<std::string> top =
        day.projects.empty() ? std::nullopt : std::optional<std::string>(day.projects.front().name);
    auto count = [&](const char* kind) {
        return std::count_if(day.shipped.begin(), day.shipped.end(), [&](const Ship& s) { return s.k == kind; });
    };
    std::vector<std::string> parts;
    if (const auto pushes = count("push")) {
        std::string part = "pushed " + (pushes == 1 ? std::string("a change") : std::to_string(pushes) + " times");
        if (top) part += " to " + *top;
        parts.push_back(std::move(part));
    }
    if (count("upload")) parts.push_back("sent a build to TestFlight");
    if (const auto deploys = count("deploy"))
        parts.push_back("deployed " + (deploys == 1 ? std::string("once") : std::to_string(deploys) + " times"));
    if (parts.empty()) return "Your agents worked " + hours(day.agent_min) + (top ? ", mostly on " + *top : "") + ".";
    std::string sentence = "Your agents ";
    for (std::size_t i = 0; i < parts.size(); ++i) sentence += (i ? ", " : "") + parts[i];
    return sentence + ".";
}

std::string hardLine(const Hard& hard) {
    return hard.what + " failed " + std::to_string(hard.tries) + " time" + (hard.tries == 1 ? "" : "s") +
           (hard.fixed ? ", then passed at " : " and was still failing at ") + hard.to + ".";
}

}  // namespace Insights
