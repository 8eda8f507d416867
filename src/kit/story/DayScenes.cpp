#include "kit/story/DayScenes.hpp"

#include "kit/recap/Lists.hpp"
#include "kit/story/Story.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Text.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <set>

namespace Insights {

namespace {

using Json = nlohmann::json;
using Recap::node;
using Recap::scene;

std::string plural(std::int64_t n) { return n == 1 ? "" : "s"; }

Json list(const std::string& caption, Json rows) {
    return node("Column", {{"gap", 18}},
                Json::array({node("Caption", {{"text", caption}}), node("LoopList", {{"data", std::move(rows)}})}));
}

Json opening(const Recap::Facts& facts, const Day& day, const std::string& dayKey, const std::string& headline,
             const Words& words, const LocalCalendar& calendar) {
    const Date date = calendar.parseDayKey(dayKey).value_or(calendar.now());
    Json children = Json::array({node("Kicker", {{"text", Text::upper(facts.label + " · " + calendar.monthDay(date))}}),
                                 node("Gap", {{"h", 18}}), node("Lead", {{"text", headline}}), node("Gap", {{"h", 22}})});
    if (!day.projects.empty()) {
        Json chips = Json::array();
        for (std::size_t i = 0; i < day.projects.size() && i < 4; ++i)
            chips.push_back({{"name", day.projects[i].name}});
        children.push_back(node("WrapChips", {{"data", std::move(chips)}}));
        children.push_back(node("Gap", {{"h", 22}}));
    }
    const std::vector<std::string>& built = !words.modules.empty()     ? words.modules
                                            : !facts.commit_msgs.empty() ? facts.commit_msgs
                                                                         : facts.titles;
    if (!built.empty()) {
        Json rows = Json::array();
        for (std::size_t i = 0; i < built.size() && i < 3; ++i) rows.push_back({{"k", "built"}, {"text", clip(built[i], 70)}});
        children.push_back(node("LoopList", {{"data", std::move(rows)}}));
    }
    return scene(node("Column", {{"main", "center"}, {"gap", 0}}, std::move(children)), 6400, 0);
}

Json codeScene(const Recap::Facts& facts) {
    return scene(node("Column", {{"gap", 18}},
                      Json::array({node("Caption", {{"text", "Code that went in"}}),
                                   node("DiffStat", {{"data", Recap::data(facts.top_files)},
                                                     {"added", facts.added},
                                                     {"removed", facts.removed}})})),
                 6000, 1);
}

std::optional<Json> costOrTime(const Recap::Facts& facts, const Day& day) {
    const double millions = double(facts.spend_tokens) / 1'000'000;
    if (facts.spend_usd >= 0.01) {
        Json bars = Json::array();
        for (const auto& row : facts.spend) {
            if (bars.size() == 5) break;
            if (row.usd >= 0.5) bars.push_back({{"name", row.project}, {"n", double(Recap::rounded(row.usd))}});
        }
        Json items = Json::array({{{"value", facts.spend_usd},
                                   {"decimals", facts.spend_usd < 100 ? 2 : 0},
                                   {"prefix", "$"},
                                   {"label", "in tokens, at API prices"}},
                                  {{"value", millions}, {"decimals", 1}, {"label", "million tokens"}}});
        return scene(node("Column", {{"gap", 18}},
                          Json::array({node("Caption", {{"text", "What it cost"}}),
                                       node("StatRow", {{"items", std::move(items)}}),
                                       node("BarList", {{"prefix", "$"}, {"data", std::move(bars)}})})),
                     6000, 1);
    }
    if (facts.spend_tokens >= 1) {
        Json bars = Json::array();
        for (std::size_t i = 0; i < facts.spend.size() && i < 5; ++i)
            bars.push_back({{"name", facts.spend[i].project}, {"n", facts.spend[i].tokens}});
        Json items = Json::array({{{"value", millions}, {"decimals", 1}, {"label", "million tokens"}}});
        return scene(node("Column", {{"gap", 18}},
                          Json::array({node("Caption", {{"text", "Tokens your agents used"}}),
                                       node("StatRow", {{"items", std::move(items)}}),
                                       node("BarList", {{"prefix", ""}, {"data", std::move(bars)}})})),
                     5600, 1);
    }
    if (!day.kinds.empty())
        return scene(node("Column", {{"gap", 18}},
                          Json::array({node("Caption", {{"text", "Where the time went"}}),
                                       node("TimeSplit", {{"data", Recap::data(day.kinds)},
                                                          {"projects", Recap::data(day.projects)}})})),
                     5600, 1);
    return std::nullopt;
}

Json closing(const Recap::Facts& facts, const Day& day, const LocalCalendar& calendar) {
    Json rows = Json::array();
    for (const auto& repo : facts.repos) {
        if (repo.ahead >= 1) {
            const std::string commits = calendar.grouped(repo.ahead) + " commit" + plural(repo.ahead);
            if (repo.remote)
                rows.push_back({{"k", "unpushed"}, {"text", commits + " not pushed"}, {"sub", repo.project}});
            else
                rows.push_back({{"k", "nobackup"},
                                {"text", repo.project + " has no remote"},
                                {"sub", commits + " only on this computer"}});
        }
        if (repo.dirty_files >= 1) {
            const std::string files = std::to_string(repo.dirty_files) + " file" + plural(repo.dirty_files);
            rows.push_back({{"k", "dirty"},
                            {"text", repo.dirty_lines >= 1 ? calendar.grouped(repo.dirty_lines) + " lines not committed"
                                                           : files + " not committed"},
                            {"sub", repo.project + " · " + files}});
        }
    }
    const bool fromRepos = !rows.empty();
    for (const auto& loop : day.loops) {
        if (fromRepos && loop.k == "unpushed") continue;
        rows.push_back({{"k", loop.k}, {"text", loop.text}, {"sub", loop.sub ? Json(*loop.sub) : Json()}});
    }
    if (rows.size() > 5) rows.erase(rows.begin() + 5, rows.end());

    Json children = rows.empty()
                        ? Json::array({node("Caption", {{"text", "Nothing left hanging"}}),
                                       node("Verdict", {{"ok", true}, {"text", "All pushed, all clear"}}),
                                       node("Confetti")})
                        : Json::array({node("Caption", {{"text", fromRepos ? "Only on this computer" : "Left for tomorrow"}}),
                                       node("LoopList", {{"data", std::move(rows)}})});
    return scene(node("Column", {{"main", "center"}, {"gap", 18}}, std::move(children)), 6000, 0);
}

}  // namespace

Json youScene(const Day& day) {
    Json items = Json::array({{{"value", double(day.agent_min) / 60},
                               {"decimals", day.agent_min < 600 ? 1 : 0},
                               {"label", "agent hours"}},
                              {{"value", day.you_msgs}, {"label", day.you_msgs == 1 ? "your message" : "your messages"}}});
    if (day.peak_parallel >= 2) items.push_back({{"value", day.peak_parallel}, {"label", "at once, peak"}});
    std::vector<std::string> extras;
    if (day.side_sessions >= 1)
        extras.push_back(std::to_string(day.side_sessions) + " side session" + plural(day.side_sessions));
    if (day.helpers >= 1) extras.push_back(std::to_string(day.helpers) + " helper agent" + plural(day.helpers));
    Json children = Json::array({node("Caption", {{"text", "You vs your agents"}}), node("StatRow", {{"items", std::move(items)}})});
    if (!extras.empty()) {
        std::string text = "They also opened ";
        for (std::size_t i = 0; i < extras.size(); ++i) text += (i ? " and " : "") + extras[i];
        children.push_back(node("Body", {{"text", text + "."}, {"dim", true}}));
    }
    return scene(node("Column", {{"main", "center"}, {"gap", 18}}, std::move(children)), 5200, 0);
}

Json scenes(const Recap::Facts& facts, const Day& day, const std::string& dayKey, const std::string& headline,
            const Words& words, const LocalCalendar& calendar) {
    std::set<std::string> placed;
    const bool code = facts.added + facts.removed > 0;
    Json line = Json::array({opening(facts, day, dayKey, headline, words, calendar)});

    if (!words.can_now.empty()) {
        Json rows = Json::array();
        for (std::size_t i = 0; i < words.can_now.size() && i < 3; ++i)
            rows.push_back({{"k", "can"}, {"text", words.can_now[i]}});
        const std::string caption = day.projects.empty() ? "Your app can now" : day.projects.front().name + " can now";
        line.push_back(scene(list(caption, std::move(rows)), 6200, 1));
    } else if (code) {
        line.push_back(codeScene(facts));
        placed.insert("code");
    }

    if (words.before && words.after) {
        line.push_back(scene(list("Before → now", Json::array({{{"k", "before"}, {"text", *words.before}, {"sub", "Before"}},
                                                              {{"k", "after"}, {"text", *words.after}, {"sub", "Now"}}})),
                             6200, 0));
    } else {
        line.push_back(youScene(day));
        placed.insert("you");
    }

    if (auto spent = costOrTime(facts, day)) line.push_back(std::move(*spent));
    const Json last = closing(facts, day, calendar);

    std::vector<Json> extras;
    if (!day.shipped.empty())
        extras.push_back(scene(node("Column", {{"gap", 18}},
                                    Json::array({node("Caption", {{"text", "What shipped"}}),
                                                 node("ShippedList", {{"data", Recap::data(day.shipped)}})})),
                               6000, 1));
    if (day.hard)
        extras.push_back(scene(node("Column", {{"gap", 18}},
                                    Json::array({node("Caption", {{"text", day.hard->fixed ? "The hard part" : "Still stuck"}}),
                                                 node("HardPart", {{"data", day.hard->toJSON()},
                                                                   {"line", words.hard.value_or(hardLine(*day.hard))}})})),
                               6200, 0));
    if (!placed.contains("code") && code) extras.push_back(codeScene(facts));
    if (!placed.contains("you")) extras.push_back(youScene(day));
    if (day.moment)
        extras.push_back(scene(node("Column", {{"gap", 16}},
                                    Json::array({node("Caption", {{"text", "A moment from " + day.moment->app}}),
                                                 node("ScreenshotHero", {{"data", Json::array({day.moment->frame})},
                                                                         {"label", day.moment->at + " · " + day.moment->title}})})),
                               5200, 1));

    for (std::size_t i = 0; i < extras.size() && line.size() + 1 < 5; ++i) line.push_back(std::move(extras[i]));
    line.push_back(last);
    return line;
}

}  // namespace Insights
