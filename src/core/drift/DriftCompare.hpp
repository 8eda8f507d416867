#pragma once
#include "core/drift/DriftRecords.hpp"
#include "kit/time/Time.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The drift comparison: a scan set against a baseline, source by source, and what the changes
// mean for the features. Pure functions; nothing in the resident process runs them.
namespace Drift {

// The 19 features with the log fields they are read from; built once.
const std::vector<Concept>& concepts();

// One row per source of `sources`, in that order; `now` is when the comparison ran.
Report report(const Baseline& baseline, const Sources& current, double days, Date now);
// One source: versions, counts, the five lists of changes, unknown kinds and features.
Row compare(const std::string& source, const Source& baseline, const Source& current);
// (feature name, "kind path") for each field the source's features rely on, in table order.
std::vector<std::pair<std::string, std::string>> uses(std::string_view source);
// A field that may have taken the place of a disappeared one ("kind path"), or nothing.
std::optional<std::string> instead(const std::string& reference, const std::map<std::string, Kind>& baseline,
                                   const std::map<std::string, Kind>& current, const Row& row);
// A field path without its last step ("payload.item.command" → "payload.item").
std::string parent(std::string_view path);
// Version texts compared with runs of digits read as numbers (of any length): <0, 0 or >0.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace Drift
