// A live Claude transcript beside a large Codex history: how long a Claude line takes to reach
// the store while the history is read for the first time and, after that, right after each new
// Codex item; and how long that item takes, or that it was missed. The arguments are the number
// of Codex threads, all recent, of one item each; the completed turns of each; and whether the
// history has Codex's own keys and indexes (1) or none (0). And large items: the peak memory of
// reading them and the longest wait of a store reader meanwhile. The ingester runs as in the
// daemon, on a store file of its own.
#include "CodexHistoryFiles.hpp"
#include "ProcStatus.hpp"
#include "../tests/support/TempDir.hpp"
#include "core/codexdb/CodexDB.hpp"
#include "core/ingest/Ingest.hpp"
#include "core/parsers/AppNames.hpp"
#include "kit/store/Store.hpp"
#include "kit/time/Time.hpp"
#include "platform/xdg/Applications.hpp"
#include "platform/Clock.hpp"
#include "platform/files/InotifyFileEventStream.hpp"
#include "platform/files/JsonDefaults.hpp"
#include "platform/Log.hpp"
#include "platform/files/Paths.hpp"
#include "platform/process/SerialQueue.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

using Json = nlohmann::json;
using Steady = std::chrono::steady_clock;

class QuietLog final : public Log {
public:
    void write(std::string_view) override {}
};

// The ingester as the daemon runs it, over `home`, with the real reader of Codex's history.
struct Ingester {
    explicit Ingester(const std::string& home)
        : defaults(home + "/defaults.json", log),
          store(home + "/store.sqlite", log, clock),
          ingest({store, Redactor(home, "", defaults, log), queue, clock, log,
                  std::make_unique<InotifyFileEventStream>(queue),
                  std::make_unique<CodexDB>(store, CodexDB::defaultDir(home), home, Redactor(home, "", defaults, log),
                                            clock, log),
                  agentParsers({home, home + "/frames", appNames, Redactor(home, "", defaults, log)}, home),
                  Ingest::roots(Paths::fromEnvironment({{"HOME", home}})), "", Ingest::poolSize()}) {}
    ~Ingester() { stop(); }
    void stop() {
        ingest.stop();
        queue.stop();
    }

    QuietLog log;
    SystemClock clock;
    JsonDefaults defaults;
    DesktopEntryApplications applications{{}};
    AppNames appNames{applications};
    SerialQueue queue{"bench.ingest"};
    Store store;
    Ingest ingest;
};

std::string claudeLine(int n, std::int64_t nowMs) {
    return Json{{"type", "user"}, {"sessionId", "claude"}, {"uuid", "u" + std::to_string(n)},
                {"timestamp", Time::string(Date{nowMs})}, {"cwd", "/work"},
                {"message", {{"role", "user"}, {"content", "line " + std::to_string(n)}}}}
        .dump();
}

bool stored(Store& store, const std::string& key) {
    return !store.exec("SELECT 1 FROM events WHERE src_key=?", {key}).empty();
}

double secondsSince(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

// CPU time of the whole process (every thread) so far.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Spread {
    double median = 0;
    double worst = 0;
};

Spread spread(std::vector<double> seconds) {
    if (seconds.empty()) return {};
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds.back()};
}

constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr double kGiveUpSeconds = 600;
// A Codex item not stored this long after it was written waits for Codex's next change: missed.
constexpr double kItemMissedSeconds = 10;

void BM_ClaudeBesideCodexHistory(benchmark::State& state) {
    const int threads = int(state.range(0));
    const int turns = int(state.range(1));
    const bool keyed = state.range(2) != 0;
    for (auto _ : state) {
        TempDir home;
        std::filesystem::create_directories(home.file(".claude/projects/p"));
        std::filesystem::create_directories(home.file(".codex"));
        const std::string transcript = home.file(".claude/projects/p/claude.jsonl");
        SystemClock clock;
        int lines = 0;
        std::ofstream(transcript) << claudeLine(lines++, clock.nowMs()) << "\n";
        CodexHistoryFiles history(home.file(".codex"), threads, clock.nowMs(), turns, keyed);

        Ingester ingester(home.path());
        Store& store = ingester.store;

        // The first read: a Claude line every half second, each timed until it is stored.
        const auto started = Steady::now();
        const double cpuBefore = cpuSeconds();
        ingester.ingest.start();
        const std::string lastCodex = "codex-jsonl|" + CodexHistoryFiles::thread(threads - 1) + "|msg:" +
                                      CodexHistoryFiles::itemId(CodexHistoryFiles::thread(threads - 1), 1);
        std::map<int, Steady::time_point> waiting;
        std::vector<double> during;
        auto nextLine = Steady::now();
        double firstRead = 0, firstReadCpu = 0;
        while (secondsSince(started) < kGiveUpSeconds) {
            if (!firstRead && stored(store, lastCodex) &&
                store.exec("SELECT count(*) FROM events WHERE src_key LIKE 'codex-jsonl|%'")[0][0] ==
                    Store::Value(std::int64_t(threads) * (1 + turns))) {
                firstRead = secondsSince(started);
                firstReadCpu = cpuSeconds() - cpuBefore;
            }
            if (!firstRead && Steady::now() >= nextLine) {
                waiting[lines] = Steady::now();
                std::ofstream(transcript, std::ios::app) << claudeLine(lines++, clock.nowMs()) << "\n";
                nextLine += std::chrono::milliseconds(500);
            }
            for (auto it = waiting.begin(); it != waiting.end();)
                if (stored(store, "cc-jsonl|claude|prompt:u" + std::to_string(it->first))) {
                    during.push_back(secondsSince(it->second));
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            if (firstRead && waiting.empty()) break;
            std::this_thread::sleep_for(kPoll);
        }
        if (!firstRead || !waiting.empty()) {
            state.SkipWithError("the first read did not end within the time allowed");
            return;
        }

        // After it: a new item in a thread, then at once a Claude line, both timed.
        std::vector<double> after;
        std::vector<double> codexItems;
        int missedItems = 0;
        for (int round = 0; round < 6; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const std::string thread = CodexHistoryFiles::thread(round * threads / 6);
            const auto appended = Steady::now();
            history.item(thread, 2, clock.nowMs());
            const int line = lines++;
            std::ofstream(transcript, std::ios::app) << claudeLine(line, clock.nowMs()) << "\n";
            const std::string codexKey = "codex-jsonl|" + thread + "|msg:" + CodexHistoryFiles::itemId(thread, 2);
            const std::string claudeKey = "cc-jsonl|claude|prompt:u" + std::to_string(line);
            double claudeAt = 0, codexAt = 0;
            for (double since = 0; !claudeAt || !codexAt; since = secondsSince(appended)) {
                if (since > kGiveUpSeconds || (claudeAt && since > kItemMissedSeconds)) break;
                if (!claudeAt && stored(store, claudeKey)) claudeAt = since;
                if (!codexAt && stored(store, codexKey)) codexAt = since;
                std::this_thread::sleep_for(kPoll);
            }
            if (!claudeAt) {
                state.SkipWithError("a Claude line was not stored within the time allowed");
                return;
            }
            after.push_back(claudeAt);
            if (codexAt) codexItems.push_back(codexAt);
            else ++missedItems;
        }
        ingester.stop();

        const Spread first = spread(during), later = spread(after), items = spread(codexItems);
        state.counters["first_read_s"] = firstRead;
        state.counters["first_read_cpu_s"] = firstReadCpu;
        state.counters["claude_during_median_s"] = first.median;
        state.counters["claude_during_worst_s"] = first.worst;
        state.counters["claude_after_median_s"] = later.median;
        state.counters["claude_after_worst_s"] = later.worst;
        state.counters["codex_item_median_s"] = items.median;
        state.counters["codex_item_worst_s"] = items.worst;
        state.counters["codex_items_missed"] = missedItems;
    }
}

// One thread of items (the first argument) of some MiB each (the second): 400 of 1, one of 200
// (over the limit, passed over) and one of 60, read by the ingester: the peak memory above what
// the process held before, and the longest a store reader waited meanwhile (polled every
// 10 ms), as the status tool would.
void BM_CodexLargeItems(benchmark::State& state) {
    const int items = int(state.range(0));
    const std::size_t length = std::size_t(state.range(1)) << 20;
    for (auto _ : state) {
        TempDir home;
        std::filesystem::create_directories(home.file(".codex"));
        SystemClock clock;
        {
            CodexHistoryFiles history(home.file(".codex"), 0, clock.nowMs());
            for (int n = 1; n <= items; ++n) history.item("big", n, clock.nowMs(), length);
        }
        Ingester ingester(home.path());
        Store& store = ingester.store;

        ProcStatus::resetPeak();
        const long before = ProcStatus::kiB("VmRSS");
        const auto started = Steady::now();
        ingester.ingest.start();
        double longestWait = 0;
        bool read = false;
        while (!read && secondsSince(started) < kGiveUpSeconds) {
            const auto asked = Steady::now();
            (void)store.eventCount();
            longestWait = std::max(longestWait, secondsSince(asked));
            const auto cursor = store.offset("codexdb:big");
            read = cursor && cursor->offset == std::uint64_t(items);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double seconds = secondsSince(started);
        ingester.stop();
        if (!read) {
            state.SkipWithError("the items were not read within the time allowed");
            return;
        }
        state.counters["peak_growth_MB"] = double(ProcStatus::kiB("VmHWM") - before) / 1024.0;
        state.counters["longest_store_wait_ms"] = longestWait * 1000;
        state.counters["read_s"] = seconds;
        state.counters["events"] = double(store.eventCount());
    }
}

}  // namespace

BENCHMARK(BM_CodexLargeItems)->Args({400, 1})->Args({1, 200})->Args({1, 60})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClaudeBesideCodexHistory)
    ->Args({2'000, 0, 0})
    ->Args({20'000, 0, 0})
    ->Args({20'000, 0, 1})
    ->Args({1'000, 20, 0})
    ->Args({1'000, 20, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
