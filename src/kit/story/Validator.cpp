#include "kit/story/Validator.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/recap/Lists.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/story/Catalog.hpp"
#include "kit/story/Story.hpp"
#include "kit/text/Clip.hpp"
#include "kit/text/Regex.hpp"
#include "kit/text/Text.hpp"
#include "platform/Log.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace Recap {

using Json = nlohmann::json;

namespace {

constexpr std::size_t maxNodes = 250;
constexpr int tooDeepAt = 7;
constexpr std::size_t maxScenes = 9;
constexpr std::int64_t maxSceneNodes = 40;
constexpr std::size_t reasonPartLength = 60;

const std::set<std::string, std::less<>>& layoutTypes() {
    static const std::set<std::string, std::less<>> types = {"Column", "Row", "Center", "Spacer", "Gap", "Panel"};
    return types;
}

const std::set<std::string, std::less<>>& dataComponents() {
    static const std::set<std::string, std::less<>> types = {
        "CommandTape", "TopCommands", "ScreenshotStack", "ScreenshotHero", "DiffStat",  "AppBubbles", "GitGraph",
        "GitStory",    "Timeline",    "Sparkline",       "BarList",        "Dots",      "Ring",       "TestBoard",
        "StatRow",     "ListRank",    "WrapChips",       "ProjectCards",   "AgentCards", "PRList",    "ErrorList",
        "HotFiles",    "SessionList", "DomainChips",     "ToolList",       "QuoteCard", "FixedList",  "GapList",
        "Leaderboard", "Donut",       "Heatmap",         "Chapters",       "DayBar",    "FrameMosaic", "BeforeAfter",
        "Numbered",    "DeltaStat",   "Gauge",           "Compare",        "TagCloud",  "AppStrip",   "WinLoss",
        "Grid2"};
    return types;
}

std::string topicOf(const std::string& type) {
    static const std::map<std::string, std::string, std::less<>> topics = {
        {"CommandTape", "commands"}, {"TopCommands", "commands"},    {"ToolList", "commands"},
        {"GitGraph", "git"},         {"GitStory", "git"},           {"PRList", "git"},
        {"DiffStat", "files"},       {"HotFiles", "files"},         {"Timeline", "time"},
        {"Sparkline", "time"},       {"DayBar", "time"},            {"Heatmap", "time"},
        {"Dots", "time"},            {"ScreenshotStack", "screens"}, {"ScreenshotHero", "screens"},
        {"FrameMosaic", "screens"},  {"BeforeAfter", "screens"},    {"AppBubbles", "apps"},
        {"AppStrip", "apps"},        {"DomainChips", "apps"},       {"ErrorList", "tests"},
        {"FixedList", "tests"},      {"TestBoard", "tests"},        {"WinLoss", "tests"},
        {"SessionList", "sessions"}, {"Chapters", "sessions"},      {"AgentCards", "agents"},
        {"Leaderboard", "agents"}};
    const auto found = topics.find(type);
    return found == topics.end() ? type : found->second;
}

std::string alias(const std::string& source) {
    static const std::map<std::string, std::string, std::less<>> aliases = {
        {"fixed_list", "fixed"}, {"prs_list", "prs"}, {"prompts_list", "prompts"},
        {"sessions_list", "sessions"}, {"test_list", "tests"}};
    const auto found = aliases.find(source);
    return found == aliases.end() ? source : found->second;
}

// A model-written part of a reason: cut to 60 characters, control characters escaped.
std::string reasonPart(std::string_view text) { return Text::escapeControls(clip(text, reasonPartLength)); }

// A number as JSON: an integer when whole and within 64 bits, else a real.
Json numOrInt(double value) {
    if (std::trunc(value) == value && fitsInt64(value)) return Json(std::int64_t(value));
    return Json(value);
}

// Letters only, lower case, one trailing "s" removed.
std::string statLabel(const Json* value) {
    const std::string text = !value ? "" : value->is_string() ? value->get<std::string>() : value->dump();
    const icu::UnicodeString wide = utf16(Text::lower(text));
    icu::UnicodeString letters;
    for (int32_t i = 0; i < wide.length(); i = wide.moveIndex32(i, 1))
        if (u_isalpha(wide.char32At(i))) letters.append(wide.char32At(i));
    std::string out = utf8(letters);
    if (out.ends_with('s')) out.pop_back();
    return out;
}

const Json* find(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

class Validation {
public:
    Validation(const Facts& facts, const Redactor& redactor) : facts_(facts), redactor_(redactor) {
        factsObject_ = facts.toJSON();
        allowed_ = numbers(factsObject_.dump());
    }

    std::optional<Composed> compose(const Json& tree, Log& log);

private:
    struct Pass {
        std::set<std::string> topics, labels;
        bool hasData = false;
    };

    std::optional<double> factsNumber(const Json& value) const {
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            if (!text.starts_with("$facts.")) return std::nullopt;
            const Json* found = find(factsObject_, text.substr(7).c_str());
            return found ? num(*found) : std::nullopt;
        }
        const auto number = num(value);
        if (number && allowed_.contains(numText(*number))) return number;
        return std::nullopt;
    }

    bool numbersAllowed(const std::string& text) const {
        const auto found = numbers(text);
        return std::all_of(found.begin(), found.end(), [&](const std::string& n) { return allowed_.contains(n); });
    }

    std::nullopt_t drop(const std::string& component, const std::string& reason) {
        reasons_.push_back(reasonPart(component) + ": " + reason);
        return std::nullopt;
    }

    std::optional<Json> item(const Json& entry) const;
    std::optional<Json> walk(const Json& value, int depth);
    std::optional<Json> oneRich(const Json& node, bool& seen) const;
    std::optional<Json> unique(const Json& node, const Pass& committed, Pass& pending) const;
    void measure(const Json& node, std::int64_t& content, bool& data) const;

    const Facts& facts_;
    const Redactor& redactor_;
    Json factsObject_;
    std::set<std::string> allowed_;
    std::size_t nodes_ = 0;
    std::vector<std::string> reasons_;
    bool tooDeep_ = false;
};

std::optional<Json> Validation::item(const Json& entry) const {
    if (!entry.is_object()) return std::nullopt;
    const Json* value = find(entry, "value");
    const auto number = value ? factsNumber(*value) : std::nullopt;
    if (!number) return std::nullopt;
    Json out = {{"value", numOrInt(*number)}};
    if (const Json* label = find(entry, "label"); label && label->is_string()) {
        const std::string text = redactor_(clip(label->get<std::string>(), 20));
        if (!numbersAllowed(text)) return std::nullopt;
        out["label"] = text;
    }
    if (const Json* prefix = find(entry, "prefix");
        prefix && prefix->is_string() && Text::characterCount(prefix->get<std::string>()) <= 3)
        out["prefix"] = *prefix;
    if (const Json* decimals = find(entry, "decimals")) {
        const auto d = num(*decimals);
        if (d && std::trunc(*d) >= 0 && std::trunc(*d) <= 2) out["decimals"] = std::int64_t(std::trunc(*d));
    }
    return out;
}

std::optional<Json> Validation::walk(const Json& value, int depth) {
    if (depth >= tooDeepAt) {
        tooDeep_ = true;
        return std::nullopt;
    }
    if (nodes_ >= maxNodes) return std::nullopt;
    const Json* type = find(value, "t");
    if (!type || !type->is_string()) return std::nullopt;
    const std::string name = type->get<std::string>();
    const Catalog::Comp* comp = Catalog::byName(name);
    if (!comp) return drop(name, "unknown component");
    ++nodes_;

    const Json* given = find(value, "p");
    const Json props = given && given->is_object() ? *given : Json::object();
    Json out = Json::object();
    for (const auto& [key, kind] : comp->props) {
        const Json* v = find(props, key.c_str());
        if (!v && kind.type == Catalog::Kind::Type::bind) v = find(props, "bind");
        if (!v) continue;
        switch (kind.type) {
        case Catalog::Kind::Type::text: {
            if (!v->is_string()) break;
            const std::string text = redactor_(clip(Text::trim(v->get<std::string>()), kind.maxLength));
            if (!numbersAllowed(text)) return drop(name, key + " cites a number not in the facts");
            if (!text.empty()) out[key] = text;
            break;
        }
        case Catalog::Kind::Type::num: {
            const auto number = num(*v);
            if (number) out[key] = numOrInt(std::min(std::max(*number, kind.low), kind.high));
            break;
        }
        case Catalog::Kind::Type::options:
            if (v->is_string() && std::find(kind.words.begin(), kind.words.end(), v->get<std::string>()) != kind.words.end())
                out[key] = *v;
            break;
        case Catalog::Kind::Type::bind: {
            const Json* bind = find(props, "bind");
            std::string source = v->is_string() ? v->get<std::string>()
                                 : bind && bind->is_string() ? bind->get<std::string>()
                                                             : std::string();
            if (!v->is_string() && !(bind && bind->is_string())) return drop(name, "no bind source");
            source = alias(source);
            if (std::find(kind.words.begin(), kind.words.end(), source) == kind.words.end()) {
                if (kind.words.size() != 1) return drop(name, "bind " + reasonPart(source) + " not allowed");
                reasons_.push_back(name + ": rebound " + reasonPart(source) + " \u2192 " + kind.words.front());
                source = kind.words.front();
            }
            Json rows = bindRows(facts_, source);
            if (rows.empty()) return drop(name, "source " + source + " is empty today");
            out["data"] = std::move(rows);
            if (Catalog::sources().at(source).personal) out["private"] = true;
            break;
        }
        case Catalog::Kind::Type::boolean:
            if (v->is_boolean()) out[key] = *v;
            else if (v->is_number() && (v->get<double>() == 0 || v->get<double>() == 1)) out[key] = v->get<double>() == 1;
            break;
        case Catalog::Kind::Type::token: {
            const auto number = factsNumber(*v);
            if (!number) {
                const std::string shown = v->is_string() ? v->get<std::string>() : v->dump();
                return drop(name, key + "=" + reasonPart(shown) + " is not a facts token");
            }
            out[key] = numOrInt(*number);
            break;
        }
        case Catalog::Kind::Type::items: {
            Json items = Json::array();
            if (v->is_array())
                for (std::size_t i = 0; i < v->size() && i < 4; ++i)
                    if (auto entry = item((*v)[i])) items.push_back(std::move(*entry));
            if (items.empty()) return drop(name, "no valid items");
            out[key] = std::move(items);
            break;
        }
        }
    }
    if ((name == "TestBoard" && !out.contains("green")) || (name == "Verdict" && !out.contains("ok")))
        if (facts_.test_runs > 0) out[name == "TestBoard" ? "green" : "ok"] = facts_.tests_green;

    std::string missing;
    for (const std::string& key : comp->required)
        if (!out.contains(key)) missing += (missing.empty() ? "" : ", ") + ("\"" + key + "\"");
    if (!missing.empty()) return drop(name, "missing [" + missing + "]");

    Json children = Json::array();
    if (comp->container)
        if (const Json* c = find(value, "c"); c && c->is_array())
            for (const Json& child : *c)
                if (auto kept = walk(child, depth + 1)) children.push_back(std::move(*kept));
    return node(name, std::move(out), std::move(children));
}

std::optional<Json> Validation::oneRich(const Json& n, bool& seen) const {
    const std::string type = n.value("t", "");
    if (dataComponents().contains(type) && type != "StatRow") {
        if (seen) return std::nullopt;
        seen = true;
        return n;
    }
    Json out = n;
    if (const Json* c = find(n, "c")) {
        Json kept = Json::array();
        for (const Json& child : *c)
            if (auto survivor = oneRich(child, seen)) kept.push_back(std::move(*survivor));
        if (kept.empty()) out.erase("c");
        else out["c"] = std::move(kept);
    }
    return out;
}

std::optional<Json> Validation::unique(const Json& n, const Pass& committed, Pass& pending) const {
    const std::string type = n.value("t", "");
    const Json* props = find(n, "p");
    if (dataComponents().contains(type) && type != "StatRow") {
        const std::string topic = topicOf(type);
        if (committed.topics.contains(topic)) return std::nullopt;
        pending.topics.insert(topic);
        pending.hasData = true;
        return n;
    }
    if (type == "StatRow") {
        Json kept = Json::array();
        std::vector<std::string> labels;
        if (const Json* items = props ? find(*props, "items") : nullptr)
            for (const Json& entry : *items) {
                const std::string label = statLabel(find(entry, "label"));
                if (committed.labels.contains(label)) continue;
                labels.push_back(label);
                kept.push_back(entry);
            }
        if (kept.empty()) return std::nullopt;
        pending.labels.insert(labels.begin(), labels.end());
        pending.hasData = true;
        Json out = n;
        out["p"]["items"] = std::move(kept);
        return out;
    }
    if (type == "BigNumber" && props && props->contains("label")) {
        const std::string label = statLabel(find(*props, "label"));
        if (committed.labels.contains(label)) return std::nullopt;
        pending.labels.insert(label);
        pending.hasData = true;
        return n;
    }
    Json out = n;
    if (const Json* c = find(n, "c")) {
        Json kept = Json::array();
        for (const Json& child : *c)
            if (auto survivor = unique(child, committed, pending)) kept.push_back(std::move(*survivor));
        if (kept.empty()) out.erase("c");
        else out["c"] = std::move(kept);
    }
    return out;
}

void Validation::measure(const Json& n, std::int64_t& content, bool& data) const {
    const std::string type = n.value("t", "");
    if (!layoutTypes().contains(type)) ++content;
    if (dataComponents().contains(type)) data = true;
    if (const Json* c = find(n, "c"))
        for (const Json& child : *c) measure(child, content, data);
}

std::optional<Composed> Validation::compose(const Json& tree, Log& log) {
    Pass committed;
    Json retained = Json::array();
    const Json* scenes = find(tree, "scenes");
    const Json list = scenes && scenes->is_array() ? *scenes : Json::array();
    for (std::size_t position = 0; position < list.size() && retained.size() < maxScenes; ++position) {
        const Json& entry = list[position];
        if (!entry.is_object()) continue;
        const std::size_t before = nodes_;
        tooDeep_ = false;
        const Json* root = find(entry, "root");
        auto checked = root ? walk(*root, 1) : std::nullopt;
        if (!checked || tooDeep_ || std::int64_t(nodes_ - before) > maxSceneNodes) continue;
        bool seen = false;
        auto rich = oneRich(*checked, seen);
        if (!rich) continue;
        std::int64_t content = 0;
        bool data = false;
        measure(*rich, content, data);
        if (content <= 1 && !data) continue;
        Pass fresh, first;
        (void)unique(*rich, fresh, first);
        Pass second;
        auto pruned = unique(*rich, committed, second);
        if (!pruned) continue;
        if (!second.hasData && first.hasData && position + 1 != list.size()) continue;

        committed.topics.insert(second.topics.begin(), second.topics.end());
        committed.labels.insert(second.labels.begin(), second.labels.end());
        // Clamped as a real before any conversion: 1e300 is simply above the range.
        const Json* duration = find(entry, "duration");
        const auto ms = duration ? num(*duration) : std::nullopt;
        const std::int64_t length = ms ? std::int64_t(std::trunc(std::clamp(*ms, 3000.0, 8000.0))) : 5000;
        if (pruned->value("t", "") == "Column" && !(pruned->contains("p") && (*pruned)["p"].contains("main")))
            (*pruned)["p"]["main"] = "center";
        const Json* accent = find(entry, "accent");
        const auto a = accent ? num(*accent) : std::nullopt;
        retained.push_back(scene(std::move(*pruned), length, a && std::trunc(*a) == 1 ? 1 : 0));
    }

    if (!reasons_.empty()) {
        std::string shown;
        for (std::size_t i = 0; i < reasons_.size() && i < 10; ++i) shown += (i ? "; " : "") + redactor_(reasons_[i]);
        log.write("RevedOzovez recap: validation dropped " + std::to_string(reasons_.size()) + " node(s) \u2014 " + shown);
    }
    if (retained.size() < 3) return std::nullopt;

    std::string title;
    if (const Json* given = find(tree, "title"); given && given->is_string()) {
        title = redactor_(clip(Text::trim(given->get<std::string>()), 48));
    }
    if (title.empty() || !numbersAllowed(title)) title = "Your " + facts_.label + " with agents";

    auto pick = [&](const char* key, const auto& names) {
        const Json* given = find(tree, key);
        if (given && given->is_string() &&
            std::find(names.begin(), names.end(), given->get<std::string>()) != names.end())
            return given->get<std::string>();
        return std::string(names.front());
    };
    const Json* seedValue = find(tree, "seed");
    const auto seed = seedValue ? num(*seedValue) : std::nullopt;
    Json theme = {{"palette", pick("palette", palettes)},
                  {"mood", pick("mood", moods)},
                  {"seed", seed ? wholeNumber(*seed) : 0}};
    return Composed{std::move(title), std::move(theme), std::move(retained)};
}

}  // namespace

std::set<std::string> numbers(std::string_view text) {
    static const Regex pattern(R"(\d[\d,]*(?:\.\d+)?)");
    std::set<std::string> out;
    for (const auto& match : pattern.allMatches(text)) {
        std::string n = match.groups[0].value_or("");
        std::erase(n, ',');
        if (n.find('.') != std::string::npos) {
            while (n.ends_with('0')) n.pop_back();
            if (n.ends_with('.')) n.pop_back();
        }
        out.insert(std::move(n));
    }
    return out;
}

std::string numText(double value) {
    if (std::trunc(value) == value && fitsInt64(value)) return std::to_string(std::int64_t(value));
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text = error == std::errc() ? std::string(buffer, end) : "nan";
    if (text.find('.') != std::string::npos && text.find('e') == std::string::npos) {
        while (text.ends_with('0')) text.pop_back();
        if (text.ends_with('.')) text.pop_back();
    }
    return text;
}

std::optional<Composed> composeV2(const Facts& facts, const Json& tree, const Redactor& redactor, Log& log) {
    return Validation(facts, redactor).compose(tree, log);
}

}  // namespace Recap
