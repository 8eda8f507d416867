#include "core/drift/DriftRecords.hpp"

#include <algorithm>
#include <tuple>

namespace Drift {

using JsonFields::field;

namespace {

// One field list per record: its JSON both ways comes from it.
const auto fieldFields = std::make_tuple(field("t", &Field::t), field("n", &Field::n));

const auto kindFields = std::make_tuple(field("n", &Kind::n), field("fields", &Kind::fields));

const auto sourceFields = std::make_tuple(field("records", &Source::records), field("errors", &Source::errors),
                                          field("files", &Source::files), field("versions", &Source::versions),
                                          field("kinds", &Source::kinds));

const auto baselineFields = std::make_tuple(field("taken", &Baseline::taken), field("days", &Baseline::days),
                                            field("sources", &Baseline::sources));

const auto useFields = std::make_tuple(field("field", &Use::field), field("feeds", &Use::feeds),
                                       field("status", &Use::status), field("instead", &Use::instead));

const auto rowFields = std::make_tuple(
    field("source", &Row::source), field("status", &Row::status), field("version", &Row::version),
    field("baseline_version", &Row::baseline_version), field("records", &Row::records), field("files", &Row::files),
    field("kinds_appeared", &Row::kinds_appeared), field("kinds_disappeared", &Row::kinds_disappeared),
    field("fields_appeared", &Row::fields_appeared), field("fields_disappeared", &Row::fields_disappeared),
    field("types_changed", &Row::types_changed), field("unknown_kinds", &Row::unknown_kinds),
    field("parse_errors", &Row::parse_errors), field("parse_error_rate", &Row::parse_error_rate),
    field("reads", &Row::reads), field("features", &Row::features), field("impact", &Row::impact));

const auto conceptFields = std::make_tuple(
    field("name", &Concept::name), field("event", &Concept::event), field("claude", &Concept::claude),
    field("desktop", &Concept::desktop), field("codex", &Concept::codex), field("notDesktop", &Concept::notDesktop),
    field("na", &Concept::na), field("gap", &Concept::gap));

const auto reportFields = std::make_tuple(
    field("checked", &Report::checked), field("baseline", &Report::baseline), field("origin", &Report::origin),
    field("days", &Report::days), field("attention", &Report::attention), field("sources", &Report::sources),
    field("map", &Report::map));

}  // namespace

void Field::add(const std::set<std::string>& types) {
    ++n;
    for (const auto& type : types)
        if (std::find(t.begin(), t.end(), type) == t.end()) t.push_back(type);
    std::sort(t.begin(), t.end());
}

JSON_FIELDS_MEMBERS(Field, fieldFields)
JSON_FIELDS_MEMBERS(Kind, kindFields)
JSON_FIELDS_MEMBERS(Source, sourceFields)
JSON_FIELDS_MEMBERS(Baseline, baselineFields)
JSON_FIELDS_MEMBERS(Use, useFields)
JSON_FIELDS_MEMBERS(Row, rowFields)
JSON_FIELDS_MEMBERS(Concept, conceptFields)
JSON_FIELDS_MEMBERS(Report, reportFields)

}  // namespace Drift
