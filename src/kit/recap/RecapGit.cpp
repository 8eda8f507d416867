#include "kit/recap/RecapGit.hpp"

#include "kit/json/JSON.hpp"
#include "kit/text/PathText.hpp"
#include "kit/time/LocalCalendar.hpp"
#include "platform/process/ProcessRunner.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <filesystem>
#include <set>
#include <sstream>

namespace Recap {
namespace {

const std::string gitPath = "/usr/bin/git";

// Git in `folder`, with nothing of the repository's configuration that would start another
// program (fsmonitor), plus no optional index writes that could collide with an agent's own
// git commands. Standard output alone: a warning on standard error is not a line of output.
// Absent unless git exits with status 0.
std::optional<std::string> git(ProcessRunner& runner, const std::string& folder, std::vector<std::string> arguments) {
    std::vector<std::string> all = {"-c", "core.fsmonitor=false", "--no-optional-locks", "-C", folder};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto result = runner.output(gitPath, all);
    if (!result.ok) return std::nullopt;
    return std::move(result.out);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line, '\n');)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::optional<std::int64_t> decimal(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Split at tabs, dropping empty pieces; at most `limit` pieces, the last one keeping the rest.
std::vector<std::string> tabPieces(const std::string& line, std::size_t limit) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    while (from <= line.size()) {
        const auto tab = pieces.size() + 1 < limit ? line.find('\t', from) : std::string::npos;
        std::string piece = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (tab == std::string::npos) break;
        from = tab + 1;
    }
    return pieces;
}

// "2026-03-08T23:00:00Z": UTC, whole seconds.
std::string isoSeconds(Date date) { return Time::string(date).erase(19, 4); }

bool isFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path + "/.git", error) || std::filesystem::exists(path, error);
}

std::optional<std::int64_t> field(const nlohmann::json& value, const char* key) {
    if (!value.is_object() || !value.contains(key) || !value[key].is_number_integer()) return std::nullopt;
    return value[key].get<std::int64_t>();
}

std::optional<std::string> textField(const nlohmann::json& value, const char* key) {
    if (!value.is_object() || !value.contains(key) || !value[key].is_string()) return std::nullopt;
    return value[key].get<std::string>();
}

template <class T>
std::optional<std::vector<T>> listOf(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<T> out;
    for (const auto& element : value) {
        auto item = T::fromJSON(element);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
    }
    return out;
}

}  // namespace

nlohmann::json GitRow::toJSON() const {
    return {{"commit", commit}, {"file", file}, {"project", project}, {"added", added}, {"removed", removed}};
}

std::optional<GitRow> GitRow::fromJSON(const nlohmann::json& value) {
    auto commit = textField(value, "commit"), file = textField(value, "file"), project = textField(value, "project");
    auto added = field(value, "added"), removed = field(value, "removed");
    if (!commit || !file || !project || !added || !removed) return std::nullopt;
    return GitRow{*commit, *file, *project, *added, *removed};
}

nlohmann::json RepoState::toJSON() const {
    return {{"project", project}, {"ahead", ahead}, {"dirty_files", dirty_files}, {"dirty_lines", dirty_lines},
            {"remote", remote}};
}

std::optional<RepoState> RepoState::fromJSON(const nlohmann::json& value) {
    auto project = textField(value, "project");
    auto ahead = field(value, "ahead"), files = field(value, "dirty_files"), changed = field(value, "dirty_lines");
    if (!project || !ahead || !files || !changed || !value.contains("remote") || !value["remote"].is_boolean())
        return std::nullopt;
    return RepoState{*project, *ahead, *files, *changed, value["remote"].get<bool>()};
}

nlohmann::json GitDay::toJSON() const {
    nlohmann::json out = {{"day", day}, {"rows", nlohmann::json::array()}};
    for (const GitRow& row : rows) out["rows"].push_back(row.toJSON());
    if (status) {
        out["status"] = nlohmann::json::array();
        for (const RepoState& state : *status) out["status"].push_back(state.toJSON());
    }
    return out;
}

std::string GitDay::text() const { return jsonText(toJSON()); }

std::optional<GitDay> GitDay::fromJSON(const nlohmann::json& value) {
    auto day = textField(value, "day");
    auto rows = value.is_object() && value.contains("rows") ? listOf<GitRow>(value["rows"]) : std::nullopt;
    if (!day || !rows) return std::nullopt;
    GitDay out{*day, std::move(*rows), std::nullopt};
    if (value.contains("status")) {
        out.status = listOf<RepoState>(value["status"]);
        if (!out.status) return std::nullopt;
    }
    return out;
}

std::vector<RepoState> gitStatus(ProcessRunner& runner, const Dirs& dirs) {
    std::vector<RepoState> states;
    std::set<std::string> repositories;
    for (const auto& [folder, label] : dirs) {
        const auto top = git(runner, folder, {"rev-parse", "--show-toplevel"});
        if (!top || !repositories.insert(trimmed(*top)).second) continue;
        const std::string repository = trimmed(*top);
        const auto remotes = git(runner, repository, {"remote"});
        const auto ahead = git(runner, repository, {"rev-list", "--count", "HEAD", "--not", "--remotes"});
        const auto status = git(runner, repository, {"status", "--porcelain"});
        const auto diff = git(runner, repository, {"diff", "--no-ext-diff", "--no-textconv", "HEAD", "--numstat"});

        RepoState state{label, 0, 0, 0, remotes && !trimmed(*remotes).empty()};
        if (ahead) state.ahead = decimal(trimmed(*ahead)).value_or(0);
        if (status) state.dirty_files = std::int64_t(lines(trimmed(*status)).size());
        for (const std::string& line : diff ? lines(trimmed(*diff)) : std::vector<std::string>{}) {
            const auto pieces = tabPieces(line, std::string::npos);
            for (std::size_t i = 0; i < 2 && i < pieces.size(); ++i) state.dirty_lines += decimal(pieces[i]).value_or(0);
        }
        states.push_back(std::move(state));
    }
    return states;
}

std::vector<GitRow> gitRows(ProcessRunner& runner, const LocalCalendar& calendar, Date date, const Dirs& dirs) {
    const auto window = calendar.dayWindow(date);
    // "--since" alone stops the walk at the first older commit and so misses the day's commits
    // behind one with an earlier date; as a filter it looks at every commit.
    const std::string since = "--since-as-filter=" + isoSeconds(window.from);
    const std::string until = "--until=" + isoSeconds(window.to);
    std::set<std::string> commits;
    std::vector<GitRow> rows;
    for (const auto& [folder, label] : dirs) {
        if (!isFolder(folder)) continue;
        const auto log = git(runner, folder, {"log", "--all", "--no-merges", since, until, "--numstat",
                                              "--no-ext-diff", "--no-textconv", "--format=@%H"});
        if (!log) continue;
        std::string current;
        bool skipping = false;
        for (const std::string& line : lines(*log)) {
            if (line.front() == '@') {
                current = line.substr(1);
                skipping = !commits.insert(current).second;
                continue;
            }
            if (skipping) continue;
            const auto pieces = tabPieces(line, 3);
            if (pieces.size() != 3) continue;
            const auto added = decimal(pieces[0]), removed = decimal(pieces[1]);
            if (!added || !removed) continue;
            rows.push_back({current, basename(pieces[2]), label, *added, *removed});
        }
    }
    return rows;
}

}  // namespace Recap
