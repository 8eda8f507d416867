// The real companion reading one huge record as it is appended: the peak of its resident memory
// (VmHWM) above what it held idle just before, against the record's size, and the seconds from
// the end of the append until the record after it is stored. Claude transcript lines of 16 and
// 60 MB, a pasted prompt and a command's output, a 60 MB output of one line, of 60 MB prompts of
// other shapes (one letter repeated, escaped accents, escaped line breaks, random letters and
// digits, a vendor's key and a label's value repeated), a command given as a tool's input, and lines cut inside a prompt's text or inside one
// of its escapes (see HugeRecords.hpp), and a Codex history item of 60 MB, an agent message. The
// executable is the build's, or the one REVEDOZOVEZ_BENCH_EXE names, so that another build's is
// measured by the same program.
#include "CodexHistoryFiles.hpp"
#include "HugeRecords.hpp"
#include "ProcStatus.hpp"
#include "../tests/support/Companion.hpp"
#include "../tests/support/FreePort.hpp"
#include "../tests/support/TempDir.hpp"
#include "../tests/support/WaitUntil.hpp"
#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/files/Paths.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr auto kGiveUp = std::chrono::minutes(10);

std::string executable() {
    const char* other = std::getenv("REVEDOZOVEZ_BENCH_EXE");
    return other && *other ? other : REVEDOZOVEZ_EXE;
}

// Whether the store file at `path` holds an event of the source key.
bool holds(const std::string& path, const std::string& key) {
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM events WHERE src_key=?", -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            found = sqlite3_step(statement) == SQLITE_ROW;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

// The companion started as the service starts it in `home`, headless, with no system bus. Once
// the event `first` (of what the home held before) is stored, its resident size is taken and its
// peak started again; `append` then writes the huge record and an ordinary one after it, whose
// event is `last`, and gives the record's size.
void measure(benchmark::State& state, const TempDir& home, const std::string& first,
             const std::function<std::size_t()>& append, const std::string& last) {
    fs::create_directories(home.file("run"));
    const std::string store = Store::defaultPath(Paths::fromEnvironment({{"HOME", home.path()}}), "");
    Companion companion(executable());
    if (!companion.start({"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + home.file("run"), "PATH=/usr/bin:/bin",
                          "QUOBEL_PORT=" + std::to_string(freePort()),
                          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home.file("run/no-bus")})) {
        state.SkipWithError(("the companion did not start: " + executable()).c_str());
        return;
    }
    if (!waitUntil([&] { return holds(store, first); }, kGiveUp)) {
        state.SkipWithError("what the home held was not stored");
        return;
    }
    const long idle = ProcStatus::kiB("VmRSS", companion.pid());
    ProcStatus::resetPeak(companion.pid());
    const std::size_t recordBytes = append();
    const auto appended = std::chrono::steady_clock::now();
    if (!waitUntil([&] { return holds(store, last); }, kGiveUp)) {
        state.SkipWithError("the record after the huge one was not stored");
        return;
    }
    state.counters["read_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - appended).count();
    const double growth = double(ProcStatus::kiB("VmHWM", companion.pid()) - idle) / 1024.0;
    const double record = double(recordBytes) / double(1 << 20);
    state.counters["record_MB"] = record;
    state.counters["idle_MB"] = double(idle) / 1024.0;
    state.counters["peak_growth_MB"] = growth;
    state.counters["growth_per_record"] = growth / record;
}

// A line of the given MB made by `line` in a Claude transcript.
void claudeLine(benchmark::State& state, std::string (*line)(std::size_t)) {
    for (auto _ : state) {
        TempDir home;
        const std::string transcript = home.file(".claude/projects/p/s.jsonl");
        fs::create_directories(fs::path(transcript).parent_path());
        std::ofstream(transcript, std::ios::binary) << HugeRecords::before();
        measure(state, home, "cc-jsonl|s|toolu_1",
                [&] {
                    const std::string huge = line(std::size_t(state.range(0)) << 20);
                    std::ofstream(transcript, std::ios::binary | std::ios::app) << huge << "\n" << HugeRecords::after();
                    return huge.size();
                },
                "cc-jsonl|s|msg:u3");
    }
}

void BM_ClaudePastedPrompt(benchmark::State& state) { claudeLine(state, HugeRecords::pastedPrompt); }
void BM_ClaudeCommandOutput(benchmark::State& state) { claudeLine(state, HugeRecords::commandOutput); }
void BM_ClaudeOneLineOutput(benchmark::State& state) { claudeLine(state, HugeRecords::oneLineOutput); }
void BM_ClaudeLetterPrompt(benchmark::State& state) { claudeLine(state, HugeRecords::letterPrompt); }
void BM_ClaudeAccentPrompt(benchmark::State& state) { claudeLine(state, HugeRecords::accentPrompt); }
void BM_ClaudeLineBreakPrompt(benchmark::State& state) { claudeLine(state, HugeRecords::lineBreakPrompt); }
void BM_ClaudeToolInput(benchmark::State& state) { claudeLine(state, HugeRecords::toolInput); }
void BM_ClaudeTokenPrompt(benchmark::State& state) { claudeLine(state, HugeRecords::tokenPrompt); }
void BM_ClaudeKeyLikePrompt(benchmark::State& state) { claudeLine(state, HugeRecords::keyLikePrompt); }
void BM_ClaudeCutPrompt(benchmark::State& state) { claudeLine(state, HugeRecords::cutPrompt); }
void BM_ClaudeCutEscapePrompt(benchmark::State& state) { claudeLine(state, HugeRecords::cutEscapePrompt); }

// An agent message of the given MB in Codex's history.
void BM_CodexItem(benchmark::State& state) {
    for (auto _ : state) {
        TempDir home;
        fs::create_directories(home.file(".codex"));
        const std::int64_t now = SystemClock().nowMs();
        CodexHistoryFiles history(home.file(".codex"), 1, now);
        const std::string thread = CodexHistoryFiles::thread(0);
        const auto key = [&](std::int64_t ordinal) {
            return "codex-jsonl|" + thread + "|msg:" + CodexHistoryFiles::itemId(thread, ordinal);
        };
        measure(state, home, key(1),
                [&] {
                    const std::size_t size = std::size_t(state.range(0)) << 20;
                    history.item(thread, 2, now, size);
                    history.item(thread, 3, now);
                    return size;
                },
                key(3));
    }
}

}  // namespace

BENCHMARK(BM_ClaudePastedPrompt)->Arg(16)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeCommandOutput)->Arg(16)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeOneLineOutput)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeLetterPrompt)->Arg(16)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeAccentPrompt)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeLineBreakPrompt)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeToolInput)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeTokenPrompt)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeKeyLikePrompt)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeCutPrompt)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeCutEscapePrompt)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CodexItem)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
