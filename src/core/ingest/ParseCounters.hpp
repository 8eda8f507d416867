#pragma once
#include "core/health/HealthCount.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What the ingester counts while it reads: the parse-health counters per source and agent
// version, and the signs of a changed log format that make the drift note. Everything but
// `driftNote` runs on the ingest queue; the note's three inputs are handed over under a lock so
// that the note can be read from any thread without waiting for the queue.
class ParseCounters {
public:
    // What a file's records have told about its agent.
    struct Agent {
        std::string source;  // "claude-code", "claude-desktop" or "codex"
        std::optional<std::string> version;
    };

    // What one record, or several in turn, told about their file's agent; read where the record
    // is decoded, on any thread.
    struct Told {
        std::optional<std::string> entrypoint;  // Claude's
        std::optional<std::string> version;
        static Told by(const std::string& path, const nlohmann::json& record);
        void then(const Told& later);
    };

    explicit ParseCounters(Health::Counts health = {});

    // The file's source-version key, "claude-code 2.0.14" or "codex unknown"; a record (not a
    // bad line) may reveal more about the file's agent, which is then remembered.
    std::string whose(const std::string& path, const Told* told);
    // Adds a count under a key.
    void tally(const std::string& key, const Health::Count& count);
    // Hands the counters over, leaving none.
    Health::Counts take();
    // Gives counters back (a report that was not delivered).
    void add(const Health::Counts& counts);
    // Whether the counters changed since `stored` was last taken.
    bool dirty() const { return healthDirty_; }
    // The text to keep under "health.counts", written in the transaction that counted.
    std::string stored();
    // That transaction's end: committed, the counters are what the store holds; refused, they go
    // back to what it held before, as the lines they counted will be read again.
    void settle(bool committed);
    // Forgets what every file told about its agent (a rescan).
    void forgetFiles() { agentOf_.clear(); }

    // A line that is no record, counted under its file's key.
    void badLine(const std::string& path);
    void unknownKind(const std::string& kind);
    void silentFile();
    void skippedFile(const std::string& path);
    std::int64_t badLines() const { return badLines_; }

    // "Agent log format may have changed — …", or absent when nothing points to it.
    std::optional<std::string> driftNote() const;
    static std::optional<std::string> driftNote(const std::map<std::string, std::int64_t>& unknownKinds,
                                                std::int64_t silentFiles, std::size_t skippedFiles);

private:
    Health::Counts health_;
    Health::Counts kept_;  // as the store holds them
    bool healthDirty_ = false;
    std::unordered_map<std::string, Agent> agentOf_;
    std::int64_t badLines_ = 0;

    mutable std::mutex noteLock_;  // guards the three below
    std::map<std::string, std::int64_t> unknownKinds_;
    std::int64_t silentFiles_ = 0;
    std::vector<std::string> skippedFiles_;
};
