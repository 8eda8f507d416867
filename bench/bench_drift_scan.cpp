// A drift scan of the corpus laid out as a home folder (the back-fill benchmark's layout), with a
// window reaching back over every record's own date. Reported as bytes per second (the logs'
// size), items per second (records counted) and the process's peak resident memory.
#include "../tests/support/CorpusHome.hpp"
#include "core/drift/DriftScan.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/files/JsonDefaults.hpp"
#include "platform/files/Paths.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

class QuietLog final : public Log {
public:
    void write(std::string_view) override {}
};

void BM_DriftScan(benchmark::State& state) {
    CorpusHome corpus;
    if (corpus.bytes() == 0) {
        state.SkipWithError(("no logs in the corpus folder " + Corpus::root()).c_str());
        return;
    }
    const auto paths = Paths::fromEnvironment({{"HOME", corpus.home()}});
    QuietLog log;
    SystemClock clock;
    JsonDefaults defaults(corpus.home() + "/defaults.json", log);
    const Redactor redact(corpus.home(), "", defaults, log);
    std::int64_t records = 0;
    for (auto _ : state) {
        const auto sources = Drift::scan(36'500, paths, redact, clock);
        for (const auto& [name, source] : sources) records += source.records;
    }
    state.SetBytesProcessed(state.iterations() * corpus.bytes());
    state.SetItemsProcessed(records);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(BM_DriftScan)->Unit(benchmark::kMillisecond)->UseRealTime();
