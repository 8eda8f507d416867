#pragma once
#include "kit/json/JsonFields.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The drift engine's records: what a scan of the logs finds and what a comparison with a
// baseline says. Each is coded as JSON with its field names as keys, both ways from one field
// list (kit/json/JsonFields.hpp): optionals left out when absent, every other key required when read
// (a missing one fails the whole document), keys that are not fields ignored, integers of 64 bits.
namespace Drift {

// Records inside lists and maps, and JsonRead::decode<T>, read through each record's fromJSON.
using JsonFields::read;

// The JSON types seen at one field path of one record kind.
struct Field {
    std::vector<std::string> t;  // type names, sorted, without repeats
    std::int64_t n = 0;          // records of the kind in which the path occurred

    // One more record: n + 1, and the types not held yet merged in.
    void add(const std::set<std::string>& types);
    nlohmann::json toJSON() const;
    static std::optional<Field> fromJSON(const nlohmann::json& value);
    bool operator==(const Field&) const = default;
};

struct Kind {
    std::int64_t n = 0;
    std::map<std::string, Field> fields;  // by field path
    nlohmann::json toJSON() const;
    static std::optional<Kind> fromJSON(const nlohmann::json& value);
    bool operator==(const Kind&) const = default;
};

struct Source {
    std::int64_t records = 0;
    std::int64_t errors = 0;
    std::int64_t files = 0;
    std::map<std::string, std::int64_t> versions;  // records per agent version
    std::map<std::string, Kind> kinds;             // by record kind
    nlohmann::json toJSON() const;
    static std::optional<Source> fromJSON(const nlohmann::json& value);
    bool operator==(const Source&) const = default;
};

// A scan by source name.
using Sources = std::map<std::string, Source>;

struct Baseline {
    std::string taken;  // a timestamp text
    double days = 0;
    Sources sources;
    nlohmann::json toJSON() const;
    static std::optional<Baseline> fromJSON(const nlohmann::json& value);
    bool operator==(const Baseline&) const = default;
};

// A parsed field that a feature relies on, with its state.
struct Use {
    std::string field;
    std::string feeds;
    std::string status;
    std::optional<std::string> instead;
    nlohmann::json toJSON() const;
    static std::optional<Use> fromJSON(const nlohmann::json& value);
    bool operator==(const Use&) const = default;
};

struct Row {
    std::string source;
    std::string status = "unchanged";
    std::optional<std::string> version;
    std::optional<std::string> baseline_version;
    std::int64_t records = 0;
    std::int64_t files = 0;
    std::vector<std::string> kinds_appeared;
    std::vector<std::string> kinds_disappeared;
    std::vector<std::string> fields_appeared;
    std::vector<std::string> fields_disappeared;
    std::vector<std::string> types_changed;
    std::map<std::string, std::int64_t> unknown_kinds;
    std::int64_t parse_errors = 0;
    double parse_error_rate = 0;
    std::int64_t reads = 0;
    std::map<std::string, std::string> features;
    std::vector<Use> impact;
    nlohmann::json toJSON() const;
    static std::optional<Row> fromJSON(const nlohmann::json& value);
    bool operator==(const Row&) const = default;
};

// A user-facing feature, the event field it becomes and the log fields it is read from.
struct Concept {
    std::string name;
    std::string event;
    std::vector<std::string> claude;
    std::vector<std::string> desktop;
    std::vector<std::string> codex;
    std::vector<std::string> notDesktop;
    std::map<std::string, std::string> na;
    std::map<std::string, std::string> gap;
    nlohmann::json toJSON() const;
    static std::optional<Concept> fromJSON(const nlohmann::json& value);
    bool operator==(const Concept&) const = default;
};

struct Report {
    std::string checked;
    std::string baseline;
    std::string origin = "mac";  // a stored value that peers read
    double days = 0;
    bool attention = false;
    std::vector<Row> sources;
    std::vector<Concept> map;
    nlohmann::json toJSON() const;
    static std::optional<Report> fromJSON(const nlohmann::json& value);
    bool operator==(const Report&) const = default;
};

}  // namespace Drift
