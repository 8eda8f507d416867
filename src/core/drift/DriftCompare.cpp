#include "core/drift/DriftCompare.hpp"

#include "core/drift/DriftScan.hpp"
#include "core/drift/DriftSource.hpp"
#include "kit/text/Regex.hpp"
#include "kit/text/Text.hpp"

#include <algorithm>

namespace Drift {

namespace {

constexpr double attentionRate = 0.001;
constexpr std::int64_t newFieldRecords = 3;
constexpr std::int64_t examinedKindRecords = 20;
constexpr double establishedShare = 0.9;
constexpr double disappearedShare = 0.1;
constexpr std::int64_t examinedSourceRecords = 500;
constexpr double disappearedKindShare = 0.02;
constexpr int minimumScore = 4;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string joined(const std::vector<std::string>& types) {
    std::string text;
    for (const auto& type : types) text += (text.empty() ? "" : "|") + type;
    return text;
}

// The greatest version, the first met among equals; nothing for none.
std::optional<std::string> greatest(const std::map<std::string, std::int64_t>& versions) {
    std::optional<std::string> best;
    for (const auto& [version, n] : versions)
        if (!best || compareVersions(version, *best) > 0) best = version;
    return best;
}

int rank(std::string_view status) {
    if (status == "unseen") return 1;
    if (status == "type changed") return 2;
    if (status == "gone") return 3;
    return 0;
}

// "kind path" split at its first blank.
std::pair<std::string, std::string> splitReference(std::string_view reference) {
    const auto space = reference.find(' ');
    if (space == std::string_view::npos) return {std::string(reference), ""};
    return {std::string(reference.substr(0, space)), std::string(reference.substr(space + 1))};
}

bool holds(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string leaf(std::string_view path) {
    std::string rest(path.substr(parent(path).size()));
    const auto trimmed = [](char c) { return c == '.' || c == '[' || c == ']'; };
    while (!rest.empty() && trimmed(rest.front())) rest.erase(0, 1);
    while (!rest.empty() && trimmed(rest.back())) rest.pop_back();
    return Text::lower(rest);
}

void compareFields(const std::string& kind, const Kind& now, const Kind* before, Row& row) {
    for (const auto& [path, field] : now.fields) {
        const auto held = before ? before->fields.find(path) : std::map<std::string, Field>::const_iterator{};
        if (before && held != before->fields.end()) {
            const bool newType = std::any_of(field.t.begin(), field.t.end(), [&](const std::string& type) {
                return type != "null" && !holds(held->second.t, type);
            });
            if (newType)
                row.types_changed.push_back(kind + " " + path + ": " + joined(held->second.t) + " \u2192 " +
                                            joined(field.t));
            continue;
        }
        const bool listed = now.n >= newFieldRecords ? field.n >= newFieldRecords : field.n == now.n;
        if (listed) row.fields_appeared.push_back(kind + " " + path + ": " + joined(field.t));
    }
    const std::int64_t examined = kind.starts_with("table:") ? 1 : examinedKindRecords;
    if (!before || before->n < 1 || now.n < examined) return;
    for (const auto& [path, field] : before->fields) {
        const auto current = now.fields.find(path);
        const std::int64_t seen = current == now.fields.end() ? 0 : current->second.n;
        if (double(field.n) >= establishedShare * double(before->n) && double(seen) < disappearedShare * double(now.n))
            row.fields_disappeared.push_back(kind + " " + path);
    }
}

void features(const std::string& source, const Source& before, const Source& now, Row& row) {
    const auto pairs = uses(source);
    row.reads = std::int64_t(pairs.size());
    for (const auto& [feature, reference] : pairs) {
        const auto [kind, path] = splitReference(reference);
        std::string status = "ok";
        std::optional<std::string> suggestion;
        const auto found = now.kinds.find(kind);
        if (holds(row.fields_disappeared, reference) || holds(row.kinds_disappeared, kind)) {
            status = "gone";
            suggestion = instead(reference, before.kinds, now.kinds, row);
        } else if (std::any_of(row.types_changed.begin(), row.types_changed.end(),
                               [&](const std::string& entry) { return entry.starts_with(reference + ":"); })) {
            status = "type changed";
        } else if (found == now.kinds.end() || !found->second.fields.contains(path)) {
            status = "unseen";
        }
        if (status != "ok") row.impact.push_back({reference, feature, status, suggestion});
        auto held = row.features.find(feature);
        if (held == row.features.end()) row.features.emplace(feature, status);
        else if (rank(status) >= rank(held->second)) held->second = status;
    }
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            auto runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
            while (runA.size() > 1 && runA.front() == '0') runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0') runB.remove_prefix(1);
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB)) return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return (unsigned char)a[i] < (unsigned char)b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::string parent(std::string_view path) {
    static const Regex lastStep(R"((\.|\[\]<[^>]*>|\[\])[^.\[]*$)");
    const icu::UnicodeString wide = utf16(path);
    const auto spans = lastStep.findAll16(wide);
    if (spans.empty()) return "";
    return utf8(wide.tempSubString(0, spans.front().start));
}

std::vector<std::pair<std::string, std::string>> uses(std::string_view source) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& feature : concepts()) {
        const auto add = [&](const std::string& reference) { pairs.emplace_back(feature.name, reference); };
        if (source == "codex") {
            std::for_each(feature.codex.begin(), feature.codex.end(), add);
        } else if (source == "claude-desktop") {
            for (const auto& reference : feature.claude)
                if (!holds(feature.notDesktop, reference)) add(reference);
            std::for_each(feature.desktop.begin(), feature.desktop.end(), add);
        } else {
            std::for_each(feature.claude.begin(), feature.claude.end(), add);
        }
    }
    return pairs;
}

std::optional<std::string> instead(const std::string& reference, const std::map<std::string, Kind>& baseline,
                                   const std::map<std::string, Kind>& current, const Row& row) {
    const auto [kind, path] = splitReference(reference);
    std::vector<std::string> oldTypes;
    if (const auto before = baseline.find(kind); before != baseline.end())
        if (const auto field = before->second.fields.find(path); field != before->second.fields.end())
            oldTypes = field->second.t;
    std::vector<std::string> candidates = {kind};
    candidates.insert(candidates.end(), row.kinds_appeared.begin(), row.kinds_appeared.end());
    const std::string pathParent = parent(path);
    const std::string pathLeaf = leaf(path);
    std::optional<std::string> best;
    int bestScore = 0;
    for (const auto& candidate : candidates) {
        const auto now = current.find(candidate);
        if (now == current.end()) continue;
        const auto before = baseline.find(candidate);
        for (const auto& [other, field] : now->second.fields) {
            if (before != baseline.end() && before->second.fields.contains(other)) continue;
            if (candidate != kind && other != path) continue;
            const std::string otherLeaf = leaf(other);
            int score = 0;
            if (parent(other) == pathParent) score += 2;
            if (field.t == oldTypes) score += 2;
            if (otherLeaf.find(pathLeaf) != std::string::npos || pathLeaf.find(otherLeaf) != std::string::npos) score += 2;
            if (candidate != kind) score += 3;
            if (score >= minimumScore && score > bestScore) {
                bestScore = score;
                best = candidate + " " + other;
            }
        }
    }
    return best;
}

Row compare(const std::string& source, const Source& baseline, const Source& current) {
    Row row;
    row.source = source;
    row.version = greatest(current.versions);
    row.baseline_version = greatest(baseline.versions);
    row.records = current.records;
    row.files = current.files;
    row.parse_errors = current.errors;
    if (current.errors != 0)
        row.parse_error_rate = double(current.errors) / (double(current.errors) + double(current.records));
    for (const auto& [kind, found] : current.kinds) {
        if (unknown(source, kind)) row.unknown_kinds[kind] = found.n;
        const auto before = baseline.kinds.find(kind);
        if (before == baseline.kinds.end()) row.kinds_appeared.push_back(kind);
        compareFields(kind, found, before == baseline.kinds.end() ? nullptr : &before->second, row);
    }
    if (current.records >= examinedSourceRecords)
        for (const auto& [kind, found] : baseline.kinds)
            if (!current.kinds.contains(kind) && double(found.n) >= disappearedKindShare * double(baseline.records))
                row.kinds_disappeared.push_back(kind);
    features(source, baseline, current, row);
    const bool changed = !row.kinds_appeared.empty() || !row.kinds_disappeared.empty() ||
                         !row.fields_appeared.empty() || !row.fields_disappeared.empty() || !row.types_changed.empty();
    row.status = changed ? "changed" : current.records > 0 ? "unchanged" : "no-data";
    return row;
}

Report report(const Baseline& baseline, const Sources& current, double days, Date now) {
    Report result;
    result.checked = Time::string(now);
    result.baseline = baseline.taken;
    result.days = days;
    for (const auto name : sources) {
        const std::string source(name);
        const auto before = baseline.sources.find(source);
        const auto found = current.find(source);
        result.sources.push_back(compare(source, before == baseline.sources.end() ? Source{} : before->second,
                                         found == current.end() ? Source{} : found->second));
    }
    result.attention = std::any_of(result.sources.begin(), result.sources.end(), [](const Row& row) {
        return row.status == "changed" || row.parse_error_rate > attentionRate;
    });
    result.map = concepts();
    return result;
}

}  // namespace Drift
