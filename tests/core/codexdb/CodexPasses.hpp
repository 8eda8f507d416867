#pragma once
// What the tests of the reader of Codex's history share: a fixed time, items and passes.
#include "core/codexdb/CodexDB.hpp"
#include "kit/store/Store.hpp"

#include "FakeClock.hpp"
#include "FakeDefaults.hpp"
#include "FakeLog.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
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

using Texts = std::map<std::string, std::string>;  // an event's ref to its text

// The companion's side: one store and the reader over it, made again as a start does.
struct Companion {
    explicit Companion(std::string folder) : dir(std::move(folder)) { start(); }

    void start() {
        reader = std::make_unique<CodexDB>(store, dir, "/home/u", Redactor("/home/u", "", defaults, log), clock, log);
        reader->commit = [this](const CodexHistory::Counts& counts, const std::function<void()>& writes) {
            return store.transaction([&] {
                writes();
                for (const auto& [version, count] : counts) records += count.records + count.errors;
            });
        };
    }
    bool pass(const CodexHistory::Limits& limits = kLimits) { return passOver(*reader, false, limits); }
    Texts texts(const std::string& session) {
        Texts texts;
        for (const auto& event : store.events(session)) texts[event.src.ref] = textAt(event.detail, "text").value_or("?");
        return texts;
    }
    std::int64_t lastChange() { return store.changes(0, 1000).lastSeq; }
    // The refs of the events written after a change number, each as often as it was written.
    std::multiset<std::string> writtenAfter(std::int64_t seq) {
        std::multiset<std::string> refs;
        for (const auto& [at, event] : store.changes(seq, 1000).events) refs.insert(event.session + " " + event.src.ref);
        return refs;
    }

    FakeClock clock{kNowMs};
    FakeLog log;
    FakeDefaults defaults;
    Store store{":memory:", log, clock};
    std::string dir;
    std::unique_ptr<CodexDB> reader;
    std::int64_t records = 0;  // item rows counted
};

}  // namespace CodexPasses
