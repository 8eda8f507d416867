#include "kit/recap/Lists.hpp"
#include "kit/story/Story.hpp"

#include <algorithm>

namespace Recap {

using Json = nlohmann::json;

Json node(const std::string& name, Json props, std::optional<Json> children) {
    Json out = {{"t", name}};
    if (props.is_object() && !props.empty()) out["p"] = std::move(props);
    if (children && children->is_array() && !children->empty()) out["c"] = std::move(*children);
    return out;
}

Json scene(Json root, std::int64_t duration, std::int64_t accent) {
    return {{"duration", duration}, {"accent", accent}, {"root", std::move(root)}};
}

std::int64_t stableHash(std::string_view text) {
    std::uint64_t h = 5381;
    for (const char c : text) h = h * 33 + static_cast<unsigned char>(c);
    return std::int64_t(h % 100000);
}

Json bindRows(const Facts& f, const std::string& source) {
    if (source == "stream") return Recap::data(f.stream);
    if (source == "top_files") return Recap::data(f.top_files);
    if (source == "top_commands") return Recap::data(f.top_commands);
    if (source == "git_log") return Recap::data(f.git_log);
    if (source == "tests") return Recap::data(f.test_list);
    if (source == "agents") return Recap::data(f.agents);
    if (source == "frames") return Recap::data(f.frames);
    if (source == "commit_msgs") return Recap::data(f.commit_msgs);
    if (source == "titles") return Recap::data(firstOf(f.titles, 5));
    if (source == "hourly") return Recap::data(f.hourly);
    if (source == "projects") return Recap::data(f.projects);
    if (source == "by_agent") return Recap::data(f.by_agent);
    if (source == "prs") return Recap::data(f.prs_list);
    if (source == "errors") return Recap::data(f.errors);
    if (source == "hot_files") return Recap::data(f.hot_files);
    if (source == "domains") return Recap::data(f.domains);
    if (source == "tools") return Recap::data(f.tools);
    if (source == "prompts") return Recap::data(f.prompts_list);
    if (source == "fixed") return Recap::data(f.fixed_list);
    if (source == "gaps") return Recap::data(f.gaps);
    if (source == "sessions") return Recap::data(f.sessions_list);
    if (source == "apps") {
        Json rows = Json::array();
        for (const Named& app : f.apps) {
            Json row = {{"name", app.name}, {"n", app.n}};
            if (auto bundle = f.app_bundles.find(app.name); bundle != f.app_bundles.end()) row["b"] = bundle->second;
            rows.push_back(std::move(row));
        }
        return rows;
    }
    return Json::array();
}

namespace {

// `d`'s value under `key`, or 0.
Json valueOr0(const Json& d, const char* key) {
    const auto found = d.find(key);
    return found == d.end() ? Json(0) : *found;
}

Json valueOrEmpty(const Json& d, const char* key) {
    const auto found = d.find(key);
    return found == d.end() ? Json::array() : *found;
}

// The component node and duration that play one card.
std::pair<Json, std::int64_t> play(const Facts& facts, const std::string& widget, const Json& d) {
    if (widget == "CommandStream")
        return {node("TopCommands", {{"data", bindRows(facts, "top_commands")},
                                     {"total", valueOr0(d, "total")},
                                     {"failed", valueOr0(d, "failed")}}),
                6000};
    if (widget == "TestResults") {
        Json props = d;
        if (!props.contains("data")) props["data"] = bindRows(facts, "tests");
        return {node("TestBoard", std::move(props)), 5500};
    }
    if (widget == "GitPull")
        return {node("GitStory", {{"pulls", valueOr0(d, "pulls")},
                                  {"commits", valueOr0(d, "commits")},
                                  {"pushes", valueOr0(d, "pushes")},
                                  {"prs", valueOr0(d, "prs")},
                                  {"data", bindRows(facts, "git_log")}}),
                6500};
    if (widget == "FilesTouched")
        return {node("DiffStat", {{"data", bindRows(facts, "top_files")},
                                  {"total", valueOr0(d, "total")},
                                  {"added", valueOr0(d, "added")},
                                  {"removed", valueOr0(d, "removed")}}),
                5000};
    if (widget == "ScreenshotDeck")
        return {node("ScreenshotStack", {{"data", valueOrEmpty(d, "frames")}, {"total", valueOr0(d, "total")}}), 5800};
    if (widget == "AppsVisited")
        return {node("AppBubbles", {{"data", valueOrEmpty(d, "apps")}, {"actions", valueOr0(d, "actions")}}), 5000};
    Json props = d;
    props.erase("minutes");
    return {node("BigNumber", std::move(props)), 5000};
}

}  // namespace

Json fallbackScenes(const Facts& facts, const std::string& title, const std::optional<std::string>& subtitle) {
    Json scenes = Json::array();
    scenes.push_back(scene(node("Column", {{"main", "center"}, {"gap", 4}},
                                Json::array({node("Kicker", {{"text", "RECAP"}}), node("Headline", {{"text", title}}),
                                             node("Gap", {{"h", 8}}),
                                             node("Body", {{"text", subtitle.value_or(introCaption(facts))}, {"dim", true}}),
                                             node("Gap", {{"h", 18}}),
                                             node("WrapChips", {{"data", bindRows(facts, "agents")}})})),
                           4200, 0));

    auto chosen = candidates(facts);
    auto has = [&](const char* id) {
        return std::any_of(chosen.begin(), chosen.end(), [&](const auto& c) { return c.first == id; });
    };
    if (has("apps")) std::erase_if(chosen, [](const auto& c) { return c.first == "stat:gui"; });
    if (has("commands")) std::erase_if(chosen, [](const auto& c) { return c.first == "stat:commands"; });
    for (std::size_t i = 0; i < chosen.size() && i < 7; ++i) {
        const Json& card = chosen[i].second;
        const Json d = card.contains("data") && card["data"].is_object() ? card["data"] : Json::object();
        const std::string caption = card.value("caption", "");
        auto [component, duration] = play(facts, card.value("w", ""), d);
        const auto accent = std::int64_t(scenes.size() % 2);
        scenes.push_back(scene(
            node("Column", {{"gap", 20}}, Json::array({node("Caption", {{"text", caption}}), std::move(component)})),
            duration, accent));
    }

    Json items = Json::array({{{"value", facts.sessions}, {"label", "sessions"}},
                              {{"value", facts.commands}, {"label", "commands"}},
                              {{"value", facts.files}, {"label", "files"}}});
    if (facts.cost_usd && *facts.cost_usd >= 0.01)
        items.push_back({{"value", *facts.cost_usd},
                         {"label", "tokens"},
                         {"prefix", facts.cost_estimated ? "\u2248$" : "$"},
                         {"decimals", 2}});
    scenes.push_back(scene(node("Column", {{"main", "center"}, {"gap", 10}},
                                Json::array({node("Confetti"), node("Headline", {{"text", "That's a wrap."}, {"size", 38}}),
                                             node("Gap", {{"h", 6}}),
                                             node("ListRank", {{"data", firstOf(facts.titles, 3)}, {"private", true}}),
                                             node("Gap", {{"h", 8}}), node("StatRow", {{"items", std::move(items)}})})),
                           5600, 0));
    return scenes;
}

Json v2Story(const Facts& facts, const std::string& kind, const std::string& id, const Json& templ,
             const std::optional<std::string>& subtitle) {
    const std::string title = templ.contains("title") && templ["title"].is_string() ? templ["title"].get<std::string>()
                                                                                     : facts.label;
    const std::int64_t h = stableHash(id);
    Json theme = {{"palette", std::string(palettes[std::size_t(h % 6)])}, {"mood", "bold"}, {"seed", h % 1000}};
    Json cards = templ.contains("cards") ? templ["cards"] : Json::array();
    return {{"v", 2},
            {"kind", kind},
            {"id", id},
            {"title", title},
            {"llm", false},
            {"theme", std::move(theme)},
            {"scenes", fallbackScenes(facts, title, subtitle)},
            {"cards", std::move(cards)}};
}

}  // namespace Recap
