#pragma once
// What the tests of the reader of Codex's history share: a fixed time, items and passes.
#include "core/codexdb/CodexDB.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace CodexPasses {

constexpr std::int64_t kNowMs = 1'735'689'600'000;  // 2025-01-01T00:00:00Z
constexpr std::int64_t kDayMs = 86'400'000;
constexpr double kBackfill = 259'200;

inline std::string prompt(const std::string& id, const std::string& text) {
    return nlohmann::json{{"id", id}, {"type", "userMessage"}, {"content", {{{"type", "text"}, {"text", text}}}}}
        .dump();
}
inline std::string message(const std::string& id, const std::string& text) {
    return nlohmann::json{{"id", id}, {"type", "agentMessage"}, {"text", text}}.dump();
}

// The ingester's limits; the fake clock never ends a slice by its time.
constexpr CodexHistory::Limits kLimits{1 << 20, 100, std::uint64_t(64) << 20};

// One pass, slice by slice as the ingester asks for them; whether it stored anything.
inline bool passOver(CodexHistory& reader, bool backfillAll, const CodexHistory::Limits& limits = kLimits) {
    reader.begin(backfillAll, kBackfill);
    bool stored = false;
    for (;;) {
        const auto slice = reader.next(limits);
        stored = stored || slice.stored;
        if (!slice.more) return stored;
    }
}

}  // namespace CodexPasses
