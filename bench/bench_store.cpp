// Store throughput on a file database: merging writes in batches of 500 per transaction (as
// log ingestion writes them) and change-feed reads in batches of 150 (as the phone outbox reads).
#include "kit/store/Store.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class QuietLog final : public Log {
public:
    void write(std::string_view) override {}
};

// A file store in a fresh temporary folder, removed afterwards.
class FileStore {
public:
    FileStore() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_store.XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        store_ = std::make_unique<Store>(folder_ + "/quobel.sqlite", log_, clock_);
    }
    ~FileStore() {
        store_.reset();
        std::filesystem::remove_all(folder_);
    }
    Store& store() { return *store_; }

private:
    QuietLog log_;
    SystemClock clock_;
    std::string folder_;
    std::unique_ptr<Store> store_;
};

constexpr int batchSize = 500;

Event sampleEvent(std::int64_t n, const char* status) {
    Event e(Time::string(Date{1'735'689'600'000 + n * 250}), "claude-code",
            "session-" + std::to_string(n / 1000), "terminal", status, "npm test",
            Src{"cc-jsonl", "toolu_" + std::to_string(n)});
    e.target = "/home/user/project/src/file" + std::to_string(n % 97) + ".ts";
    e.detail = {{"command", JSON::s("npm test -- --runInBand")},
                {"category", JSON::s("test")},
                {"exit_code", JSON::n(0)},
                {"duration_ms", JSON::n(1234)},
                {"stdout_tail", JSON::s(std::string(300, 'x'))}};
    return e;
}

void writeBatch(Store& store, std::int64_t first, const char* status) {
    bool committed = store.transaction([&] {
        for (std::int64_t n = first; n < first + batchSize; ++n)
            benchmark::DoNotOptimize(store.upsert(sampleEvent(n, status)));
    });
    benchmark::DoNotOptimize(committed);
}

// A file store already holding `count` finished events.
void fill(Store& store, std::int64_t count, const char* status) {
    for (std::int64_t first = 0; first < count; first += batchSize) writeBatch(store, first, status);
}

void BM_UpsertNewEvents(benchmark::State& state) {
    FileStore file;
    std::int64_t next = 0;
    for (auto _ : state) {
        writeBatch(file.store(), next, "running");
        next += batchSize;
    }
    state.counters["events/s"] =
        benchmark::Counter(double(next), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpsertNewEvents)->Unit(benchmark::kMillisecond);

// A tool result merged into its stored call: a read, a merge and a write per event.
void BM_UpsertMergedResults(benchmark::State& state) {
    FileStore file;
    constexpr std::int64_t stored = 20 * batchSize;
    fill(file.store(), stored, "running");
    std::int64_t written = 0;
    for (auto _ : state) {
        writeBatch(file.store(), written % stored, "ok");
        written += batchSize;
    }
    state.counters["events/s"] =
        benchmark::Counter(double(written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpsertMergedResults)->Unit(benchmark::kMillisecond);

void BM_ChangesFeed(benchmark::State& state) {
    FileStore file;
    fill(file.store(), 40 * batchSize, "ok");
    std::int64_t read = 0;
    for (auto _ : state) {
        std::int64_t cursor = 0;
        for (;;) {
            auto batch = file.store().changes(cursor, 150);
            if (batch.lastSeq == cursor) break;
            read += std::int64_t(batch.events.size());
            cursor = batch.lastSeq;
        }
    }
    state.counters["events/s"] = benchmark::Counter(double(read), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChangesFeed)->Unit(benchmark::kMillisecond);

void BM_EventsOfADay(benchmark::State& state) {
    FileStore file;
    fill(file.store(), 40 * batchSize, "ok");
    std::int64_t read = 0;
    for (auto _ : state) {
        auto events = file.store().events(Date{1'735'689'600'000}, Date{1'735'776'000'000});
        read += std::int64_t(events.size());
    }
    state.counters["events/s"] = benchmark::Counter(double(read), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventsOfADay)->Unit(benchmark::kMillisecond);

}  // namespace
