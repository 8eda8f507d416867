#pragma once
#include "kit/time/Time.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class LocalCalendar;
class ProcessRunner;

// The day's git record for the phone and the day recap: which files each commit of a local
// day changed, and for today the state of each repository. Git runs as "/usr/bin/git" with
// the repository's own hooks into our process switched off (no fsmonitor program, no external
// diff or text conversion), since the folders come from agent logs.
namespace Recap {

struct GitRow {
    std::string commit;  // full hash
    std::string file;    // last path component
    std::string project;
    std::int64_t added = 0;
    std::int64_t removed = 0;

    nlohmann::json toJSON() const;
    static std::optional<GitRow> fromJSON(const nlohmann::json& value);
    bool operator==(const GitRow&) const = default;
};

struct RepoState {
    std::string project;
    std::int64_t ahead = 0;        // commits on no remote-tracking branch
    std::int64_t dirty_files = 0;  // changed or untracked entries
    std::int64_t dirty_lines = 0;  // lines added plus removed against HEAD
    bool remote = false;

    nlohmann::json toJSON() const;
    static std::optional<RepoState> fromJSON(const nlohmann::json& value);
    bool operator==(const RepoState&) const = default;
};

struct GitDay {
    std::string day;  // "yyyy-MM-dd"
    std::vector<GitRow> rows;
    std::optional<std::vector<RepoState>> status;  // today only

    // Keys sorted; "status" left out when absent.
    nlohmann::json toJSON() const;
    // Compact with sorted keys: the text that is hashed and sent.
    std::string text() const;
    static std::optional<GitDay> fromJSON(const nlohmann::json& value);
    bool operator==(const GitDay&) const = default;
};

// Working folder ("~" already expanded) -> project label.
using Dirs = std::map<std::string, std::string>;

// One state per repository, in folder order; the first folder of a repository names it.
std::vector<RepoState> gitStatus(ProcessRunner& runner, const Dirs& dirs);
// One row per changed text file of each commit (merges left out) of the local day holding
// `date`, on any branch; a commit found through several folders is listed once.
std::vector<GitRow> gitRows(ProcessRunner& runner, const LocalCalendar& calendar, Date date, const Dirs& dirs);

}  // namespace Recap
