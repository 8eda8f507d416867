#include "core/health/HealthReport.hpp"

#include "core/drift/DriftPlain.hpp"
#include "core/drift/DriftSource.hpp"
#include "kit/json/JSON.hpp"
#include "kit/json/JsonRead.hpp"
#include "kit/text/Regex.hpp"
#include "kit/text/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace Health {

namespace {

// "source version…": leading blanks skipped, the source up to the next blank, the rest whole.
std::optional<std::pair<std::string, std::string>> split(std::string_view key) {
    const auto start = key.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    key.remove_prefix(start);
    const auto space = key.find(' ');
    if (space == std::string_view::npos || space + 1 == key.size()) return std::nullopt;
    return std::pair{std::string(key.substr(0, space)), std::string(key.substr(space + 1))};
}

bool knownSource(std::string_view source) {
    return std::find(Drift::sources.begin(), Drift::sources.end(), source) != Drift::sources.end();
}

std::int64_t capped(std::int64_t n) { return std::min(n, cap); }

// The 19 most frequent kinds by name, the rest summed under "*" (with a "*" among the 19).
std::map<std::string, std::int64_t> rowKinds(const std::map<std::string, std::int64_t, std::less<>>& kinds) {
    std::vector<std::pair<std::string, std::int64_t>> sorted(kinds.begin(), kinds.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::map<std::string, std::int64_t> named;
    std::int64_t rest = 0;
    std::int64_t namedStar = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto& [name, n] = sorted[i];
        if (i >= namedKinds) {
            rest = saturatingAdd(rest, n);
            continue;
        }
        named[name] = capped(n);
        if (name == "*") namedStar = n;
    }
    if (rest >= 1) named["*"] = capped(saturatingAdd(rest, namedStar));
    return named;
}

}  // namespace

std::string encode(const Report& report) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : report.rows) {
        nlohmann::json kinds = nlohmann::json::object();
        for (const auto& [name, n] : row.unknown) kinds[name] = n;
        rows.push_back({{"source", row.source},
                        {"version", row.version},
                        {"records", row.records},
                        {"events", row.events},
                        {"errors", row.errors},
                        {"unknown", kinds}});
    }
    return jsonText(nlohmann::json{{"app", report.app}, {"rows", rows}});
}

bool read(const nlohmann::json& value, Row& out) {
    return value.is_object() && JsonRead::required(value, "source", out.source) &&
           JsonRead::required(value, "version", out.version) && JsonRead::required(value, "records", out.records) &&
           JsonRead::required(value, "events", out.events) && JsonRead::required(value, "errors", out.errors) &&
           JsonRead::required(value, "unknown", out.unknown);
}

bool read(const nlohmann::json& value, Report& out) {
    return value.is_object() && JsonRead::required(value, "app", out.app) && JsonRead::required(value, "rows", out.rows);
}

std::optional<std::string> version(std::string_view text) {
    static const Regex pattern("^[0-9][0-9A-Za-z.+-]{0,31}$");
    if (!pattern.matches(text)) return std::nullopt;
    return std::string(text);
}

std::string kind(std::string_view text, const Redactor& redact) {
    if (Text::characterCount(text) > longestKind) return "*";
    std::size_t start = 0;
    for (;;) {
        const auto end = std::min(text.find_first_of("/:", start), text.size());
        if (!Drift::plain(text.substr(start, end - start), redact)) return "*";
        if (end == text.size()) return std::string(text);
        start = end + 1;
    }
}

std::optional<Report> report(std::string_view app, const Counts& counts, const Redactor& redact) {
    const auto appVersion = version(app);
    if (!appVersion) return std::nullopt;
    std::map<std::pair<std::string, std::string>, Count> bySourceVersion;
    for (const auto& [key, count] : counts) {
        const auto parts = split(key);
        if (!parts || !knownSource(parts->first)) continue;
        Count sanitised{count.records, count.events, count.errors, {}};
        for (const auto& [name, n] : count.unknown) {
            auto& sum = sanitised.unknown[kind(name, redact)];
            sum = saturatingAdd(sum, n);
        }
        bySourceVersion[{parts->first, version(parts->second).value_or("unknown")}].add(sanitised);
    }
    std::vector<std::pair<std::pair<std::string, std::string>, Count>> entries;
    for (auto& [key, count] : bySourceVersion)
        if (saturatingAdd(count.records, count.errors) > 0) entries.emplace_back(key, std::move(count));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second.records > b.second.records; });
    if (entries.empty()) return std::nullopt;
    Report result{*appVersion, {}};
    for (std::size_t i = 0; i < std::min(entries.size(), maxRows); ++i) {
        const auto& [key, count] = entries[i];
        result.rows.push_back({key.first, key.second, capped(count.records), capped(count.events),
                               capped(count.errors), rowKinds(count.unknown)});
    }
    return result;
}

}  // namespace Health
