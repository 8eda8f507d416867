#include "core/health/HealthCount.hpp"

#include "kit/json/JSON.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace Health {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void Count::add(const Count& other) {
    records = saturatingAdd(records, other.records);
    events = saturatingAdd(events, other.events);
    errors = saturatingAdd(errors, other.errors);
    for (const auto& [kind, n] : other.unknown) {
        auto held = unknown.find(kind);
        if (held == unknown.end() && unknown.size() >= maxKinds) held = unknown.try_emplace("*").first;
        else if (held == unknown.end()) held = unknown.try_emplace(kind).first;
        held->second = saturatingAdd(held->second, n);
    }
}

namespace {

nlohmann::json countJson(const Count& count) {
    nlohmann::json kinds = nlohmann::json::object();
    for (const auto& [kind, n] : count.unknown) kinds[kind] = n;
    return {{"records", count.records}, {"events", count.events}, {"errors", count.errors}, {"unknown", kinds}};
}

std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<Count> countOf(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto records = integer(value, "records");
    auto events = integer(value, "events");
    auto errors = integer(value, "errors");
    auto kinds = value.find("unknown");
    if (!records || !events || !errors || kinds == value.end() || !kinds->is_object()) return std::nullopt;
    Count count{*records, *events, *errors, {}};
    for (const auto& [kind, n] : kinds->items()) {
        if (!n.is_number_integer()) return std::nullopt;
        count.unknown.emplace(kind, n.get<std::int64_t>());
    }
    return count;
}

}  // namespace

std::string encode(const Counts& counts) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, count] : counts) object[key] = countJson(count);
    return jsonText(object);
}

std::optional<Counts> decode(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    Counts counts;
    for (const auto& [key, item] : value.items()) {
        auto count = countOf(item);
        if (!count) return std::nullopt;
        counts.emplace(key, std::move(*count));
    }
    return counts;
}

}  // namespace Health
