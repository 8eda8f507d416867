// A cold back-fill of the corpus laid out as a home folder: a fresh store, every log first seen
// and recent, from the files to committed, redacted events. Reported as bytes per second (the
// logs' size), items per second (events stored) and the process's peak resident memory. The
// argument is the number of worker threads: none (all on the ingest queue) and the daemon's.
#include "../tests/support/CorpusHome.hpp"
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
                           agentParsers({home, home + "/frames", appNames, Redactor(home, "", defaults, log)}, home),
                           Ingest::roots(paths), "", std::size_t(state.range(0))});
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
BENCHMARK(BM_ColdBackfill)->Arg(0)->Arg(std::int64_t(Ingest::poolSize()))->Unit(benchmark::kMillisecond)->UseRealTime();
