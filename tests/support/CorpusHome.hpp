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
    CorpusHome() : CorpusHome(Empty{}) {
        if (!home_.empty()) bytes_ = Corpus::placeInHome(home_);
    }
    // An empty home, for the caller to fill.
    struct Empty {};
    explicit CorpusHome(Empty) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_corpus.XXXXXX").string();
        home_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~CorpusHome() {
        if (!home_.empty()) std::filesystem::remove_all(home_);
    }
    const std::string& home() const { return home_; }
    std::int64_t bytes() const { return bytes_; }

private:
    std::string home_;
    std::int64_t bytes_ = 0;
};
