#pragma once
#include "kit/store/Event.hpp"
#include "platform/formats/BoundedJson.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a log parser makes of one record. The ingester applies it in one store transaction:
// `drops` deleted by source key first, then `events` redacted and upserted in order, then each
// `meta` entry redacted and merged into that session's metadata. Texts are raw log text.
struct ParseOut {
    struct Meta {
        std::string session;
        JSONMap fields;
        bool operator==(const Meta&) const = default;
    };

    std::vector<Event> events;
    std::vector<Meta> meta;
    std::vector<Event> drops;

    bool operator==(const ParseOut&) const = default;
};

// Records deeper than this are refused whole, so no reader of a record can be driven into
// unbounded recursion by a hostile line.
inline constexpr int maxRecordDepth = maxJsonDepth;

// One log line as a record: a JSON object nested no deeper than `maxRecordDepth`; absent for
// anything else (not JSON, another JSON value, too deep). Never throws.
std::optional<nlohmann::json> decodeRecord(std::string_view line);

// Added and removed line counts of unified-diff lines; the "+++" and "---" file headers do
// not count.
std::pair<int64_t, int64_t> patchCounts(const std::vector<std::string>& lines);

// The event type of a computer-use action name ("left_click" -> "click"); absent for a name
// outside the known set. Case-sensitive.
std::optional<std::string> actionType(std::string_view action);
