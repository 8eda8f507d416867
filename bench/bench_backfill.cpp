// A cold back-fill of the corpus laid out as a home folder: a fresh store, every log first seen
// and recent, from the files to committed, redacted events. Reported as bytes per second (the
// logs' size), items per second (events stored) and the process's peak resident memory.
#include "../tests/support/Corpus.hpp"
#include "core/ingest/Ingest.hpp"
#include "core/parsers/AppNames.hpp"
#include "kit/Store.hpp"
#include "platform/Applications.hpp"
#include "platform/Clock.hpp"
#include "platform/InotifyFileEventStream.hpp"
#include "platform/JsonDefaults.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/SerialQueue.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

namespace {

namespace fs = std::filesystem;

class QuietLog final : public Log {
public:
    void write(std::string_view) override {}
};

// The reader of Codex's databases is another benchmark's business.
class NoCodexHistory final : public CodexHistory {
public:
    bool sync(bool, double) override { return false; }
};

// A temporary home holding the corpus's Claude transcripts under ~/.claude/projects and its
// Codex rollouts under ~/.codex/sessions, removed afterwards.
class CorpusHome {
public:
    CorpusHome() {
        std::string pattern = (fs::temp_directory_path() / "bench_backfill.XXXXXX").string();
        home_ = mkdtemp(pattern.data()) ? pattern : "";
        if (home_.empty()) return;
        int n = 0;
        for (const auto& log : Corpus::claudeLogs())
            place(log, home_ + "/.claude/projects/p" + std::to_string(n++ % 8) + "/" + fs::path(log).filename().string());
        for (const auto& log : Corpus::codexRollouts())
            place(log, home_ + "/.codex/sessions/2026/01/0" + std::to_string(n++ % 8 + 1) + "/" +
                           fs::path(log).filename().string());
    }
    ~CorpusHome() {
        if (!home_.empty()) fs::remove_all(home_);
    }
    const std::string& home() const { return home_; }
    std::int64_t bytes() const { return bytes_; }

private:
    void place(const std::string& from, const std::string& to) {
        fs::create_directories(fs::path(to).parent_path());
        std::error_code error;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        if (!error) bytes_ += std::int64_t(fs::file_size(to));
    }

    std::string home_;
    std::int64_t bytes_ = 0;
};

void BM_ColdBackfill(benchmark::State& state) {
    CorpusHome corpus;
    if (corpus.bytes() == 0) {
        state.SkipWithError(("no logs in the corpus folder " + Corpus::root()).c_str());
        return;
    }
    const std::string home = corpus.home();
    const auto paths = Paths::fromEnvironment({{"HOME", home}});
    QuietLog log;
    SystemClock clock;
    JsonDefaults defaults(home + "/defaults.json", log);
    DesktopEntryApplications applications({});
    AppNames appNames(applications);
    std::int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string storePath = home + "/store.sqlite";
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(storePath + suffix);
        state.ResumeTiming();
        SerialQueue queue("bench.ingest");
        Store store(storePath, log, clock);
        {
            Ingest ingest({store, Redactor(home, "", defaults, log), queue, clock, log,
                           std::make_unique<InotifyFileEventStream>(queue), std::make_unique<NoCodexHistory>(),
                           agentParsers({home, home + "/frames", appNames}, home), Ingest::roots(paths)});
            ingest.start();
            std::promise<void> scanned;
            queue.post([&] { scanned.set_value(); });
            scanned.get_future().wait();
        }
        events += store.eventCount();
    }
    state.SetBytesProcessed(state.iterations() * corpus.bytes());
    state.SetItemsProcessed(events);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

// The work runs on the ingest queue, so wall time is what counts.
BENCHMARK(BM_ColdBackfill)->Unit(benchmark::kMillisecond)->UseRealTime();
