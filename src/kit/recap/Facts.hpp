#pragma once
#include "kit/recap/RecapGit.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The condensed record of one local day of agent work (or of one session segment): counts,
// short ranked lists for display, the previous day's counts, git lines and token spend.
// Plain values; each type's JSON keys are its field names, absent optionals are left out,
// and reading requires every other key (see kit/json/JsonFields.hpp).
namespace Recap {

// A named count: agent and sessions, hour and events, domain and visits, ...
struct Named {
    std::string name;
    std::int64_t n = 0;
    nlohmann::json toJSON() const;
    static std::optional<Named> fromJSON(const nlohmann::json& value);
};

// One command run as shown.
struct Cmd {
    std::string c;
    std::string s;
    std::string cat;
    nlohmann::json toJSON() const;
    static std::optional<Cmd> fromJSON(const nlohmann::json& value);
};

// One command verb with its runs, failures and a few samples.
struct CmdGroup {
    std::string name;
    std::int64_t n = 0;
    std::int64_t fails = 0;
    std::vector<Cmd> samples;
    nlohmann::json toJSON() const;
    static std::optional<CmdGroup> fromJSON(const nlohmann::json& value);
};

struct FileStat {
    std::string name;
    std::int64_t edits = 0;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::optional<std::string> project;
    std::optional<std::string> first;
    std::optional<std::string> last;
    std::vector<std::string> titles;
    std::optional<std::int64_t> sessions;
    nlohmann::json toJSON() const;
    static std::optional<FileStat> fromJSON(const nlohmann::json& value);
};

// One git moment: "commit", "branch", "pull", "push" or "pr".
struct GitItem {
    std::string k;
    std::string title;
    std::optional<std::string> project;
    std::string at;
    std::optional<std::string> detail;
    bool ok = true;
    nlohmann::json toJSON() const;
    static std::optional<GitItem> fromJSON(const nlohmann::json& value);
};

struct ProjectStat {
    std::string name;
    std::int64_t sessions = 0;
    std::int64_t minutes = 0;
    std::int64_t commands = 0;
    std::int64_t commits = 0;
    std::int64_t files = 0;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    nlohmann::json toJSON() const;
    static std::optional<ProjectStat> fromJSON(const nlohmann::json& value);
};

struct AgentStat {
    std::string name;
    std::int64_t sessions = 0;
    std::int64_t minutes = 0;
    std::int64_t commands = 0;
    std::int64_t files = 0;
    std::optional<double> cost;
    std::optional<bool> cost_estimated;  // true or absent, never false
    nlohmann::json toJSON() const;
    static std::optional<AgentStat> fromJSON(const nlohmann::json& value);
};

struct ErrItem {
    std::string c;
    std::string text;
    std::string at;
    std::optional<std::string> project;
    nlohmann::json toJSON() const;
    static std::optional<ErrItem> fromJSON(const nlohmann::json& value);
};

struct SessionStat {
    std::string title;
    std::string agent;
    std::string at;
    std::int64_t minutes = 0;
    std::int64_t commands = 0;
    std::int64_t files = 0;
    nlohmann::json toJSON() const;
    static std::optional<SessionStat> fromJSON(const nlohmann::json& value);
};

struct Quote {
    std::string text;
    std::string at;
    std::string agent;
    nlohmann::json toJSON() const;
    static std::optional<Quote> fromJSON(const nlohmann::json& value);
};

struct Spend {
    std::string project;
    double usd = 0;
    std::int64_t tokens = 0;
    nlohmann::json toJSON() const;
    static std::optional<Spend> fromJSON(const nlohmann::json& value);
};

struct Facts {
    std::string label;
    std::int64_t sessions = 0;
    std::vector<Named> agents;
    std::int64_t active_min = 0;
    std::string first;
    std::string last;
    std::optional<std::string> busiest_hour;
    std::vector<Named> hourly;
    std::int64_t prompts = 0;
    std::int64_t commands = 0;
    std::int64_t failed = 0;
    std::vector<CmdGroup> top_commands;
    std::vector<Cmd> stream;
    std::int64_t test_runs = 0;
    std::int64_t test_fails = 0;
    bool tests_green = false;
    std::optional<std::string> test_line;
    std::int64_t pulls = 0;
    std::int64_t commits = 0;
    std::int64_t pushes = 0;
    std::int64_t prs = 0;
    std::vector<std::string> commit_msgs;
    std::vector<GitItem> git_log;
    std::vector<std::string> git_projects;
    std::vector<Cmd> test_list;
    std::int64_t files = 0;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::vector<FileStat> top_files;
    std::vector<Named> apps;
    std::map<std::string, std::string> app_bundles;
    std::int64_t gui_actions = 0;
    std::int64_t screenshots = 0;
    std::vector<std::string> frames;
    std::int64_t web = 0;
    std::optional<double> cost_usd;
    bool cost_estimated = false;
    std::optional<Named> longest;
    std::vector<std::string> titles;
    std::int64_t ok_commands = 0;
    std::vector<ProjectStat> projects;
    std::vector<AgentStat> by_agent;
    std::vector<GitItem> prs_list;
    std::vector<ErrItem> errors;
    std::vector<FileStat> hot_files;
    std::vector<Named> domains;
    std::vector<Named> tools;
    std::vector<Quote> prompts_list;
    std::int64_t fixed = 0;
    std::vector<Named> fixed_list;
    std::vector<Named> gaps;
    std::vector<SessionStat> sessions_list;
    std::int64_t prev_commands = 0;
    std::int64_t prev_files = 0;
    std::int64_t prev_sessions = 0;
    std::int64_t prev_active_min = 0;
    std::int64_t streak = 0;
    std::vector<Spend> spend;
    double spend_usd = 0;
    std::int64_t spend_tokens = 0;
    std::vector<RepoState> repos;
    std::vector<std::string> asks;
    std::vector<std::string> earlier;
    nlohmann::json toJSON() const;
    static std::optional<Facts> fromJSON(const nlohmann::json& value);
};

}  // namespace Recap
