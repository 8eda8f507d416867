// Parsing throughput over the real agent logs of the corpus, as the ingester meets them: every
// line decoded and fed to a fresh parser per file. Reported as bytes per second (the log
// lines' size) and items per second (records). A log family adds one benchmark: its file
// selection from Corpus.hpp and a function that makes the parser of one file.
#include "../tests/support/Corpus.hpp"
#include "../tests/support/TestRedactor.hpp"
#include "core/parsers/ClaudeParser.hpp"
#include "core/parsers/CodexParser.hpp"
#include "platform/xdg/Applications.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct LogFile {
    std::string path;
    std::vector<std::string> lines;
};

struct LoadedLogs {
    std::vector<LogFile> files;
    int64_t bytes = 0;
    int64_t records = 0;
};

LoadedLogs load(const std::vector<std::string>& paths) {
    LoadedLogs logs;
    for (const auto& path : paths) {
        LogFile file{path, {}};
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            logs.bytes += int64_t(line.size()) + 1;
            ++logs.records;
            file.lines.push_back(std::move(line));
        }
        logs.files.push_back(std::move(file));
    }
    return logs;
}

// A fresh temporary folder for what parsers write (screenshots), removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_parsers.XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::filesystem::temp_directory_path().string();
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

template <class MakeParser>
void parseAll(benchmark::State& state, const LoadedLogs& logs, MakeParser makeParser) {
    if (logs.files.empty()) {
        state.SkipWithError(("no logs in the corpus folder " + Corpus::root()).c_str());
        return;
    }
    for (auto _ : state) {
        for (const auto& file : logs.files) {
            auto parser = makeParser(file.path);
            for (const auto& line : file.lines)
                if (auto record = decodeRecord(line)) benchmark::DoNotOptimize(parser.feed(*record));
        }
    }
    state.SetBytesProcessed(state.iterations() * logs.bytes);
    state.SetItemsProcessed(state.iterations() * logs.records);
}

// Decoding alone, to tell the JSON reader's share from the parser's.
void decodeAll(benchmark::State& state, const LoadedLogs& logs) {
    for (auto _ : state)
        for (const auto& file : logs.files)
            for (const auto& line : file.lines) benchmark::DoNotOptimize(decodeRecord(line));
    state.SetBytesProcessed(state.iterations() * logs.bytes);
    state.SetItemsProcessed(state.iterations() * logs.records);
}

const LoadedLogs& claudeLogs() {
    static const LoadedLogs logs = load(Corpus::claudeLogs());
    return logs;
}

void BM_DecodeClaudeLogs(benchmark::State& state) { decodeAll(state, claudeLogs()); }

void BM_ParseClaudeLogs(benchmark::State& state) {
    ScratchFolder scratch;
    DesktopEntryApplications applications({});
    AppNames names(applications);
    parseAll(state, claudeLogs(), [&](const std::string& path) {
        return ClaudeParser(path, {scratch.path(), scratch.path(), names, testRedactor(scratch.path())});
    });
}

const LoadedLogs& codexRollouts() {
    static const LoadedLogs logs = load(Corpus::codexRollouts());
    return logs;
}

void BM_DecodeCodexRollouts(benchmark::State& state) { decodeAll(state, codexRollouts()); }

void BM_ParseCodexRollouts(benchmark::State& state) {
    parseAll(state, codexRollouts(), [](const std::string&) { return CodexParser("/home/u", testRedactor("/home/u")); });
}

}  // namespace

BENCHMARK(BM_DecodeClaudeLogs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseClaudeLogs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCodexRollouts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCodexRollouts)->Unit(benchmark::kMillisecond);
