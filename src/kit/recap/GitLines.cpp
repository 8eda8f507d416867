#include "kit/recap/GitLines.hpp"

#include "kit/json/JsonAccess.hpp"
#include "kit/recap/Lists.hpp"
#include "kit/store/Store.hpp"
#include "kit/text/PathText.hpp"
#include "kit/time/LocalCalendar.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace Recap {

namespace {

struct Stored {
    std::optional<std::vector<GitRow>> rows;  // absent: no usable record
    std::vector<RepoState> status;
};

Stored storedRecord(Store& store, const std::string& dayKey) {
    const auto value = jsonValue(store.get("git:" + dayKey));
    if (!value) return {};
    if (auto day = GitDay::fromJSON(*value)) return {std::move(day->rows), day->status.value_or(std::vector<RepoState>{})};
    if (!value->is_array()) return {};
    std::vector<GitRow> rows;
    for (const auto& item : *value) {
        auto row = GitRow::fromJSON(item);
        if (!row) return {};
        rows.push_back(std::move(*row));
    }
    return {std::move(rows), {}};
}

}  // namespace

Dirs gitDirs(const std::vector<SessionSummary>& blocks, const Context& context) {
    Dirs dirs;
    for (const SessionSummary& block : blocks) {
        if (block.agent == "system") continue;
        const auto cwd = textAt(context.summarizer.store().meta(block.session), "cwd");
        if (!cwd) continue;
        std::string folder = expandTilde(*cwd, context.home);
        if (dirs.contains(folder)) continue;
        std::string label = block.cwd_label.value_or(basename(folder));
        dirs.emplace(std::move(folder), std::move(label));
    }
    return dirs;
}

void gitLines(Facts& facts, Date date, const std::vector<SessionSummary>& blocks, const Context& context) {
    const LocalCalendar& calendar = context.summarizer.calendar();
    Stored stored = storedRecord(context.summarizer.store(), calendar.dayKey(date));
    facts.repos.clear();
    for (const RepoState& repo : stored.status)
        if (repo.ahead > 0 || repo.dirty_files > 0) facts.repos.push_back(repo);
    const std::vector<GitRow> rows =
        stored.rows ? std::move(*stored.rows) : gitRows(context.runner, calendar, date, gitDirs(blocks, context));
    if (rows.empty()) return;

    std::vector<FileStat> files;
    std::map<std::string, std::size_t> fileIndex;
    struct ProjectLines {
        std::int64_t added = 0, removed = 0;
        std::set<std::string> files;
    };
    std::map<std::string, ProjectLines> projects;
    for (const GitRow& row : rows) {
        auto [at, isNew] = fileIndex.try_emplace(row.file, files.size());
        if (isNew) files.push_back({row.file, 0, 0, 0, row.project, {}, {}, {}, {}});
        FileStat& file = files[at->second];
        file.edits = saturatingAdd(file.edits, 1);
        file.added = saturatingAdd(file.added, row.added);
        file.removed = saturatingAdd(file.removed, row.removed);
        ProjectLines& project = projects[row.project];
        project.added = saturatingAdd(project.added, row.added);
        project.removed = saturatingAdd(project.removed, row.removed);
        project.files.insert(row.file);
    }

    facts.files = std::int64_t(files.size());
    facts.added = facts.removed = 0;
    for (const FileStat& file : files) {
        facts.added = saturatingAdd(facts.added, file.added);
        facts.removed = saturatingAdd(facts.removed, file.removed);
    }
    std::sort(files.begin(), files.end(), [](const FileStat& a, const FileStat& b) {
        const std::int64_t left = saturatingAdd(a.added, a.removed), right = saturatingAdd(b.added, b.removed);
        return left != right ? left > right : textLess(a.name, b.name);
    });
    if (files.size() > 10) files.resize(10);
    facts.top_files = std::move(files);
    for (ProjectStat& project : facts.projects) {
        const auto found = projects.find(project.name);
        if (found == projects.end()) continue;
        project.added = found->second.added;
        project.removed = found->second.removed;
        project.files = std::int64_t(found->second.files.size());
    }
}

}  // namespace Recap
