#include "core/drift/DriftRecords.hpp"

#include "kit/JsonRead.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace Drift {

using Json = nlohmann::json;
using JsonRead::optional;
using JsonRead::required;

namespace {

template <class T>
Json mapJson(const std::map<std::string, T>& map) {
    Json object = Json::object();
    for (const auto& [key, value] : map) {
        if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) object[key] = toJson(value);
        else object[key] = value;
    }
    return object;
}

template <class T>
Json listJson(const std::vector<T>& list) {
    Json array = Json::array();
    for (const auto& item : list) {
        if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) array.push_back(toJson(item));
        else array.push_back(item);
    }
    return array;
}

template <class T>
void put(Json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

}  // namespace

void Field::add(const std::set<std::string>& types) {
    ++n;
    for (const auto& type : types)
        if (std::find(t.begin(), t.end(), type) == t.end()) t.push_back(type);
    std::sort(t.begin(), t.end());
}

Json toJson(const Field& field) { return {{"t", field.t}, {"n", field.n}}; }

Json toJson(const Kind& kind) { return {{"n", kind.n}, {"fields", mapJson(kind.fields)}}; }

Json toJson(const Source& source) {
    return {{"records", source.records}, {"errors", source.errors},         {"files", source.files},
            {"versions", mapJson(source.versions)}, {"kinds", mapJson(source.kinds)}};
}

Json toJson(const Baseline& baseline) {
    return {{"taken", baseline.taken}, {"days", baseline.days}, {"sources", mapJson(baseline.sources)}};
}

Json toJson(const Use& use) {
    Json object = {{"field", use.field}, {"feeds", use.feeds}, {"status", use.status}};
    put(object, "instead", use.instead);
    return object;
}

Json toJson(const Row& row) {
    Json object = {{"source", row.source},
                   {"status", row.status},
                   {"records", row.records},
                   {"files", row.files},
                   {"kinds_appeared", listJson(row.kinds_appeared)},
                   {"kinds_disappeared", listJson(row.kinds_disappeared)},
                   {"fields_appeared", listJson(row.fields_appeared)},
                   {"fields_disappeared", listJson(row.fields_disappeared)},
                   {"types_changed", listJson(row.types_changed)},
                   {"unknown_kinds", mapJson(row.unknown_kinds)},
                   {"parse_errors", row.parse_errors},
                   {"parse_error_rate", row.parse_error_rate},
                   {"reads", row.reads},
                   {"features", mapJson(row.features)},
                   {"impact", listJson(row.impact)}};
    put(object, "version", row.version);
    put(object, "baseline_version", row.baseline_version);
    return object;
}

Json toJson(const Concept& concept_) {
    return {{"name", concept_.name},       {"event", concept_.event},
            {"claude", listJson(concept_.claude)}, {"desktop", listJson(concept_.desktop)},
            {"codex", listJson(concept_.codex)},   {"notDesktop", listJson(concept_.notDesktop)},
            {"na", mapJson(concept_.na)},          {"gap", mapJson(concept_.gap)}};
}

Json toJson(const Report& report) {
    return {{"checked", report.checked}, {"baseline", report.baseline}, {"origin", report.origin},
            {"days", report.days},       {"attention", report.attention}, {"sources", listJson(report.sources)},
            {"map", listJson(report.map)}};
}

bool read(const Json& value, Field& out) {
    return value.is_object() && required(value, "t", out.t) && required(value, "n", out.n);
}

bool read(const Json& value, Kind& out) {
    return value.is_object() && required(value, "n", out.n) && required(value, "fields", out.fields);
}

bool read(const Json& value, Source& out) {
    return value.is_object() && required(value, "records", out.records) && required(value, "errors", out.errors) &&
           required(value, "files", out.files) && required(value, "versions", out.versions) &&
           required(value, "kinds", out.kinds);
}

bool read(const Json& value, Baseline& out) {
    return value.is_object() && required(value, "taken", out.taken) && required(value, "days", out.days) &&
           required(value, "sources", out.sources);
}

bool read(const Json& value, Use& out) {
    return value.is_object() && required(value, "field", out.field) && required(value, "feeds", out.feeds) &&
           required(value, "status", out.status) && optional(value, "instead", out.instead);
}

bool read(const Json& value, Row& out) {
    return value.is_object() && required(value, "source", out.source) && required(value, "status", out.status) &&
           optional(value, "version", out.version) && optional(value, "baseline_version", out.baseline_version) &&
           required(value, "records", out.records) && required(value, "files", out.files) &&
           required(value, "kinds_appeared", out.kinds_appeared) &&
           required(value, "kinds_disappeared", out.kinds_disappeared) &&
           required(value, "fields_appeared", out.fields_appeared) &&
           required(value, "fields_disappeared", out.fields_disappeared) &&
           required(value, "types_changed", out.types_changed) && required(value, "unknown_kinds", out.unknown_kinds) &&
           required(value, "parse_errors", out.parse_errors) &&
           required(value, "parse_error_rate", out.parse_error_rate) && required(value, "reads", out.reads) &&
           required(value, "features", out.features) && required(value, "impact", out.impact);
}

bool read(const Json& value, Concept& out) {
    return value.is_object() && required(value, "name", out.name) && required(value, "event", out.event) &&
           required(value, "claude", out.claude) && required(value, "desktop", out.desktop) &&
           required(value, "codex", out.codex) && required(value, "notDesktop", out.notDesktop) &&
           required(value, "na", out.na) && required(value, "gap", out.gap);
}

bool read(const Json& value, Report& out) {
    return value.is_object() && required(value, "checked", out.checked) && required(value, "baseline", out.baseline) &&
           required(value, "origin", out.origin) && required(value, "days", out.days) &&
           required(value, "attention", out.attention) && required(value, "sources", out.sources) &&
           required(value, "map", out.map);
}

}  // namespace Drift
