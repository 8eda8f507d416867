#pragma once
// Header-only, so that the benchmarks can use it without the test support library.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The real agent logs kept beside the project for tests and benchmarks (never copied into it).
namespace Corpus {

// The corpus folder: $REVEDOZOVEZ_CORPUS when set (a build in a worktree elsewhere can point
// at it), else the folder the build names. May not exist.
inline std::string root() {
    if (const char* override = std::getenv("REVEDOZOVEZ_CORPUS"); override && *override) return override;
    return REVEDOZOVEZ_CORPUS;
}

// Every ".jsonl" file below `folder` whose name passes `wanted`, sorted; none when the folder is absent.
template <class Predicate>
std::vector<std::string> logs(const std::string& folder, Predicate wanted) {
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (it->is_regular_file(error) && path.extension() == ".jsonl" && wanted(path.filename().string()))
            found.push_back(path.string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Claude Code transcripts: every log but Codex rollouts and the "expected-" result files that
// some sources keep beside their transcripts.
inline std::vector<std::string> claudeLogs(const std::string& folder = root()) {
    return logs(folder, [](const std::string& name) {
        return !name.starts_with("rollout-") && !name.starts_with("expected-");
    });
}

// Codex rollouts.
inline std::vector<std::string> codexRollouts(const std::string& folder = root()) {
    return logs(folder, [](const std::string& name) { return name.starts_with("rollout-"); });
}

// Every text value, at any depth, of every record of the Claude transcripts and Codex rollouts.
inline std::vector<std::string> texts() {
    std::vector<std::string> found;
    const auto collect = [&](const auto& self, const nlohmann::json& value) -> void {
        if (value.is_string()) found.push_back(value.get<std::string>());
        else if (value.is_structured())
            for (const auto& item : value) self(self, item);
    };
    auto files = claudeLogs();
    for (const auto& rollout : codexRollouts()) files.push_back(rollout);
    for (const auto& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) collect(collect, nlohmann::json::parse(line, nullptr, false));
    }
    return found;
}

// Lays the corpus out as an agent user's home: Claude transcripts under ~/.claude/projects
// (in eight project folders), Codex rollouts under ~/.codex/sessions. The bytes placed.
inline std::int64_t placeInHome(const std::string& home) {
    std::int64_t bytes = 0;
    auto place = [&](const std::string& from, const std::string& to) {
        std::filesystem::create_directories(std::filesystem::path(to).parent_path());
        std::error_code error;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        if (!error) bytes += std::int64_t(std::filesystem::file_size(to));
    };
    int n = 0;
    for (const auto& log : claudeLogs())
        place(log, home + "/.claude/projects/p" + std::to_string(n++ % 8) + "/" +
                       std::filesystem::path(log).filename().string());
    for (const auto& log : codexRollouts())
        place(log, home + "/.codex/sessions/2026/01/0" + std::to_string(n++ % 8 + 1) + "/" +
                       std::filesystem::path(log).filename().string());
    return bytes;
}

}  // namespace Corpus
