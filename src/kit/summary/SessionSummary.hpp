#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// JSON forms of the summary records (toJSON / fromJSON): keys are the field names and absent
// optionals are left out. Reading ignores unknown keys, takes null for an absent optional, and
// gives nothing on a missing required key or a value of the wrong kind.

// One terminal command, or a run of identical consecutive ones, with its one-line result.
struct CommandCard {
    std::string id;        // the first event's id
    std::string ts;        // the first event's ts
    std::string category;  // "git", "test", "install", "build", "net", "fs" or "other"
    std::string command;   // the short form shown, and compared to join runs
    std::string full;      // the whole command text
    std::string status;
    std::optional<int64_t> exit_code;
    std::optional<double> duration_ms;
    std::string output;
    int64_t repeats = 1;

    nlohmann::json toJSON() const;
    [[nodiscard]] static std::optional<CommandCard> fromJSON(const nlohmann::json& value);
    bool operator==(const CommandCard&) const = default;
};

// The rule-made summary of one session segment, possibly dressed with cached LLM words.
struct SessionSummary {
    std::string id;  // session "@" start: also the key of its cached LLM words
    std::string session;
    std::string agent;
    std::string title;
    std::optional<std::string> cwd_label;
    std::string start;
    std::string end;
    std::map<std::string, int64_t> counts;  // events per type
    int64_t failures = 0;
    std::optional<double> cost_usd;
    std::optional<bool> cost_estimated;  // true when cost_usd was estimated from token counts
    std::string line;
    bool llm = false;
    std::vector<CommandCard> cards;
    bool running = false;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::map<std::string, int64_t>> models;
    std::optional<std::map<std::string, int64_t>> efforts;
    std::optional<int64_t> tokens_in;
    std::optional<int64_t> tokens_out;
    std::optional<int64_t> tokens_cache;
    std::optional<std::string> parent;
    std::optional<std::map<std::string, std::string>> replies;  // reply event id -> short text

    nlohmann::json toJSON() const;
    [[nodiscard]] static std::optional<SessionSummary> fromJSON(const nlohmann::json& value);
    bool operator==(const SessionSummary&) const = default;
};
