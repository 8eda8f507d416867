#pragma once
#include "Corpus.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>


// A temporary home holding the corpus's Claude transcripts under ~/.claude/projects and its
// Codex rollouts under ~/.codex/sessions, removed afterwards.
class CorpusHome {
public:
    CorpusHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_corpus.XXXXXX").string();
        home_ = mkdtemp(pattern.data()) ? pattern : "";
        if (home_.empty()) return;
        int n = 0;
        for (const auto& log : Corpus::claudeLogs())
            place(log, home_ + "/.claude/projects/p" + std::to_string(n++ % 8) + "/" + std::filesystem::path(log).filename().string());
        for (const auto& log : Corpus::codexRollouts())
            place(log, home_ + "/.codex/sessions/2026/01/0" + std::to_string(n++ % 8 + 1) + "/" +
                           std::filesystem::path(log).filename().string());
    }
    ~CorpusHome() {
        if (!home_.empty()) std::filesystem::remove_all(home_);
    }
    const std::string& home() const { return home_; }
    std::int64_t bytes() const { return bytes_; }

private:
    void place(const std::string& from, const std::string& to) {
        std::filesystem::create_directories(std::filesystem::path(to).parent_path());
        std::error_code error;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        if (!error) bytes_ += std::int64_t(std::filesystem::file_size(to));
    }

    std::string home_;
    std::int64_t bytes_ = 0;
};
