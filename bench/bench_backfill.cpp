// A cold back-fill of the corpus laid out as a home folder: a fresh store, every log first seen
// and recent, from the files to committed, redacted events. Reported as bytes per second (the
// logs' size), items per second (events stored) and the process's peak resident memory. The
// argument is the number of worker threads: none (all on the ingest queue) and the daemon's.
//
// BM_HugeRecord reads one transcript holding a tool result of 1, 16 or 60 MB between ordinary
// records: the growth of the process's peak resident memory over what it held before, against
// the longest line.
//
// BM_RealVolumeBackfill reads real volumes: the corpus's Claude transcripts copied, each copy
// with ids of its own, until they hold 150 MB. With BACKFILL_HOME set, the copies are laid in
// that folder when it has none and kept there, so that a usage scanner can read the same files
// (bench/backfill-vs-ccusage).
#include "HugeRecords.hpp"
#include "ProcStatus.hpp"
#include "../tests/support/CorpusCopies.hpp"
#include "../tests/support/CorpusHome.hpp"
#include "core/ingest/Ingest.hpp"
#include "core/parsers/AppNames.hpp"
#include "kit/store/Store.hpp"
#include "platform/xdg/Applications.hpp"
#include "platform/Clock.hpp"
#include "platform/files/InotifyFileEventStream.hpp"
#include "platform/files/JsonDefaults.hpp"
#include "platform/Log.hpp"
#include "platform/files/Paths.hpp"
#include "platform/process/SerialQueue.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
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
    void begin(bool, double) override {}
    Slice next(const Limits&) override { return {}; }
    std::optional<std::string> fault() const override { return std::nullopt; }
};

// Reads every log of `home` into a fresh store there, as a first start does; the events stored.
std::int64_t backfill(benchmark::State& state, const std::string& home, std::size_t workers) {
    const auto paths = Paths::fromEnvironment({{"HOME", home}});
    QuietLog log;
    SystemClock clock;
    JsonDefaults defaults(home + "/defaults.json", log);
    DesktopEntryApplications applications({});
    AppNames appNames(applications);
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
                       Ingest::roots(paths), "", workers});
        ingest.start();
        std::promise<void> scanned;
        queue.post([&] { scanned.set_value(); });
        scanned.get_future().wait();
    }
    // Counting reads the whole table: not part of the back-fill.
    state.PauseTiming();
    const std::int64_t events = store.eventCount();
    state.ResumeTiming();
    return events;
}

void report(benchmark::State& state, std::int64_t bytes, std::int64_t events) {
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(events);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_ColdBackfill(benchmark::State& state) {
    CorpusHome corpus;
    if (corpus.bytes() == 0) {
        state.SkipWithError(("no logs in the corpus folder " + Corpus::root()).c_str());
        return;
    }
    std::int64_t events = 0;
    for (auto _ : state) events += backfill(state, corpus.home(), std::size_t(state.range(0)));
    report(state, corpus.bytes(), events);
}

// The size of the logs below `folder`.
std::int64_t bytesBelow(const std::string& folder) {
    std::int64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && it->path().extension() == ".jsonl") bytes += std::int64_t(it->file_size(error));
    return bytes;
}

void BM_HugeRecord(benchmark::State& state) {
    CorpusHome temporary(CorpusHome::Empty{});
    const std::string home = temporary.home();
    const std::string folder = home + "/.claude/projects/p";
    fs::create_directories(folder);
    const std::size_t size = std::size_t(state.range(0)) << 20;
    std::uint64_t lineBytes = 0;
    {
        const std::string line = HugeRecords::commandOutput(size);
        lineBytes = line.size();
        std::ofstream(folder + "/s.jsonl", std::ios::binary) << HugeRecords::before() << line << "\n"
                                                             << HugeRecords::after();
    }
    double growth = 0;
    std::int64_t events = 0;
    for (auto _ : state) {
        ProcStatus::resetPeak();
        const long before = ProcStatus::kiB("VmRSS");
        events += backfill(state, home, Ingest::poolSize());
        growth = std::max(growth, double(ProcStatus::kiB("VmHWM") - before) / 1024.0);
    }
    state.SetItemsProcessed(events);
    state.counters["line_MB"] = double(lineBytes) / double(1 << 20);
    state.counters["peak_growth_MB"] = growth;
    state.counters["growth_per_line"] = growth / (double(lineBytes) / double(1 << 20));
}

void BM_RealVolumeBackfill(benchmark::State& state) {
    constexpr std::int64_t volume = std::int64_t(150) << 20;
    const char* kept = std::getenv("BACKFILL_HOME");
    std::optional<CorpusHome> temporary;
    std::string home;
    if (kept && *kept) {
        home = kept;
    } else {
        temporary.emplace(CorpusHome::Empty{});
        home = temporary->home();
    }
    std::int64_t bytes = bytesBelow(home + "/.claude");
    if (bytes < volume) bytes = CorpusCopies::placeClaude(home, volume);
    if (bytes < volume) {
        state.SkipWithError(("no transcripts in the corpus folder " + Corpus::root()).c_str());
        return;
    }
    std::int64_t events = 0;
    for (auto _ : state) events += backfill(state, home, std::size_t(state.range(0)));
    report(state, bytes, events);
}

}  // namespace

// The work runs on the ingest queue, so wall time is what counts.
BENCHMARK(BM_ColdBackfill)->Arg(0)->Arg(std::int64_t(Ingest::poolSize()))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HugeRecord)->Arg(1)->Arg(16)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RealVolumeBackfill)->Arg(std::int64_t(Ingest::poolSize()))->Unit(benchmark::kMillisecond)->UseRealTime();
