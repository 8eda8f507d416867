#pragma once
#include "core/health/HealthCount.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Redactor;

namespace Health {

// One reported row: a source, an agent version and its counts.
struct Row {
    std::string source;   // "claude-code", "claude-desktop" or "codex"
    std::string version;  // passed `version`, else "unknown"
    std::int64_t records = 0;
    std::int64_t events = 0;
    std::int64_t errors = 0;
    std::map<std::string, std::int64_t> unknown;  // sanitised kind to count, at most 20 entries

    bool operator==(const Row&) const = default;
};

// The uploaded body: nothing but source names, version texts, plain kind names and counts.
struct Report {
    std::string app;
    std::vector<Row> rows;  // 1 to 12, most records first

    bool operator==(const Report&) const = default;
};

inline constexpr std::size_t maxRows = 12;
inline constexpr std::size_t namedKinds = 19;
inline constexpr std::size_t longestKind = 96;
inline constexpr std::int64_t cap = 10'000'000;

// Compact JSON with every key written.
std::string encode(const Report& report);
// Every key required, others ignored (with JsonRead::decode<Report>).
bool read(const nlohmann::json& value, Row& out);
bool read(const nlohmann::json& value, Report& out);

// The text when it is a version: a digit and up to 31 of letters, digits, ".", "+", "-".
std::optional<std::string> version(std::string_view text);
// The kind when it is at most 96 characters and each of its pieces between "/" and ":" is
// plain (Drift::plain), else "*".
std::string kind(std::string_view text, const Redactor& redact);
// The report of the counters; nothing when `app` is no version or no row has records or
// errors. Keys split into a source and a version part; unknown sources are left out and
// versions that fail join their source's "unknown" row.
std::optional<Report> report(std::string_view app, const Counts& counts, const Redactor& redact);

}  // namespace Health
