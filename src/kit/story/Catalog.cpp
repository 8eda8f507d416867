#include "kit/story/Catalog.hpp"

#include <algorithm>
#include <cmath>

namespace Catalog {

namespace {

using K = Kind;

std::vector<Comp> makeAll() {
    const auto gap40 = K::num(0, 40);
    const auto align = K::options({"start", "center", "end", "stretch"});
    const auto mainAxis = K::options({"start", "center", "end"});
    return {
        {"Column", true, {{"gap", gap40}, {"align", align}, {"main", mainAxis}}, "vertical stack of children", {}},
        {"Row", true, {{"gap", gap40}, {"align", align}, {"main", mainAxis}}, "horizontal row of children", {}},
        {"Center", true, {}, "centers its one child", {}},
        {"Spacer", false, {{"flex", K::num(1, 6)}}, "flexible empty space", {}},
        {"Gap", false, {{"h", K::num(0, 120)}}, "fixed vertical space", {}},
        {"Panel", true, {{"style", K::options({"plain", "terminal"})}},
         "dark box around children; style terminal adds window dots", {}},
        {"Kicker", false, {{"text", K::text(24)}}, "small accent label above a headline", {"text"}},
        {"Headline", false, {{"text", K::text(60)}, {"size", K::num(24, 54)}},
         "big display headline, word-by-word entrance", {"text"}},
        {"Caption", false, {{"text", K::text(80)}}, "the scene's one-line story (27pt)", {"text"}},
        {"Body", false, {{"text", K::text(120)}, {"dim", K::boolean()}}, "body text", {"text"}},
        {"Mono", false, {{"text", K::text(80)}, {"dim", K::boolean()}}, "monospace line", {"text"}},
        {"BigNumber", false,
         {{"value", K::token()}, {"label", K::text(32)}, {"prefix", K::text(3)}, {"suffix", K::text(6)},
          {"decimals", K::num(0, 2)}, {"sub", K::text(60)}},
         "one huge counting number with a label", {"value"}},
        {"StatRow", false, {{"items", K::items()}}, "2\u20134 small stats side by side [{value,label}]", {"items"}},
        {"ListRank", false, {{"data", K::bind({"titles", "commit_msgs"})}}, "numbered top list", {"data"}},
        {"BarList", false, {{"data", K::bind({"top_files", "apps"})}}, "labeled horizontal bars", {"data"}},
        {"Dots", false, {{"count", K::token()}, {"bad", K::token()}, {"endGood", K::boolean()}}, "pass/fail dot grid",
         {"count"}},
        {"Sparkline", false, {{"data", K::bind({"hourly"})}, {"label", K::text(60)}}, "activity curve over the day",
         {"data"}},
        {"Ring", false, {{"value", K::token()}, {"total", K::token()}, {"label", K::text(20)}}, "share-of-total ring",
         {"value", "total"}},
        {"Timeline", false, {{"data", K::bind({"commit_msgs"})}}, "vertical dotted timeline", {"data"}},
        {"TopCommands", false, {{"data", K::bind({"top_commands"})}, {"total", K::token()}, {"failed", K::token()}},
         "ranked command bars with fail counts + a terminal of real runs (tap a command for its runs)", {"data"}},
        {"GitStory", false,
         {{"data", K::bind({"git_log"})}, {"commits", K::token()}, {"pushes", K::token()}, {"pulls", K::token()},
          {"prs", K::token()}},
         "the day's git timeline: every commit/push/pull/PR with message, project and time (tap for detail)", {"data"}},
        {"TestBoard", false,
         {{"runs", K::token()}, {"fails", K::token()}, {"green", K::boolean()}, {"line", K::text(60)},
          {"data", K::bind({"tests"})}},
         "test dots + red/green verdict + the actual test runs", {"runs", "green"}},
        {"DiffStat", false,
         {{"data", K::bind({"top_files"})}, {"total", K::token()}, {"added", K::token()}, {"removed", K::token()}},
         "+/\u2212 lines and per-file bars", {"data"}},
        {"AppBubbles", false, {{"data", K::bind({"apps"})}, {"actions", K::token()}}, "app bubbles sized by use",
         {"data"}},
        {"ScreenshotStack", false, {{"data", K::bind({"frames"})}, {"total", K::token()}},
         "fanned stack of real screenshots", {"data"}},
        {"ScreenshotHero", false, {{"data", K::bind({"frames"})}, {"label", K::text(40)}}, "one big framed screenshot",
         {"data"}},
        {"WrapChips", false, {{"data", K::bind({"agents", "apps"})}}, "pill chips", {"data"}},
        {"Verdict", false, {{"ok", K::boolean()}, {"text", K::text(24)}}, "big \u2713/\u2717 verdict headline", {"ok"}},
        {"Confetti", false, {{"h", K::num(40, 200)}}, "celebratory confetti burst (outro)", {}},
        {"ProjectCards", false, {{"data", K::bind({"projects"})}},
         "a tile per project: time, commands, commits, files \u00b1lines (tap for detail)", {"data"}},
        {"AgentCards", false, {{"data", K::bind({"by_agent"})}},
         "a tile per agent: sessions, time, commands, files, cost (tap for detail)", {"data"}},
        {"PRList", false, {{"data", K::bind({"prs"})}}, "pull requests with project and state (tap for detail)",
         {"data"}},
        {"ErrorList", false, {{"data", K::bind({"errors"})}}, "what failed and what it said (tap for the full text)",
         {"data"}},
        {"HotFiles", false, {{"data", K::bind({"hot_files"})}},
         "files touched across several sessions (tap for the file's story)", {"data"}},
        {"SessionList", false, {{"data", K::bind({"sessions"})}},
         "sessions ranked by activity: title, agent, time (tap for detail)", {"data"}},
        {"DomainChips", false, {{"data", K::bind({"domains"})}}, "websites visited as chips with counts", {"data"}},
        {"ToolList", false, {{"data", K::bind({"tools"})}}, "MCP servers / tools used, ranked (tap for detail)",
         {"data"}},
        {"QuoteCard", false, {{"data", K::bind({"prompts"})}},
         "one of your prompts as a big quote (tap for the others)", {"data"}},
        {"FixedList", false, {{"data", K::bind({"fixed"})}}, "commands that failed and then passed: \u2717 \u2192 \u2713",
         {"data"}},
        {"GapList", false, {{"data", K::bind({"gaps"})}}, "the quiet stretches of the day", {"data"}},
        {"Chapters", false, {{"data", K::bind({"sessions"})}},
         "horizontal session cards with time and agent (tap for detail)", {"data"}},
        {"DeltaStat", false, {{"value", K::token()}, {"prev", K::token()}, {"label", K::text(32)}},
         "a number vs yesterday with an arrow and % change", {"value", "prev"}},
        {"Streak", false, {{"days", K::token()}}, "N days in a row with agent activity (flame)", {"days"}},
        {"Leaderboard", false, {{"data", K::bind({"projects", "by_agent", "apps", "domains", "tools"})}},
         "podium: top 3 by count/minutes", {"data"}},
        {"Donut", false, {{"data", K::bind({"by_agent", "projects", "apps"})}, {"label", K::text(24)}},
         "share-of-day donut with legend", {"data"}},
        {"Heatmap", false, {{"data", K::bind({"hourly"})}}, "24 hour cells shaded by activity", {"data"}},
        {"Gauge", false, {{"value", K::token()}, {"total", K::token()}, {"label", K::text(20)}},
         "half-circle gauge of value/total", {"value", "total"}},
        {"Progress", false, {{"value", K::token()}, {"total", K::token()}, {"label", K::text(32)}},
         "a progress bar with the percentage", {"value", "total"}},
        {"Compare", false, {{"items", K::items()}}, "two numbers side by side, 'vs' between", {"items"}},
        {"WinLoss", false, {{"ok", K::token()}, {"bad", K::token()}, {"label", K::text(24)}},
         "green vs red bar (e.g. commands ok vs failed)", {"ok", "bad"}},
        {"Stat", false,
         {{"value", K::token()}, {"label", K::text(24)}, {"prefix", K::text(3)}, {"suffix", K::text(6)},
          {"decimals", K::num(0, 2)}},
         "a mid-size number with a label, for grids", {"value"}},
        {"CostCard", false, {{"value", K::token()}, {"sub", K::text(60)}}, "$ spent on tokens, big", {"value"}},
        {"Quote", false, {{"text", K::text(140)}, {"by", K::text(24)}}, "a quoted line with attribution", {"text"}},
        {"Callout", false, {{"text", K::text(100)}, {"tone", K::options({"info", "good", "bad"})}},
         "a highlighted box in a tone", {"text"}},
        {"Milestone", false, {{"text", K::text(40)}, {"sub", K::text(60)}}, "a flag with a short achievement", {"text"}},
        {"Numbered", false, {{"data", K::bind({"titles", "commit_msgs", "fixed", "domains"})}},
         "big-numeral steps list", {"data"}},
        {"BeforeAfter", false, {{"data", K::bind({"frames"})}}, "first and last screenshot side by side", {"data"}},
        {"FrameMosaic", false, {{"data", K::bind({"frames"})}}, "a grid of screenshots", {"data"}},
        {"Typewriter", false, {{"text", K::text(80)}}, "text that types itself in", {"text"}},
        {"Ticker", false, {{"data", K::bind({"top_commands", "domains", "tools", "apps", "agents"})}},
         "a scrolling ticker of names", {"data"}},
        {"DayBar", false, {{"data", K::bind({"sessions"})}, {"first", K::text(5)}, {"last", K::text(5)}},
         "sessions laid on the day's time axis", {"data"}},
        {"Clock", false, {{"first", K::text(5)}, {"last", K::text(5)}}, "first \u2192 last activity time on an arc",
         {"first", "last"}},
        {"Grid2", true, {{"gap", K::num(0, 24)}}, "two-column grid of children (Stat, Badge, Milestone\u2026)", {}},
        {"Divider", false, {}, "a thin line", {}},
        {"Badge", false, {{"text", K::text(16)}, {"tone", K::options({"accent", "good", "bad"})}}, "a small pill",
         {"text"}},
        {"Stamp", false, {{"text", K::text(12)}}, "a rotated rubber stamp, e.g. SHIPPED", {"text"}},
        {"Sticker", false, {{"text", K::text(24)}, {"tilt", K::num(-12, 12)}}, "a tilted colored sticker with text",
         {"text"}},
        {"TagCloud", false, {{"data", K::bind({"tools", "domains", "apps", "top_commands"})}}, "words sized by count",
         {"data"}},
        {"AppStrip", false, {{"data", K::bind({"apps"})}}, "a row of app icons with counts", {"data"}},
        {"Fireworks", false, {{"h", K::num(40, 200)}}, "a fireworks burst (outro)", {}},
    };
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : separator) + word;
    return out;
}

std::string whole(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

std::string propText(const std::string& key, const Kind& kind) {
    switch (kind.type) {
    case Kind::Type::text: return key + ":text";
    case Kind::Type::num: return key + ":" + whole(kind.low) + "\u2013" + whole(kind.high);
    case Kind::Type::options: return key + ":" + joined(kind.words, "|");
    case Kind::Type::bind: return "bind:" + joined(kind.words, "|");
    case Kind::Type::boolean: return key + ":bool";
    case Kind::Type::token: return key + ":$facts";
    case Kind::Type::items: return "items:[{value:$facts,label}]";
    }
    return key;
}

}  // namespace

const Kind* Comp::prop(const std::string& key) const {
    for (const auto& [propKey, kind] : props)
        if (propKey == key) return &kind;
    return nullptr;
}

const std::vector<Comp>& all() {
    static const std::vector<Comp> components = makeAll();
    return components;
}

const Comp* byName(const std::string& name) {
    static const std::map<std::string, const Comp*, std::less<>> index = [] {
        std::map<std::string, const Comp*, std::less<>> map;
        for (const Comp& comp : all()) map.emplace(comp.name, &comp);
        return map;
    }();
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

const std::map<std::string, Source>& sources() {
    static const std::map<std::string, Source> table = {
        {"stream", {false, "the day's commands [{c,s}]"}},
        {"top_files", {false, "most-edited files [{name,edits,added,removed}]"}},
        {"top_commands", {false, "top command verbs [{name,n}]"}},
        {"apps", {false, "apps driven by computer use [{name,n}]"}},
        {"agents", {false, "agents that worked [{name,n}]"}},
        {"frames", {false, "screenshot ids"}},
        {"commit_msgs", {false, "commit messages"}},
        {"titles", {true, "session titles"}},
        {"git_log", {false, "the day's git moments [{k,title,project,at,detail}]"}},
        {"tests", {false, "test runs [{c,s}]"}},
        {"hourly", {false, "activity per hour [{name,n}]"}},
        {"projects", {false, "per-project rollup [{name,sessions,minutes,commands,commits,files,added,removed}]"}},
        {"by_agent", {false, "per-agent rollup [{name,sessions,minutes,commands,files,cost}]"}},
        {"prs", {false, "pull requests opened/merged [{k,title,project,at,detail,ok}]"}},
        {"errors", {false, "failed commands and what they said [{c,text,at,project}]"}},
        {"hot_files", {false, "files edited in 2+ sessions [{name,edits,added,removed,project,sessions}]"}},
        {"domains", {false, "web hosts visited [{name,n}]"}},
        {"tools", {false, "MCP servers / tools used [{name,n}]"}},
        {"prompts", {true, "the longest prompts you wrote [{text,at,agent}]"}},
        {"fixed", {false, "commands that failed then passed [{name,n}]"}},
        {"gaps", {false, "quiet stretches [{name:\"12:10\u201313:40\",n:minutes}]"}},
        {"sessions", {true, "sessions by activity [{title,agent,at,minutes,commands,files}]"}},
    };
    return table;
}

std::string manifest() {
    std::string out;
    for (const Comp& comp : all()) {
        if (!out.empty()) out += '\n';
        out += "- " + comp.name;
        if (comp.container) out += " (has children)";
        out += " \u2014 " + comp.describe;
        if (comp.props.empty()) continue;
        auto props = comp.props;
        std::sort(props.begin(), props.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out += " \u00b7";
        for (const auto& [key, kind] : props) out += " " + propText(key, kind);
    }
    return out;
}

}  // namespace Catalog
