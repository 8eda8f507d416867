#include "kit/story/Words.hpp"

#include "kit/json/JSON.hpp"
#include "kit/json/JsonAccess.hpp"
#include "kit/json/JsonFields.hpp"
#include "kit/redact/Redactor.hpp"
#include "kit/store/Store.hpp"
#include "kit/story/Story.hpp"
#include "kit/story/Validator.hpp"
#include "kit/text/Text.hpp"

#include <algorithm>
#include <tuple>

namespace Insights {

namespace {

using Json = nlohmann::json;
using JsonFields::field;

const auto wordsFields = std::make_tuple(field("title", &Words::title), field("headline", &Words::headline),
                                         field("hard", &Words::hard), field("modules", &Words::modules),
                                         field("can_now", &Words::can_now), field("before", &Words::before),
                                         field("after", &Words::after));

std::vector<std::string> texts(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return {};
    if (!std::all_of(found->begin(), found->end(), [](const Json& item) { return item.is_string(); })) return {};
    return found->get<std::vector<std::string>>();
}

std::size_t wordCount(const std::string& text) {
    std::size_t count = 0;
    bool inWord = false;
    for (char c : text) {
        if (c != ' ' && !inWord) ++count;
        inWord = c != ' ';
    }
    return count;
}

std::vector<std::string> firstThatPass(const std::vector<std::string>& items, std::size_t limit,
                                       const std::set<std::string>& allowed, const Redactor& redactor) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        if (out.size() == 3) break;
        if (auto checked = ok(item, limit, allowed, redactor)) out.push_back(std::move(*checked));
    }
    return out;
}

}  // namespace

Json Words::toJSON() const { return JsonFields::writeFields(*this, wordsFields); }

std::optional<Words> Words::fromJSON(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    return Words{.title = str(value, "title"),
                 .headline = str(value, "headline"),
                 .hard = str(value, "hard"),
                 .modules = texts(value, "modules"),
                 .can_now = texts(value, "can_now"),
                 .before = str(value, "before"),
                 .after = str(value, "after")};
}

std::string prompt(const Recap::Facts& facts, const Day& day) {
    Json object = day.toJSON();
    object["day"] = facts.label;
    object["projects_detail"] = Recap::data(facts.projects);
    object["titles"] = facts.titles;
    object["commit_msgs"] = facts.commit_msgs;
    object["your_asks"] = facts.asks;
    object["earlier_days"] = facts.earlier;
    object["top_files"] = Recap::data(facts.top_files);
    return "FACTS:\n" + jsonText(object);
}

std::optional<std::string> ok(const std::optional<std::string>& text, std::size_t limit,
                              const std::set<std::string>& allowed, const Redactor& redactor) {
    if (!text) return std::nullopt;
    const std::string trimmed = Text::trim(*text);
    if (trimmed.empty()) return std::nullopt;
    const auto quoted = Recap::numbers(trimmed);
    if (!std::includes(allowed.begin(), allowed.end(), quoted.begin(), quoted.end())) return std::nullopt;
    return redactor.clip(trimmed, limit);  // redacted before the cut, so that no piece of a secret stays
}

Words words(Store& store, const std::string& dayKey, const Recap::Facts& facts, const Day& day,
            const Redactor& redactor) {
    const auto row = store.summary("recap3:" + dayKey);
    if (!row) return {};
    const auto stored = json(row->json);
    const auto read = stored ? Words::fromJSON(*stored) : std::nullopt;
    if (!read) return {};

    const auto allowed = Recap::numbers(prompt(facts, day));
    Words out{.title = ok(read->title, 48, allowed, redactor),
              .headline = ok(read->headline, 140, allowed, redactor),
              .hard = ok(read->hard, 120, allowed, redactor),
              .modules = firstThatPass(read->modules, 70, allowed, redactor),
              .can_now = firstThatPass(read->can_now, 80, allowed, redactor),
              .before = ok(read->before, 100, allowed, redactor),
              .after = ok(read->after, 100, allowed, redactor)};
    if (!out.before || !out.after) {
        out.before.reset();
        out.after.reset();
    }
    if (out.hard && wordCount(*out.hard) > 18) out.hard = std::nullopt;
    return out;
}

}  // namespace Insights
