// Parsing throughput over the real agent logs of the corpus, as the ingester meets them: every
// line decoded and fed to a fresh parser per file. Reported as bytes per second (the log
// lines' size) and items per second (records). A log family adds one benchmark: its file
// selection from Corpus.hpp and a function that makes the parser of one file.
//
// Then single records whose texts are made to be slow to take apart, each beside one of the same
// size without the shape: a prompt of tags left open (16 MB; 1 MB for a build that takes them
// with the square of the size), a Codex call's namespace of "mcp__" repeated and a computer-use
// tool name of "app_" repeated (1 MB).
#include "../tests/support/Corpus.hpp"
#include "../tests/support/TestRedactor.hpp"
#include "core/parsers/ClaudeParser.hpp"
#include "core/parsers/CodexParser.hpp"
#include "platform/xdg/Applications.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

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

// `unit` repeated to `size` bytes, cut to fit.
std::string repeated(std::string_view unit, std::size_t size) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) text += unit;
    text.resize(size);
    return text;
}

// One record, decoded before the clock runs, fed to a fresh parser on each iteration.
template <class MakeParser>
void feedOne(benchmark::State& state, const nlohmann::json& record, MakeParser makeParser) {
    for (auto _ : state) {
        auto parser = makeParser();
        benchmark::DoNotOptimize(parser.feed(record));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(record.dump().size()));
}

void feedClaude(benchmark::State& state, const nlohmann::json& record) {
    ScratchFolder scratch;
    DesktopEntryApplications applications({});
    AppNames names(applications);
    feedOne(state, record, [&] {
        return ClaudeParser("/home/u/.claude/projects/p/s.jsonl",
                            {scratch.path(), scratch.path(), names, testRedactor(scratch.path())});
    });
}

nlohmann::json prompt(std::string text) {
    return {{"type", "user"}, {"sessionId", "s"}, {"uuid", "u"}, {"timestamp", "2026-01-02T10:00:00.000Z"},
            {"message", {{"role", "user"}, {"content", "hi " + std::move(text)}}}};
}

constexpr std::string_view openTags = "<system-reminder><attached-files><preview-annotation-context>";

void BM_ClaudeUnclosedTags(benchmark::State& state) {
    feedClaude(state, prompt(repeated(openTags, std::size_t(state.range(0)) << 20)));
}

// The same tags with one letter changed, which are no tags.
void BM_ClaudeMisspeltTags(benchmark::State& state) {
    std::string tags(openTags);
    for (char& c : tags)
        if (c == '>') c = ']';
    feedClaude(state, prompt(repeated(tags, std::size_t(state.range(0)) << 20)));
}

nlohmann::json computerUseCall(std::string action) {
    const nlohmann::json call = {{"type", "tool_use"}, {"id", "t1"}, {"name", "mcp__computer-use__" + std::move(action)},
                                 {"input", nlohmann::json::object()}};
    return {{"type", "assistant"}, {"sessionId", "s"}, {"uuid", "u"}, {"timestamp", "2026-01-02T10:00:00.000Z"},
            {"message", {{"id", "m"}, {"role", "assistant"}, {"content", nlohmann::json::array({call})}}}};
}

void BM_ClaudeRepeatedAppPrefix(benchmark::State& state) {
    feedClaude(state, computerUseCall(repeated("app_", std::size_t(state.range(0)) << 20)));
}

void BM_ClaudeRepeatedOtherPrefix(benchmark::State& state) {
    feedClaude(state, computerUseCall(repeated("apq_", std::size_t(state.range(0)) << 20)));
}

nlohmann::json codexCall(std::string space) {
    return {{"timestamp", "2026-01-02T10:00:00.000Z"},
            {"type", "response_item"},
            {"payload", {{"type", "function_call"}, {"call_id", "c"}, {"name", "get"}, {"namespace", std::move(space)},
                         {"arguments", "{}"}}}};
}

void feedCodex(benchmark::State& state, const nlohmann::json& record) {
    feedOne(state, record, [] { return CodexParser("/home/u", testRedactor("/home/u")); });
}

void BM_CodexRepeatedMcpNamespace(benchmark::State& state) {
    feedCodex(state, codexCall(repeated("mcp__", std::size_t(state.range(0)) << 20)));
}

void BM_CodexRepeatedOtherNamespace(benchmark::State& state) {
    feedCodex(state, codexCall(repeated("mcq__", std::size_t(state.range(0)) << 20)));
}

}  // namespace

BENCHMARK(BM_DecodeClaudeLogs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseClaudeLogs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCodexRollouts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCodexRollouts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaudeUnclosedTags)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaudeMisspeltTags)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaudeRepeatedAppPrefix)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaudeRepeatedOtherPrefix)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodexRepeatedMcpNamespace)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodexRepeatedOtherNamespace)->Arg(1)->Unit(benchmark::kMillisecond);
