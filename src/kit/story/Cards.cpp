#include "kit/recap/Lists.hpp"
#include "kit/story/Story.hpp"
#include "kit/text/Text.hpp"

#include <algorithm>
#include <cmath>

namespace Recap {

using Json = nlohmann::json;

namespace {

Json card(const std::string& widget, const std::string& id, const std::string& caption, Json values) {
    return {{"w", widget}, {"id", id}, {"caption", caption}, {"data", std::move(values)}};
}

std::string plural(std::int64_t n, const std::string& word, const std::string& ending) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : ending);
}

std::string gitCaption(const Facts& facts) {
    std::vector<std::string> parts;
    if (facts.commits >= 1) parts.push_back(plural(facts.commits, "commit", "s"));
    if (facts.pushes >= 1) parts.push_back(plural(facts.pushes, "push", "es"));
    if (facts.pulls >= 1) parts.push_back(plural(facts.pulls, "pull", "s"));
    std::string caption;
    for (const auto& part : parts) caption += (caption.empty() ? "" : ", ") + part;
    if (!caption.empty()) caption[0] = char(std::toupper(static_cast<unsigned char>(caption[0])));
    return caption;
}

}  // namespace

std::string introCaption(const Facts& facts) {
    std::string caption = plural(facts.sessions, "session", "s");
    if (!facts.first.empty()) caption += " \u00b7 " + facts.first + "\u2013" + facts.last;
    return caption;
}

std::vector<std::pair<std::string, Json>> candidates(const Facts& f) {
    std::vector<std::pair<std::string, Json>> out;
    auto add = [&](const std::string& id, const std::string& widget, const std::string& caption, Json values) {
        out.emplace_back(id, card(widget, id, caption, std::move(values)));
    };
    if (f.prompts >= 1)
        add("stat:prompts", "StatCounter", "You asked. They did.",
            {{"value", f.prompts}, {"label", f.prompts == 1 ? "thing you asked for" : "things you asked for"}});
    if (f.commands >= 1) {
        const std::string sub = f.top_commands.empty() ? std::string()
                                                       : "most used: " + f.top_commands[0].name + " \u00d7" +
                                                             std::to_string(f.top_commands[0].n);
        add("stat:commands", "StatCounter",
            f.failed == 0 ? "Not a single failure." : std::to_string(f.failed) + " failed. They kept going.",
            {{"value", f.commands}, {"label", "terminal commands"}, {"sub", sub}});
        add("commands", "CommandStream", "The greatest hits",
            {{"items", Recap::data(firstOf(f.stream, 14))}, {"total", f.commands}, {"failed", f.failed}});
    }
    if (f.test_runs >= 1) {
        const char* caption = !f.tests_green     ? "Still red at the end"
                              : f.test_fails >= 1 ? "Red \u2192 green by the end"
                                                  : "All green, every run";
        add("tests", "TestResults", caption,
            {{"runs", f.test_runs}, {"fails", f.test_fails}, {"green", f.tests_green},
             {"line", f.test_line.value_or("")}});
    }
    if (saturatingAdd(saturatingAdd(f.pulls, f.commits), saturatingAdd(f.pushes, f.prs)) >= 1)
        add("git", "GitPull", gitCaption(f),
            {{"pulls", f.pulls}, {"commits", f.commits}, {"pushes", f.pushes}, {"prs", f.prs},
             {"messages", f.commit_msgs}});
    if (f.files >= 1)
        add("files", "FilesTouched", plural(f.files, "file", "s") + " changed",
            {{"files", Recap::data(firstOf(f.top_files, 5))}, {"total", f.files}, {"added", f.added}, {"removed", f.removed}});
    if (!f.frames.empty())
        add("screenshots", "ScreenshotDeck", "What they saw",
            {{"frames", f.frames}, {"total", std::max<std::int64_t>(f.screenshots, std::int64_t(f.frames.size()))}});
    if (f.apps.size() >= 2)
        add("apps", "AppsVisited", std::to_string(f.apps.size()) + " apps, driven hands-free",
            {{"apps", Recap::data(f.apps)}, {"actions", f.gui_actions}});
    if (f.gui_actions >= 5)
        add("stat:gui", "StatCounter", "Clicks and keys, no hands",
            {{"value", f.gui_actions}, {"label", "computer-use actions"}});
    if (f.web >= 3) add("stat:web", "StatCounter", "Research mode", {{"value", f.web}, {"label", "web lookups"}});
    if (f.active_min >= 5) {
        const bool inHours = f.active_min >= 120;
        const double value = inHours ? std::round(double(f.active_min) / 6) / 10 : double(f.active_min);
        add("stat:active", "StatCounter", f.busiest_hour ? "Busiest hour: " + *f.busiest_hour : "Time on the clock",
            {{"value", value},
             {"decimals", inHours ? 1 : 0},
             {"label", inHours ? "hours of agent work" : "minutes of agent work"},
             {"minutes", f.active_min}});
    }
    if (f.cost_usd && *f.cost_usd >= 0.01)
        add("stat:cost", "StatCounter", "Worth every token",
            {{"value", *f.cost_usd}, {"decimals", 2}, {"prefix", f.cost_estimated ? "\u2248$" : "$"},
             {"label", "in tokens"}});
    return out;
}

Json story(const Facts& facts, const std::string& kind, const std::string& id, const std::string& title,
           const std::optional<std::string>& subtitle, const Json& cards, const std::string& outro, bool llm) {
    Json all = Json::array();
    all.push_back(card("Intro", "intro", subtitle.value_or(introCaption(facts)),
                       {{"title", title}, {"agents", Recap::data(facts.agents)}}));
    for (const Json& each : cards) all.push_back(each);
    Json closing = {{"titles", firstOf(facts.titles, 3)},
                    {"sessions", facts.sessions},
                    {"commands", facts.commands},
                    {"files", facts.files}};
    if (facts.cost_usd) {
        closing["cost"] = *facts.cost_usd;
        if (facts.cost_estimated) closing["cost_estimated"] = true;
    }
    all.push_back(card("Outro", "outro", outro, std::move(closing)));
    return {{"v", 1}, {"kind", kind}, {"id", id}, {"title", title}, {"llm", llm}, {"cards", std::move(all)}};
}

Json templateStory(const Facts& facts, const std::string& kind, const std::string& id,
                   const std::optional<std::string>& title, const std::optional<std::string>& subtitle) {
    auto chosen = candidates(facts);
    const bool apps = std::any_of(chosen.begin(), chosen.end(), [](const auto& c) { return c.first == "apps"; });
    if (apps) std::erase_if(chosen, [](const auto& c) { return c.first == "stat:gui"; });
    Json cards = Json::array();
    for (std::size_t i = 0; i < chosen.size() && i < 7; ++i) cards.push_back(chosen[i].second);
    const std::string name = title.value_or(kind == "day" ? "Your " + facts.label + " with agents" : facts.label);
    return story(facts, kind, id, name, subtitle, cards, "That's a wrap.", false);
}

}  // namespace Recap
